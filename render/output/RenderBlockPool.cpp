#include "render/output/RenderBlockPool.h"

#include "model/ShutdownRelease.h"

#include <algorithm>

namespace LRS
{
namespace
{
size_t bytesOf (const juce::AudioBuffer<float>& audio)
{
    return (size_t) audio.getNumChannels() * (size_t) audio.getNumSamples() * sizeof (float);
}

size_t megabytes (size_t count)
{
    return count << 20;
}
} // namespace

RenderBlockPool::RenderBlockPool (size_t floor, size_t ceiling) : floorBytes (floor), ceilingBytes (juce::jmax (floor, ceiling))
{
}

RenderBlockPool& RenderBlockPool::getInstance()
{
    // The floor, six minutes of stereo at 44.1 kHz, keeps a few groups' worth of blocks warm
    // whatever was rendered before. The ceiling leaves most of the memory to everything else
    // after a very long project was rendered.
    static RenderBlockPool pool (megabytes (128), megabytes ((size_t) juce::jmax (0, juce::SystemStats::getMemorySizeInMegabytes()) / 8));
    // Made before the first buffer, the pool would keep its storage past the framework's count
    // of live buffers: it lets it go when the framework shuts down.
    static const bool freedAtShutdown = (ShutdownRelease::atFrameworkShutdown ([] { pool.freeKeptStorage(); }), true);
    juce::ignoreUnused (freedAtShutdown);
    return pool;
}

void RenderBlockPool::freeKeptStorage()
{
    std::vector<juce::AudioBuffer<float>> freed; // after the lock
    const std::lock_guard<std::mutex> held (lock);
    freed.swap (kept);
    keptBytes = 0;
}

size_t RenderBlockPool::budget() const
{
    return juce::jlimit (floorBytes, ceilingBytes, mostOutBytes);
}

std::vector<juce::AudioBuffer<float>> RenderBlockPool::noteWanted (Shape shape)
{
    if (const auto found = std::find (wantedShapes.begin(), wantedShapes.end(), shape); found != wantedShapes.end())
        wantedShapes.erase (found);
    wantedShapes.insert (wantedShapes.begin(), shape);
    std::vector<juce::AudioBuffer<float>> dropped;
    if (wantedShapes.size() <= maxWantedShapes)
        return dropped;

    const auto unwanted = wantedShapes.back();
    wantedShapes.pop_back();
    for (auto i = kept.size(); i-- > 0;)
    {
        if (Shape { kept[i].getNumChannels(), kept[i].getNumSamples() } == unwanted)
        {
            keptBytes -= bytesOf (kept[i]);
            dropped.push_back (std::move (kept[i]));
            if (i + 1 != kept.size())
                kept[i] = std::move (kept.back());
            kept.pop_back();
        }
    }
    return dropped;
}

bool RenderBlockPool::isWanted (Shape shape) const
{
    return std::find (wantedShapes.begin(), wantedShapes.end(), shape) != wantedShapes.end();
}

void RenderBlockPool::takeStorage (juce::AudioBuffer<float>& audio, int channels, int samples)
{
    const auto bytes = (size_t) juce::jmax (0, channels) * (size_t) juce::jmax (0, samples) * sizeof (float);
    juce::AudioBuffer<float> found;
    std::vector<juce::AudioBuffer<float>> unwanted; // freed after the lock
    {
        const std::lock_guard<std::mutex> held (lock);
        unwanted = noteWanted ({ channels, samples });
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
        // The caller's own storage is reused or replaced here: it counts as given back.
        const auto own = bytesOf (audio);
        if (found.getNumChannels() == 0 && own < bytes)
            allocatedBytes += bytes;
        outBytes -= juce::jmin (outBytes, own);
        outBytes += bytes;
        mostOutBytes = juce::jmax (mostOutBytes, outBytes);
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
    // Storage made outside the pool may come back without having been taken.
    outBytes -= juce::jmin (outBytes, bytes);
    if (keptBytes + bytes > budget() || ! isWanted ({ taken.getNumChannels(), taken.getNumSamples() }))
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

size_t RenderBlockPool::getAllocatedBytes() const
{
    const std::lock_guard<std::mutex> held (lock);
    return allocatedBytes;
}

size_t RenderBlockPool::getTakenBytes() const
{
    const std::lock_guard<std::mutex> held (lock);
    return outBytes;
}
} // namespace LRS
