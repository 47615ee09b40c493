#include "render/scheduling/ProjectAudioSource.h"

#include "render/output/BlockIndex.h"
#include "render/scheduling/ProjectManager.h"

namespace LRS
{
ProjectAudioSource::ProjectAudioSource (ProjectManager& manager, int bufferCapacity, int renderWait)
    : BaseProjectAudioSource (manager),
      queueThreshold (std::max (2, bufferCapacity)),
      // Room for every block that can be played between two productions, so the audio thread
      // never has to grow the recycle queue.
      recycleQueue ((size_t) (2 * queueThreshold + 2)),
      mixingStage (getBlockLayout()),
      embeddedAudio (manager.getProject(), true, manager.getFormat().sampleRate),
      metronome (manager.getProject(), manager.getFormat().sampleRate),
      renderWaitMs (renderWait)
{
    // Not recording until a start says so: the length is the rendered material's.
    setRecording (false);
    publishLength();
    loaderThread->addTimeSliceClient (this);
    manager.addBlockReader (this);
}

ProjectAudioSource::~ProjectAudioSource()
{
    getManager().removeBlockReader (this);
    // Whatever plays the source stops pulling it before anything goes.
    players.call ([this] (Player& player) { player.sourceGoing (*this); });
    // Waits at most for the slice under way, which never waits for rendering.
    loaderThread->removeTimeSliceClient (this);
    cancelPendingUpdate();
    active.store (false);
    const juce::SpinLock::ScopedLockType consumer (consumerLock);
    const juce::SpinLock::ScopedLockType producer (producerLock);
    flushQueues();
}

void ProjectAudioSource::setOutputLayout (int32_t code)
{
    BaseProjectAudioSource::setOutputLayout (code);
    embeddedAudio.setOutputLayout (code);
}

void ProjectAudioSource::setMetronomeSettings (bool enabled, bool alwaysOn)
{
    metronomeSetting.store (enabled);
    metronomeAlwaysOn.store (alwaysOn);
    updateMetronomeEnabled();
}

void ProjectAudioSource::updateMetronomeEnabled()
{
    metronome.setEnabled (metronomeSetting.load() && (metronomeAlwaysOn.load() || isRecording()));
}

juce::int64 ProjectAudioSource::getTotalLength() const
{
    return isRecording() ? metronome.getTotalLength() : publishedLength.load();
}

void ProjectAudioSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    embeddedAudio.prepareToPlay (samplesPerBlockExpected, sampleRate);
    metronome.prepareToPlay (samplesPerBlockExpected, sampleRate);
    updateMetronomeEnabled();
    mixingStage.setTracks (getManager().getProject(), true);
    embeddedAudio.setTracks (true);
    fadeCounter.store (0);
    waitForPreRoll.store (true);
    active.store (true);
    if (prepared.exchange (true))
    {
        loaderWake.wake();
        return;
    }
    // Released, the source left the loader thread at its last slice, or is leaving it now: the
    // removal waits for that slice, which is short because no slice waits for rendering. Back on
    // the thread, it is called at once.
    loaderThread->removeTimeSliceClient (this);
    loaderThread->addTimeSliceClient (this);
}

void ProjectAudioSource::releaseResources()
{
    prepared.store (false);
    if (active.load())
    {
        const juce::SpinLock::ScopedLockType consumer (consumerLock);
        const juce::SpinLock::ScopedLockType producer (producerLock);
        active.store (false);
        readPosition.store (0);
        consumerBlockIndex.store (0);
        flushQueues();
    }
    embeddedAudio.releaseResources();
    metronome.releaseResources();
}

void ProjectAudioSource::flushQueues()
{
    while (auto* block = readyQueue.dequeue())
        delete block;
    while (auto* block = recycleQueue.dequeue())
        delete block;
    producerBlockIndex.store (consumerBlockIndex.load());
}

void ProjectAudioSource::setNextReadPosition (juce::int64 newPosition)
{
    publishLength();
    embeddedAudio.setNextReadPosition (newPosition);
    metronome.setNextReadPosition (newPosition);
    if (newPosition == readPosition.load())
        return;

    {
        // The producer queues nothing while both locks are held, so the source never stands
        // inactive for a slice to find and sleep through.
        const juce::SpinLock::ScopedLockType consumer (consumerLock);
        const juce::SpinLock::ScopedLockType producer (producerLock);
        flushQueues();
        readPosition.store (newPosition);
        consumerBlockIndex.store (clampToBlockIndex ((double) (newPosition / getBlockSize())));
        producerBlockIndex.store (consumerBlockIndex.load());
        fadeCounter.store (0);
        // Counted after the new index is in place: a producer that sees this count reads that index.
        seekCount.fetch_add (1);
    }
    // The loader reads the new position now, not after the interval of its last slice.
    if (prepared.load())
        loaderWake.wake();
}

