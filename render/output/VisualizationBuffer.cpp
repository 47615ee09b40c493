#include "render/output/VisualizationBuffer.h"

#include "model/JoiningThreadPool.h"
#include "render/output/BlockIndex.h"
#include "render/output/RenderBlockPool.h"

#include <cmath>

namespace LRS
{
class VisualizationBuffer::DataReceiver final : public juce::ThreadPoolJob
{
public:
    DataReceiver (std::shared_ptr<VisualizationBuffer> c, int b) : juce::ThreadPoolJob ("DataReceiver"), cache (std::move (c)), bin (b) {}

    JobStatus runJob() override
    {
        auto& buffer = *cache->source;
        const auto block = buffer.readBlock (bin);
        cache->storeBin (bin, reduceBlock (*block, bin, cache->window, buffer.getBlockSize(), buffer.getSampleRate()));
        cache->notifyUpdate();
        return jobHasFinished;
    }

private:
    std::shared_ptr<VisualizationBuffer> cache;
    const int bin;
};

class VisualizationBuffer::DataRemover final : public juce::ThreadPoolJob
{
public:
    DataRemover (std::shared_ptr<VisualizationBuffer> c, int f, int e) : juce::ThreadPoolJob ("DataRemover"), cache (std::move (c)), first (f), end (e) {}

