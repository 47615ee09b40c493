#include "render/output/RenderBlockPool.h"

namespace LRS
{
namespace
{
size_t bytesOf (const juce::AudioBuffer<float>& audio)
{
    return (size_t) audio.getNumChannels() * (size_t) audio.getNumSamples() * sizeof (float);
}
} // namespace

RenderBlockPool::RenderBlockPool (size_t budget) : byteBudget (budget)
{
}

RenderBlockPool& RenderBlockPool::getInstance()
{
    // Six minutes of stereo at 44.1 kHz: a few groups' worth of blocks stay warm between renders.
    static RenderBlockPool pool (128u << 20);
    return pool;
}

void RenderBlockPool::takeStorage (juce::AudioBuffer<float>& audio, int channels, int samples)
{
    juce::AudioBuffer<float> found;
    {
        const std::lock_guard<std::mutex> held (lock);
        for (auto i = kept.size(); i-- > 0;)
        {
            if (kept[i].getNumChannels() == channels && kept[i].getNumSamples() == samples)
            {
                keptBytes -= bytesOf (kept[i]);
                std::swap (found, kept[i]);
                if (i + 1 != kept.size())
                    std::swap (kept[i], kept.back());
                kept.pop_back();
                break;
            }
        }
    }
    // The caller's own storage, when replaced, is freed with found, outside the lock.
    if (found.getNumChannels() > 0)
        std::swap (found, audio);
    audio.setSize (channels, samples, false, false, true);
    audio.setNotClear();
}

void RenderBlockPool::giveBack (juce::AudioBuffer<float>& audio)
{
    const auto bytes = bytesOf (audio);
    if (bytes == 0)
        return;
    audio.setNotClear();
    juce::AudioBuffer<float> taken;
    std::swap (taken, audio);
    const std::lock_guard<std::mutex> held (lock);
    if (keptBytes + bytes > byteBudget)
        return; // freed with taken, after the lock
    keptBytes += bytes;
    kept.push_back (std::move (taken));
}

void RenderBlockPool::giveBack (std::unique_ptr<RenderBlock> block)
{
    if (block != nullptr)
        giveBack (block->audio);
}

size_t RenderBlockPool::getKeptBytes() const
{
    const std::lock_guard<std::mutex> held (lock);
    return keptBytes;
}
} // namespace LRS
