// The display cache of one output buffer: for the blocks in the visible range it keeps a
// min/max waveform envelope (one point per window of samples), the rendered pitch thinned to
// one point per window within the audible part of each block, and the phoneme marks. The
// reduction runs on one pool thread shared by all caches; the owner's listener hears of new
// data on the message thread. Only visible bins are kept, so a bin that comes back into view is
// read afresh. The cache lock guards the bins, the pending and rewritten sets and the visible
// range; the listener pointer is touched on the message thread only. The last reference may go
// on any thread (a receiver or a render thread can hold it), so nothing on the message thread
// points at the cache without owning it.
#pragma once

#include "render/output/OutputBuffer.h"

#include <juce_events/juce_events.h>

#include <map>

namespace LRS
{
class VisualizationBuffer : private OutputBuffer::Listener
{
public:
    struct WaveformPoint
    {
        double time = 0.0; // the centre of the window, in seconds
        float minimum = 0.0f, maximum = 0.0f;
        int64_t writeTime = 0;
    };

    struct BinData
    {
        juce::Array<WaveformPoint> waveform;
        juce::Array<PitchPoint> pitch;
        juce::Array<PhonemeMark> phonemes;
    };

    // The cache's owner; it keeps the caches it listens to alive.
    class Listener
    {
    public:
        virtual ~Listener();
        virtual void cacheUpdated (VisualizationBuffer&) {}

    private:
        friend class VisualizationBuffer;
        std::vector<std::shared_ptr<VisualizationBuffer>> caches;
    };

    static std::shared_ptr<VisualizationBuffer> create (std::shared_ptr<OutputBuffer> source, int windowLength);
    ~VisualizationBuffer() override;

    void setListener (Listener* newListener);
    void setVisibleRange (double startSeconds, double endSeconds);

    // A time span (seconds) whose points changed, from the last point before them to their last
    // point (the lines drawn through the changed points lie within), and the latest render time
    // stamp of its blocks (0 when none was stored).
    struct ChangedSpan
    {
        juce::Range<double> seconds;
        int64_t latestWriteTime = 0;
    };

    // What changed since the last call (blocks stored or dropped): a view repaints these
    // instead of all it shows.
    std::vector<ChangedSpan> takeChangedSpans();

    juce::Array<WaveformPoint> getWaveformPoints() const;
    juce::Array<PitchPoint> getPitchPoints() const;
    juce::Array<PhonemeMark> getPhonemeMarks() const;

    // Reduces one block as a receiver does; exposed for tests.
    static std::unique_ptr<BinData> reduceBlock (const OutputBuffer::Block& block, int bin, int window, int blockSize, int sampleRate);

private:
    class DataReceiver;
    class DataRemover;

    VisualizationBuffer (std::shared_ptr<OutputBuffer> source, int windowLength);
    static juce::ThreadPool& getSharedPool();

    void samplesWritten (int firstBlock, int endBlock) override;
    void rangeInvalidated (int firstBlock, int endBlock) override;
    void deliverUpdate();
    void queueReceivers (const std::vector<int>& bins);
    void storeBin (int bin, std::unique_ptr<BinData> data);
    void eraseBins (int first, int end);
    void notifyUpdate();

    std::weak_ptr<VisualizationBuffer> self;
    std::shared_ptr<OutputBuffer> source;
    mutable juce::CriticalSection lock;
    std::map<int, std::unique_ptr<BinData>> bins;
    juce::SparseSet<int> pending;
    // Pending bins written after their receiver may have read them.
    juce::SparseSet<int> rewritten;
    juce::SparseSet<int> changed; // bins whose points changed since the last takeChangedSpans
    std::map<int, int64_t> changedWriteTimes; // of the changed bins stored
    const int window;
    int visibleFirst = 0, visibleEnd = 0;
    std::atomic<bool> updatePosted { false };
    Listener* listener = nullptr;
};
} // namespace LRS
