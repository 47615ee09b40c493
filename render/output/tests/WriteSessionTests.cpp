#include "render/output/WriteSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace LRS;

namespace WriteSessionTests
{
constexpr int sessionBlockSize = 256;

using Signal = std::function<float (int)>;

// A sine whose period (200 samples) is longer than the start lag search reaches.
float sine (int n) { return 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * (float) n / 200.0f); }

std::unique_ptr<OutputBuffer::Block> makeBlock (const Signal& signal, int index, float pitch = 0.0f)
{
    auto block = std::make_unique<OutputBuffer::Block>();
    block->audio.setSize (2, sessionBlockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < sessionBlockSize; ++k)
            block->audio.setSample (ch, k, signal (index * sessionBlockSize + k));
    if (pitch > 0.0f)
        block->pitchPoints.add ({ (double) index, pitch });
    return block;
}

struct WriteSessionTest : testing::Test
{
    std::shared_ptr<OutputBuffer> buffer = OutputBuffer::create ({ 0, sessionBlockSize, 44100, 2 });

    void SetUp() override { buffer->setNumBlocks (8); }

    // Writes blocks [0, count) of the signal with one session from block 0.
    void writeFromStart (const Signal& signal, int count)
    {
        auto session = buffer->createWriteSession (0);
        bool finished = true;
        auto none = std::make_unique<OutputBuffer::Block>();
        ASSERT_TRUE (session->begin (*none, *makeBlock (signal, 0), finished, 10));
        ASSERT_FALSE (finished);
        for (int i = 1; i < count; ++i)
            ASSERT_EQ (session->writeNext (*makeBlock (signal, i), 10), OutputBuffer::WriteSession::WriteResult::stored);
        juce::OwnedArray<OutputBuffer::Block> trailing;
        ASSERT_TRUE (session->end (*makeBlock (signal, count), trailing, finished, 10));
    }

    float maxDeviation (int firstBlock, int endBlock, const Signal& signal)
    {
        float worst = 0.0f;
        for (int i = firstBlock; i < endBlock; ++i)
        {
            auto block = buffer->readBlock (i);
            for (int k = 0; k < sessionBlockSize; ++k)
                worst = juce::jmax (worst, std::abs (block->audio.getSample (1, k) - signal (i * sessionBlockSize + k)));
        }
        return worst;
    }
};
} // namespace WriteSessionTests

using namespace WriteSessionTests;
using WriteResult = OutputBuffer::WriteSession::WriteResult;

TEST_F (WriteSessionTest, SessionAtBlockZeroStoresAtOnceAndHoldsTheNextBlock)
{
    auto first = buffer->createWriteSession (0);
    bool finished = true;
    OutputBuffer::Block unused;
    ASSERT_TRUE (first->begin (unused, *makeBlock (sine, 0), finished, 10));
    EXPECT_FALSE (finished);
    EXPECT_EQ (first->getCurrentBlock(), 1);
    EXPECT_EQ (buffer->readBlock (0)->audio.getSample (0, 50), sine (50));

    // A second session whose first block is marked waits two steps, then gives up.
    auto second = buffer->createWriteSession (1);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (second->begin (*makeBlock (sine, 0), *makeBlock (sine, 1), finished, 10));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 9.0);
    EXPECT_EQ (second->getCurrentBlock(), 1);
}

TEST_F (WriteSessionTest, SessionBeyondTheBufferEndsAtOnce)
{
    auto session = buffer->createWriteSession (9);
    bool finished = false;
    EXPECT_TRUE (session->begin (*makeBlock (sine, 8), *makeBlock (sine, 9), finished, 10));
    EXPECT_TRUE (finished);
    EXPECT_EQ (buffer->readBlock (7)->writeTime, 0);
}

TEST_F (WriteSessionTest, StartLagFollowsTheNewAudio)
{
    struct Case
    {
        int shift; // the new audio at n is the old audio at n + shift
        int expectedLag;
    };
    for (const auto& c : { Case { 0, 0 }, Case { 7, 7 }, Case { -7, -7 } })
    {
        SCOPED_TRACE (c.shift);
        const Signal shifted = [&c] (int n) { return sine (n + c.shift); };
        auto stored = makeBlock (sine, 2);
        EXPECT_EQ (OutputBuffer::WriteSession::findStartLag (*stored, *makeBlock (shifted, 2), *makeBlock (shifted, 3), sessionBlockSize),
                   c.expectedLag);
    }
}

// A render that agrees with the stored audio keeps its time where the window holds silence, or
// sound quieter than is heard, and a note begins within the lags searched: no lag far off may
// win on the first sound it meets (once the whole re-render sang 17 ms late).
TEST_F (WriteSessionTest, StartLagStaysZeroWhereBothAreSilentOrBarelyAudible)
{
    const Signal noteAfterSilence = [] (int n) { return n < 3 * sessionBlockSize + 20 ? 0.0f : sine (n); };
    const Signal noteAfterRoundingNoise = [] (int n) {
        return n < 3 * sessionBlockSize + 20 ? 1.0e-5f * std::sin ((float) n * 1.7f) : sine (n);
    };
    const Signal noiseRoundedOtherwise = [&noteAfterRoundingNoise] (int n) {
        return noteAfterRoundingNoise (n) + (n < 3 * sessionBlockSize + 20 ? 3.0e-7f * (float) (n % 3 - 1) : 0.0f);
    };
    const std::pair<Signal, Signal> cases[] { { noteAfterSilence, noteAfterSilence }, { noteAfterRoundingNoise, noiseRoundedOtherwise } };
    for (const auto& [stored, rendered] : cases)
        EXPECT_EQ (OutputBuffer::WriteSession::findStartLag (*makeBlock (stored, 2), *makeBlock (rendered, 2), *makeBlock (rendered, 3), sessionBlockSize), 0);
}

