// A 32-bit hash of everything a render stored in an output buffer (every sample's bits, the
// pitch points and the phoneme marks), reported beside the figures: a change meant to make the
// render path cheaper must leave it as it was.
#pragma once

#include "render/output/OutputBuffer.h"

#include <cstring>

namespace render_bench
{
class OutputHash
{
public:
    void add (LRS::OutputBuffer& buffer)
    {
        for (int i = 0; i < buffer.getNumBlocks(); ++i)
        {
            const auto block = buffer.readBlock (i);
            for (int channel = 0; channel < block->audio.getNumChannels(); ++channel)
                addBytes (block->audio.getReadPointer (channel), sizeof (float) * (size_t) block->audio.getNumSamples());
            for (const auto& point : block->pitchPoints)
            {
                addBytes (&point.time, sizeof (point.time));
                addBytes (&point.value, sizeof (point.value));
            }
            for (const auto& mark : block->phonemeMarks)
            {
                addBytes (&mark.time, sizeof (mark.time));
                addBytes (mark.text.toRawUTF8(), mark.text.getNumBytesAsUTF8());
            }
        }
    }

    // Exact in a benchmark counter, which is a double.
    double value() const noexcept { return (double) hash; }

private:
    void addBytes (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * 16777619u; // FNV-1a
    }

    uint32_t hash = 2166136261u;
};
} // namespace render_bench
