#include "render/output/VisualizationBuffer.h"
#include "render/output/WriteSession.h"

#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace LRS;

namespace VisualizationBufferTests
{
constexpr int visualBlockSize = 4410, visualRate = 44100; // 0.1 s blocks

struct CountingListener : VisualizationBuffer::Listener
{
    void cacheUpdated (VisualizationBuffer&) override { ++updates; }
    int updates = 0;
};

OutputBuffer::Block blockWith (float level, int samples = visualBlockSize)
{
    OutputBuffer::Block block;
    block.audio.setSize (2, samples);
    block.audio.clear();
    for (int k = 0; k < samples; ++k)
        block.audio.setSample (0, k, level * (k % 2 == 0 ? 1.0f : -1.0f));
    return block;
}
} // namespace VisualizationBufferTests

using namespace VisualizationBufferTests;

TEST (VisualizationBuffer, ReducesABlockToWindowsAudiblePitchAndMarks)
{
    auto loud = blockWith (0.5f);
    loud.writeTime = 7;
    for (const double t : { 0.0, 0.0005, 0.001, 0.0016, 0.05 })
        loud.pitchPoints.add ({ t, 220.0f });
    loud.pitchPoints.add ({ 0.06, 0.0f });
    loud.phonemeMarks.add ({ 0.02, "l a" });

    const auto data = VisualizationBuffer::reduceBlock (loud, 0, 64, visualBlockSize, visualRate);
    EXPECT_EQ (data->waveform.size(), visualBlockSize / 64);
    EXPECT_NEAR (data->waveform[0].time, 32.0 / visualRate, 1e-12);
    EXPECT_EQ (data->waveform[0].maximum, 0.5f);
    EXPECT_EQ (data->waveform[0].writeTime, 7);
    // Thinned to one point per window, each measured from the last point kept; unvoiced and
    // points outside the audible windows are dropped.
    ASSERT_EQ (data->pitch.size(), 2);
    EXPECT_EQ (data->pitch[0].time, 0.001);
    EXPECT_EQ (data->pitch[1].time, 0.05);
    EXPECT_EQ (data->phonemes.size(), 1);

    auto quiet = blockWith (0.0005f);
    quiet.pitchPoints.add ({ 0.01, 220.0f });
    EXPECT_TRUE (VisualizationBuffer::reduceBlock (quiet, 0, 64, visualBlockSize, visualRate)->pitch.isEmpty());

    auto shortBlock = blockWith (0.5f, 32);
    shortBlock.phonemeMarks.add ({ 0.0, "a" });
    const auto small = VisualizationBuffer::reduceBlock (shortBlock, 0, 64, visualBlockSize, visualRate);
    EXPECT_TRUE (small->waveform.isEmpty());
    EXPECT_EQ (small->phonemes.size(), 1);
}

TEST (VisualizationBuffer, CachesTheVisibleBlocksAndNotifiesOnce)
{
    auto buffer = OutputBuffer::create ({ 0, visualBlockSize, visualRate, 2 });
    buffer->setNumBlocks (20);
    auto session = buffer->createWriteSession (0);
    bool finished = true;
    OutputBuffer::Block unused;
    auto first = blockWith (0.5f);
    ASSERT_TRUE (session->begin (unused, first, finished, 10));

    auto cache = VisualizationBuffer::create (buffer, 64);
    CountingListener listener;
    cache->setListener (&listener);
    cache->setListener (&listener);

    cache->setVisibleRange (0.0, 1.0); // exactly ten blocks
    // A block not cached yet shows as a flat line (two points), a cached one as a point per window;
    // the cache thread may already have done some blocks.
    const auto pointsNow = cache->getWaveformPoints().size();
    const int perCachedBlock = visualBlockSize / 64 - 2;
    EXPECT_EQ ((pointsNow - 20) % perCachedBlock, 0) << pointsNow;
    // Every block cached (a window point each) while no message was dispatched...
    const auto allCached = [&] { return cache->getWaveformPoints().size() == 10 * (visualBlockSize / 64); };
    for (const auto until = juce::Time::getMillisecondCounter() + ql::testing::eventTimeoutMs; ! allCached() && juce::Time::getMillisecondCounter() < until;)
        juce::Thread::sleep (5);
    ASSERT_TRUE (allCached());
    // ...reaches the listener as one update.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return listener.updates > 0; }));
    ql::testing::runMessageLoopUntil ([] { return false; }, 20);
    EXPECT_EQ (listener.updates, 1);
    EXPECT_EQ (cache->getWaveformPoints()[0].writeTime, buffer->readBlock (0)->writeTime);
    // The update names what changed: the ten blocks, from the point before the first (a block
    // earlier at most) to the placeholder point after the last; asked again, nothing.
    const auto spans = cache->takeChangedSpans();
    ASSERT_EQ (spans.size(), 1u);
    EXPECT_DOUBLE_EQ (spans[0].seconds.getStart(), -0.1 + 32.0 / visualRate);
    EXPECT_DOUBLE_EQ (spans[0].seconds.getEnd(), 1.0 + 32.0 / visualRate);
    EXPECT_EQ (spans[0].latestWriteTime, buffer->readBlock (0)->writeTime);
    EXPECT_TRUE (cache->takeChangedSpans().empty());

    cache->setVisibleRange (0.5, 0.2); // an end before the start: nothing visible
    EXPECT_TRUE (cache->getWaveformPoints().isEmpty());
    cache->setListener (nullptr);
}