TEST_F (WriteSessionTest, ShiftedRenderIsAlignedWithTheStoredAudio)
{
    for (int shift : { 7, -7, 0 })
    {
        SCOPED_TRACE (shift);
        writeFromStart (sine, 8);
        const Signal shifted = [shift] (int n) { return sine (n + shift); };

        auto session = buffer->createWriteSession (3);
        bool finished = true;
        ASSERT_TRUE (session->begin (*makeBlock (shifted, 2, 200.0f), *makeBlock (shifted, 3), finished, 10));
        ASSERT_FALSE (finished);
        EXPECT_EQ (session->getCurrentBlock(), shift < 0 ? 3 : 4);
        for (int i = 4; i < 6; ++i) // the render's stream goes on after its first block
            ASSERT_EQ (session->writeNext (*makeBlock (shifted, i), 10), WriteResult::stored);

        // The new stream lands on the old timing: no jump anywhere up to the written end.
        EXPECT_LT (maxDeviation (0, 5, sine), 1.0e-4f);
        EXPECT_EQ (buffer->readBlock (2)->pitchPoints.size(), 1); // the block before takes the new points
        session.reset();
    }
}

TEST_F (WriteSessionTest, EndSplicesTheTailIntoTheOlderAudio)
{
    writeFromStart (sine, 8);
    auto session = buffer->createWriteSession (2);
    bool finished = true;
    ASSERT_TRUE (session->begin (*makeBlock (sine, 1), *makeBlock (sine, 2), finished, 10));
    ASSERT_EQ (session->writeNext (*makeBlock (sine, 3), 10), WriteResult::stored);

    juce::OwnedArray<OutputBuffer::Block> trailing;
    for (int i = 5; i < 10; ++i)
        trailing.add (makeBlock (sine, i).release());
    ASSERT_TRUE (session->end (*makeBlock (sine, 4), trailing, finished, 10));
    EXPECT_FALSE (finished);
    EXPECT_GT (session->getCurrentBlock(), 4);
    EXPECT_LT (maxDeviation (0, 8, sine), 1.0e-3f);
}

TEST_F (WriteSessionTest, EndAtTheLastBlockStoresOnlyThatBlock)
{
    buffer->setNumBlocks (3);
    auto session = buffer->createWriteSession (2);
    bool finished = true;
    ASSERT_TRUE (session->begin (*makeBlock (sine, 1), *makeBlock (sine, 2), finished, 10));
    // With no lag the first block is stored at once and the session stands at the buffer's end.
    juce::OwnedArray<OutputBuffer::Block> trailing;
    trailing.add (makeBlock (sine, 4).release());
    ASSERT_TRUE (session->end (*makeBlock (sine, 3), trailing, finished, 10));
    EXPECT_TRUE (finished); // block 3 does not exist: nothing more was written
}

// A session waiting behind another session's mark gives its thread back within its budget, so
// a single render thread can drop the other session's cancelled job instead of spinning.
TEST_F (WriteSessionTest, WriteBehindAnotherSessionWaitsOnlyWithinItsBudget)
{
    writeFromStart (sine, 8);
    auto behind = buffer->createWriteSession (0);
    bool finished = true;
    OutputBuffer::Block unused;
    ASSERT_TRUE (behind->begin (unused, *makeBlock (sine, 0), finished, 10));

    auto ahead = buffer->createWriteSession (2);
    ASSERT_TRUE (ahead->begin (*makeBlock (sine, 1), *makeBlock (sine, 2), finished, 10));
    ASSERT_EQ (ahead->getCurrentBlock(), 3);

    ASSERT_EQ (behind->writeNext (*makeBlock (sine, 1), 10), WriteResult::stored);
    auto next = makeBlock (sine, 2);
    EXPECT_EQ (behind->writeNext (*next, 10), WriteResult::busy);
    EXPECT_EQ (behind->getCurrentBlock(), 2);

    ahead.reset(); // the other job was dropped: its mark goes with it
    EXPECT_EQ (behind->writeNext (*next, 10), WriteResult::stored);
    EXPECT_EQ (behind->getCurrentBlock(), 3);
}

TEST_F (WriteSessionTest, ShrinkingBelowTheSessionEndsIt)
{
    auto session = buffer->createWriteSession (0);
    bool finished = true;
    OutputBuffer::Block unused;
    ASSERT_TRUE (session->begin (unused, *makeBlock (sine, 0), finished, 10));
    buffer->setNumBlocks (1);
    EXPECT_EQ (session->writeNext (*makeBlock (sine, 1), 10), WriteResult::ended);
    EXPECT_TRUE (session->isFinished());
}