    JobStatus runJob() override
    {
        cache->eraseBins (first, end);
        cache->notifyUpdate();
        return jobHasFinished;
    }

private:
    std::shared_ptr<VisualizationBuffer> cache;
    const int first, end;
};

//==============================================================================
VisualizationBuffer::Listener::~Listener()
{
    for (auto& cache : caches)
        cache->listener = nullptr;
}

juce::ThreadPool& VisualizationBuffer::getSharedPool()
{
    // Jobs still queued at exit hold the last references to caches, and through them to output
    // buffers that hand their blocks back to the block pool: made first, it is destroyed after.
    RenderBlockPool::getInstance();
    static JoiningThreadPool pool (1);
    return pool;
}

std::shared_ptr<VisualizationBuffer> VisualizationBuffer::create (std::shared_ptr<OutputBuffer> source, int windowLength)
{
    std::shared_ptr<VisualizationBuffer> cache (new VisualizationBuffer (source, windowLength));
    cache->self = cache;
    source->addListener (cache.get());
    return cache;
}

VisualizationBuffer::VisualizationBuffer (std::shared_ptr<OutputBuffer> s, int windowLength)
    : source (std::move (s)), window (windowLength)
{
}

VisualizationBuffer::~VisualizationBuffer()
{
    stopListening();
}

void VisualizationBuffer::setListener (Listener* newListener)
{
    if (listener != nullptr)
    {
        auto& list = listener->caches;
        list.erase (std::remove_if (list.begin(), list.end(), [this] (auto& c) { return c.get() == this; }), list.end());
    }
    if (newListener != nullptr)
        newListener->caches.push_back (self.lock());
    listener = newListener;
}

void VisualizationBuffer::setVisibleRange (double startSeconds, double endSeconds)
{
    const auto blockSeconds = (double) source->getBlockSize() / (double) source->getSampleRate();
    std::vector<int> collected;
    {
        const juce::ScopedLock sl (lock);
        visibleFirst = clampToBlockIndex (std::floor (startSeconds / blockSeconds));
        visibleEnd = juce::jmax (visibleFirst, clampToBlockIndex (std::ceil (endSeconds / blockSeconds)));
        // Only blocks the buffer holds are read, however far the view reaches; those it gains
        // are read once written.
        for (int i = juce::jmax (0, visibleFirst), end = juce::jmin (visibleEnd, source->getNumBlocks()); i < end; ++i)
            if (bins.find (i) == bins.end() && ! pending.contains (i))
                collected.push_back (i);
        for (auto it = bins.begin(); it != bins.end();)
            it = (it->first < visibleFirst || it->first >= visibleEnd) ? bins.erase (it) : std::next (it);
    }
    queueReceivers (collected);
}

void VisualizationBuffer::queueReceivers (const std::vector<int>& collected)
{
    // Null once the last owner has let go and the cache is on its way out.
    const auto owner = self.lock();
    if (owner == nullptr)
        return;
    for (const auto bin : collected)
    {
        auto job = std::make_unique<DataReceiver> (owner, bin);
        {
            const juce::ScopedLock sl (lock);
            pending.addRange ({ bin, bin + 1 });
        }
        getSharedPool().addJob (job.release(), true);
    }
}

void VisualizationBuffer::samplesWritten (int firstBlock, int endBlock)
{
    std::vector<int> collected;
    {
        const juce::ScopedLock sl (lock);
        // A pending receiver may have read its block before this write: it reads again once it
        // has stored, if its bin is still in view then.
        for (int r = 0; r < pending.getNumRanges(); ++r)
            if (const auto written = pending.getRange (r).getIntersectionWith ({ firstBlock, endBlock }); ! written.isEmpty())
                rewritten.addRange (written);

        // Bins out of view are not cached, so scrolling back reads them afresh.
        const auto from = juce::jmax (firstBlock, visibleFirst);
        const auto to = juce::jmax (from, juce::jmin (endBlock, visibleEnd));
        for (int i = from; i < to; ++i)
            if (! pending.contains (i))
                collected.push_back (i); // cached bins too: the new samples replace them
    }
    queueReceivers (collected);
}

void VisualizationBuffer::rangeInvalidated (int firstBlock, int endBlock)
{
    auto owner = self.lock();
    if (owner == nullptr)
        return;
    auto job = std::make_unique<DataRemover> (std::move (owner), firstBlock, endBlock);
    {
        const juce::ScopedLock sl (lock);
        pending.removeRange ({ firstBlock, endBlock });
        rewritten.removeRange ({ firstBlock, endBlock });
    }
    getSharedPool().addJob (job.release(), true);
}

std::unique_ptr<VisualizationBuffer::BinData> VisualizationBuffer::reduceBlock (const OutputBuffer::Block& block, int bin, int h, int blockSize, int sampleRate)
{
    auto data = std::make_unique<BinData>();
    const auto n = block.audio.getNumSamples();
    std::vector<float> mono ((size_t) n, 0.0f);
    if (! block.audio.hasBeenCleared())
        for (int ch = 0; ch < block.audio.getNumChannels(); ++ch)
            juce::FloatVectorOperations::add (mono.data(), block.audio.getReadPointer (ch), n);

    double audibleFrom = 1e10, audibleTo = -1e10;
    for (int k = 0; h > 0 && k * h <= n - h; ++k)
    {
        const auto [lo, hi] = std::minmax_element (mono.begin() + k * h, mono.begin() + (k + 1) * h);
        const auto t = (double) (bin * blockSize + k * h + h / 2) / sampleRate;
        if (*lo < -0.001f || *hi > 0.001f)
        {
            audibleFrom = std::min (audibleFrom, t);
            audibleTo = std::max (audibleTo, t);
        }
        data->waveform.add ({ t, *lo, *hi, block.writeTime });
    }

    const auto spacing = (double) h / sampleRate;
    for (const auto& point : block.pitchPoints)
    {
        if (point.value == 0.0f || point.time > audibleTo || point.time < audibleFrom)
            continue;
        if (! data->pitch.isEmpty() && point.time - data->pitch.getLast().time < spacing)
            continue;
        data->pitch.add (point);
    }
    data->phonemes = block.phonemeMarks;
    return data;
}

void VisualizationBuffer::storeBin (int bin, std::unique_ptr<BinData> data)
{
    std::unique_ptr<BinData> replaced;
    bool readAgain = false;
    {
        const juce::ScopedLock sl (lock);
        pending.removeRange ({ bin, bin + 1 });
        const auto stale = rewritten.contains (bin);
        rewritten.removeRange ({ bin, bin + 1 });

        // A bin that left the view while its receiver was queued is not kept: writes out of view
        // are not followed, and it would show stale data when the view comes back.
        if (bin < visibleFirst || bin >= visibleEnd)
            return;
        const auto writeTime = data->waveform.isEmpty() ? 0 : data->waveform.getFirst().writeTime;
        replaced = std::exchange (bins[bin], std::move (data));
        changed.addRange ({ bin, bin + 1 });
        changedWriteTimes[bin] = writeTime;
        readAgain = stale;
    }
    if (readAgain)
        queueReceivers ({ bin });
}

void VisualizationBuffer::eraseBins (int first, int end)
{
    const juce::ScopedLock sl (lock);
    for (auto it = bins.lower_bound (first); it != bins.end() && it->first < end;)
    {
        changed.addRange ({ it->first, it->first + 1 });
        it = bins.erase (it);
    }
}

std::vector<VisualizationBuffer::ChangedSpan> VisualizationBuffer::takeChangedSpans()
{
    const auto b = (double) source->getBlockSize(), rate = (double) source->getSampleRate();
    std::vector<ChangedSpan> spans;
    const juce::ScopedLock sl (lock);
    for (int r = 0; r < changed.getNumRanges(); ++r)
    {
        const auto run = changed.getRange (r);
        ChangedSpan span { { ((run.getStart() - 1) * b + window / 2) / rate, (run.getEnd() * b + window / 2) / rate } };
        for (auto it = changedWriteTimes.lower_bound (run.getStart()); it != changedWriteTimes.end() && it->first < run.getEnd(); ++it)
            span.latestWriteTime = std::max (span.latestWriteTime, it->second);
        spans.push_back (span);
    }
    changed.clear();
    changedWriteTimes.clear();
    return spans;
}

void VisualizationBuffer::notifyUpdate()
{
    // Not a message to a listener base: its weak reference is not safe to make or clear off the
    // message thread, and the cache may go on this thread while the message is on its way.
    if (! updatePosted.exchange (true))
        juce::MessageManager::callAsync ([weak = self] {
            if (const auto cache = weak.lock())
                cache->deliverUpdate();
        });
}

void VisualizationBuffer::deliverUpdate()
{
    updatePosted = false;
    if (listener != nullptr)
        listener->cacheUpdated (*this);
}

juce::Array<VisualizationBuffer::WaveformPoint> VisualizationBuffer::getWaveformPoints() const
{
    const auto b = source->getBlockSize(), rate = source->getSampleRate();
    juce::Array<WaveformPoint> points;
    const juce::ScopedLock sl (lock);
    const auto flatLine = [&] (int first, int end) {
        points.add ({ ((double) first * b + window / 2) / rate, 0.0f, 0.0f, 0 });
        points.add ({ ((double) end * b + window / 2) / rate, 0.0f, 0.0f, 0 });
    };
    // No output before the first block or after the last: one line each, however far the view reaches.
    const auto first = juce::jlimit (visibleFirst, visibleEnd, 0), held = juce::jlimit (first, visibleEnd, source->getNumBlocks());
    if (visibleFirst < first)
        flatLine (visibleFirst, first);
    for (int i = first; i < held; ++i)
    {
        if (const auto found = bins.find (i); found != bins.end())
            points.addArray (found->second->waveform);
        else
            flatLine (i, i + 1); // a bin not cached yet draws as a flat line across its width
    }
    if (held < visibleEnd)
        flatLine (held, visibleEnd);
    return points;
}

juce::Array<PitchPoint> VisualizationBuffer::getPitchPoints() const
{
    juce::Array<PitchPoint> points;
    const juce::ScopedLock sl (lock);
    for (auto it = bins.lower_bound (visibleFirst); it != bins.end() && it->first < visibleEnd; ++it)
        points.addArray (it->second->pitch);
    return points;
}

juce::Array<PhonemeMark> VisualizationBuffer::getPhonemeMarks() const
{
    juce::Array<PhonemeMark> marks;
    const juce::ScopedLock sl (lock);
    for (auto it = bins.lower_bound (visibleFirst); it != bins.end() && it->first < visibleEnd; ++it)
        marks.addArray (it->second->phonemes);
    return marks;
}
} // namespace LRS