namespace VisualizationBufferTests
{
// Writes blocks [0, count) at the level with one session from the start.
void writeLevel (OutputBuffer& buffer, float level, int count)
{
    auto session = buffer.createWriteSession (0);
    bool finished = true;
    OutputBuffer::Block unused;
    auto first = blockWith (level);
    ASSERT_TRUE (session->begin (unused, first, finished, 10));
    for (int i = 1; i < count; ++i)
    {
        auto next = blockWith (level);
        ASSERT_EQ (session->writeNext (next, 10), OutputBuffer::WriteSession::WriteResult::stored);
    }
}

// A one-block buffer whose reads wait until it is opened: a cache reading it holds the shared
// cache thread, so the receivers queued behind it wait as long as a test needs.
struct GatedOutputBuffer final : OutputBuffer
{
    GatedOutputBuffer() : OutputBuffer ({ 0, visualBlockSize, visualRate, 2 }) { setNumBlocks (1); }

    void open() { gate.signal(); }

    void resizeStorage (int, int) override {}
    void storeBlock (int, const Block&) override {}
    void storeAudio (int, const juce::AudioBuffer<float>&) override {}
    void loadBlock (int, Block& out) override
    {
        gate.wait (-1);
        prepareBlock (out);
    }

private:
    juce::WaitableEvent gate { true };
};

// The loudest waveform point the cache shows between two times.
float loudestShown (const VisualizationBuffer& cache, double from, double to)
{
    float loudest = 0.0f;
    for (const auto& point : cache.getWaveformPoints())
        if (point.time >= from && point.time < to)
            loudest = std::max (loudest, point.maximum);
    return loudest;
}
} // namespace VisualizationBufferTests

// The view moves away while the receivers of its blocks are still queued, a block is rendered
// anew out of view, and the view comes back: it shows the new audio, not what was read before.
TEST (VisualizationBuffer, ScrollingBackShowsWhatWasWrittenWhileAway)
{
    auto buffer = OutputBuffer::create ({ 0, visualBlockSize, visualRate, 2 });
    buffer->setNumBlocks (20);
    writeLevel (*buffer, 0.5f, 20);
    auto cache = VisualizationBuffer::create (buffer, 64);

    // Another view holds the shared cache thread, so this view's receivers are still queued
    // when it moves on.
    const auto gated = std::make_shared<GatedOutputBuffer>();
    const auto busy = VisualizationBuffer::create (gated, 64);
    busy->setVisibleRange (0.0, 0.1);

    cache->setVisibleRange (0.0, 0.5);
    cache->setVisibleRange (1.0, 1.5);
    gated->open();
    // Receivers run in order: once the new view is cached, the old one's have run too.
    const auto cached = [&] { return cache->getWaveformPoints().size() == 5 * (visualBlockSize / 64); };
    ASSERT_TRUE (ql::testing::runMessageLoopUntil (cached));

    writeLevel (*buffer, 0.9f, 3);
    cache->setVisibleRange (0.0, 0.5);
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return cached() && loudestShown (*cache, 0.2, 0.3) == 0.9f; }));
    EXPECT_EQ (loudestShown (*cache, 0.3, 0.4), 0.5f);
}

// A view reaching far beyond the buffer on either side (a group's end far out on the time axis,
// a zoom out to all of it) reads only the blocks the buffer holds, and draws the rest as lines.
TEST (VisualizationBuffer, AViewFarBeyondTheBufferReadsOnlyItsBlocks)
{
    auto buffer = OutputBuffer::create ({ 0, visualBlockSize, visualRate, 2 });
    buffer->setNumBlocks (5);
    writeLevel (*buffer, 0.5f, 5);
    auto cache = VisualizationBuffer::create (buffer, 64);
    cache->setVisibleRange (-1.0e12, 1.0e12);
    const auto cached = [&] { return cache->getWaveformPoints().size() == 5 * (visualBlockSize / 64) + 4; };
    ASSERT_TRUE (ql::testing::runMessageLoopUntil (cached));
    EXPECT_EQ (loudestShown (*cache, 0.0, 0.5), 0.5f);
}

// Caches go while their receivers run and their updates are on the way to the message thread,
// the last reference dropped by whichever thread holds it then; meanwhile a writer thread keeps
// queueing receivers. Nothing may reach a cache that is gone.
TEST (VisualizationBuffer, GoesOnAnyThreadWhileUpdatesAreOnTheirWay)
{
    auto buffer = OutputBuffer::create ({ 0, visualBlockSize, visualRate, 2 });
    buffer->setNumBlocks (20);
    writeLevel (*buffer, 0.5f, 20);
    std::atomic<bool> stop { false };
    std::thread writer ([&] {
        while (! stop.load())
            writeLevel (*buffer, 0.7f, 2);
    });

    for (int round = 0; round < 100; ++round)
    {
        CountingListener listener;
        std::weak_ptr<VisualizationBuffer> gone;
        {
            auto cache = VisualizationBuffer::create (buffer, 64);
            gone = cache;
            cache->setListener (&listener);
            cache->setVisibleRange (0.0, 2.0);
            ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return listener.updates > 0; }));
            cache->setListener (nullptr);
        }
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return gone.expired(); }));
    }
    stop.store (true);
    writer.join();
}