int ProjectAudioSource::useTimeSlice()
{
    loaderWake.sliceStarting();
    publishLength();
    // Released, the source leaves the thread until it is prepared again: nothing is produced
    // meanwhile, and a thread with no client only looks in as rarely as the framework lets it.
    if (! prepared.load())
        return -1;
    // The mixing settings are refreshed while blocks play or arrive, not at every look for a
    // block still being rendered.
    if ((int) readyQueue.sizeEstimate() >= queueThreshold)
    {
        triggerAsyncUpdate();
        return loaderWake.sliceEnding (20);
    }
    if (! produceBlock())
        return loaderWake.sliceEnding (renderWaitMs);
    triggerAsyncUpdate();
    return 0;
}

bool ProjectAudioSource::produceBlock()
{
    const auto seeksBefore = seekCount.load();
    const auto index = producerBlockIndex.load();
    std::unique_ptr<Block> block = tryReadBlock (index);
    const auto rendered = block != nullptr;

    const juce::SpinLock::ScopedLockType producer (producerLock);
    // A seek meanwhile moved production elsewhere: the block read for the old position is dropped.
    if (block != nullptr && active.load() && seekCount.load() == seeksBefore && readyQueue.enqueue (block.get()))
    {
        block.release();
        producerBlockIndex.store (index + 1);
    }
    while (auto* played = recycleQueue.dequeue())
        delete played;
    return rendered;
}

void ProjectAudioSource::blocksMayBeReadable()
{
    // The loader's list lock is the only lock taken here, and is never held while waiting.
    if (prepared.load())
        loaderWake.wake();
}

void ProjectAudioSource::handleAsyncUpdate()
{
    mixingStage.setTracks (getManager().getProject(), false);
    embeddedAudio.setTracks (false);
    embeddedAudio.checkSync();
}

void ProjectAudioSource::applyFadeIn (juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    const auto first = fadeCounter.load();
    if (first >= fadeLength)
        return;
    auto step = first;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel, start);
        step = first;
        for (int i = 0; i < numSamples && step < fadeLength; ++i, ++step)
            samples[i] *= (float) step / (float) fadeLength;
    }
    fadeCounter.store (step);
}

void ProjectAudioSource::mixBlock (juce::AudioBuffer<float>& buffer, const Block& block, int start, int offset, int numSamples)
{
    mixingStage.process (buffer, block.audio, start, offset, numSamples, getDestinationLayout (buffer));
    applyFadeIn (buffer, start, numSamples);
    const juce::AudioSourceChannelInfo part { &buffer, start, numSamples };
    embeddedAudio.getNextAudioBlock (part);
    metronome.getNextAudioBlock (part);
}

void ProjectAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const juce::SpinLock::ScopedLockType consumer (consumerLock);
    auto& buffer = *info.buffer;
    buffer.clear (info.startSample, info.numSamples);

    if (readyQueue.peek() == nullptr)
    {
        // Ran dry at the end of the last callback: the sound fades in when blocks arrive.
        fadeCounter.store (0);
        return;
    }
    if (waitForPreRoll.load())
    {
        if (readyQueue.sizeEstimate() < 2)
            return;
        waitForPreRoll.store (false);
    }

    const auto blockSize = getBlockSize();
    // A request longer than a block runs through as many blocks as it needs.
    for (int done = 0; done < info.numSamples;)
    {
        auto* front = readyQueue.peek();
        if (front == nullptr)
        {
            fadeCounter.store (0); // the sound fades in again when blocks arrive
            return;
        }
        const auto position = readPosition.load();
        const auto offset = (int) (position % blockSize);
        const auto n = std::min (info.numSamples - done, blockSize - offset);
        mixBlock (buffer, *front, info.startSample + done, offset, n);
        readPosition.store (position + n);
        done += n;

        if ((position + n) % blockSize == 0)
        {
            readyQueue.dequeue();
            if (! recycleQueue.enqueue (front))
                delete front; // only when memory ran out
            consumerBlockIndex.fetch_add (1);
        }
    }
}
} // namespace LRS
