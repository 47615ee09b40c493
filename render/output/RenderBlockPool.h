// Audio storage of rendered blocks kept for reuse. A block rendered into memory that was touched
// before costs no page faults, which on some machines cost several times the rendering itself:
// output buffers give back the storage of the blocks they drop, and new blocks draw on it.
// The pool keeps as much as renders have had out at once (a project's rendered output dropped
// and rendered again is rendered into its own storage), between a floor and a ceiling.
// Any thread (one lock guards the kept buffers and the counts).
#pragma once

#include "render/output/RenderRecords.h"

#include <mutex>
#include <vector>

namespace LRS
{
class RenderBlockPool
{
public:
    // Keeps at least floorBytes, and up to the most storage taken and not given back at any one
    // time, but never more than ceilingBytes.
    RenderBlockPool (size_t floorBytes, size_t ceilingBytes);

    // The pool every output buffer shares.
    static RenderBlockPool& getInstance();

    // Sizes audio to channels x samples on kept storage of that size when there is some. Its content
    // is whatever it held before, and it reports itself as not clear, so that clear() zeroes it.
    void takeStorage (juce::AudioBuffer<float>& audio, int channels, int samples);
    // Keeps the audio's storage (leaving the buffer empty) while the budget allows and while its
    // size is one of the few last asked for; other storage is freed (a block cut short by a
    // splice would otherwise sit in the pool unused, taking the budget of whole blocks).
    void giveBack (juce::AudioBuffer<float>& audio);
    void giveBack (std::unique_ptr<RenderBlock> block);

    size_t getKeptBytes() const;
    // Storage the pool had to get from the system because it kept none of the size asked.
    size_t getAllocatedBytes() const;
    // Storage taken and not given back yet.
    size_t getTakenBytes() const;

private:
    struct Shape
    {
        int channels = 0, samples = 0;
        bool operator== (const Shape&) const = default;
    };
    static constexpr size_t maxWantedShapes = 4;

    void freeKeptStorage();
    // Callers hold the lock.
    size_t budget() const;
    // Returns the kept storage of a size no longer among the last asked for, for the caller to
    // free outside the lock.
    std::vector<juce::AudioBuffer<float>> noteWanted (Shape shape);
    bool isWanted (Shape shape) const;

    const size_t floorBytes, ceilingBytes;
    mutable std::mutex lock;
    std::vector<juce::AudioBuffer<float>> kept;
    std::vector<Shape> wantedShapes; // most recently asked first
    size_t keptBytes = 0, outBytes = 0, mostOutBytes = 0, allocatedBytes = 0;
};
} // namespace LRS
