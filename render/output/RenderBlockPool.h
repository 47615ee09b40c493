// Audio storage of rendered blocks kept for reuse. A block rendered into memory that was touched
// before costs no page faults, which on some machines cost several times the rendering itself:
// output buffers give back the storage of the blocks they drop, and new blocks draw on it.
// Keeps at most a byte budget of storage; any thread (one lock guards the kept buffers).
#pragma once

#include "render/output/RenderRecords.h"

#include <mutex>
#include <vector>

namespace LRS
{
class RenderBlockPool
{
public:
    explicit RenderBlockPool (size_t byteBudget);

    // The pool every output buffer shares.
    static RenderBlockPool& getInstance();

    // Sizes audio to channels x samples on kept storage of that size when there is some. Its content
    // is whatever it held before, and it reports itself as not clear, so that clear() zeroes it.
    void takeStorage (juce::AudioBuffer<float>& audio, int channels, int samples);
    // Keeps the audio's storage (leaving the buffer empty) while the budget allows; storage
    // beyond the budget is freed.
    void giveBack (juce::AudioBuffer<float>& audio);
    void giveBack (std::unique_ptr<RenderBlock> block);

    size_t getKeptBytes() const;

private:
    const size_t byteBudget;
    mutable std::mutex lock;
    std::vector<juce::AudioBuffer<float>> kept;
    size_t keptBytes = 0;
};
} // namespace LRS
