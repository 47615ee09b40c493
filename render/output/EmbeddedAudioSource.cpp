#include "render/output/EmbeddedAudioSource.h"

#include "model/ObjectPath.h"
#include "model/Project.h"
#include "model/Track.h"
#include "render/output/SharedAudioObjects.h"

#include <thread>

namespace LRS
{
// Taken by the message thread, spinning and yielding until the mixing thread lets go. The value
// says who holds it: a seek sets the position itself, so the mixing thread does not advance it
// for a block skipped meanwhile.
class EmbeddedAudioSource::BusyFlag
{
public:
    enum Holder : int32_t
    {
        free = 0,
        changing = 1,
        seeking = 2
    };

    explicit BusyFlag (std::atomic<int32_t>& f, Holder holder = changing) : flag (f)
    {
        for (int32_t expected = free; ! flag.compare_exchange_weak (expected, holder); expected = free)
            std::this_thread::yield();
    }
    ~BusyFlag() { flag.store (free); }

private:
    std::atomic<int32_t>& flag;
};

EmbeddedAudioSource::EmbeddedAudioSource (Project& p, bool shouldReadAhead, double rate)
    : project (p), sampleRate (rate), readAhead (shouldReadAhead)
{
    for (int i = 0; i < project.getNumTracks(); ++i)
    {
        entries.push_back (std::make_unique<Entry>());
        entries.back()->track = project.getTrack (i);
        refreshTrack (i);
    }
}

EmbeddedAudioSource::~EmbeddedAudioSource() = default;

int64_t EmbeddedAudioSource::getStartSample (const Track& track) const
{
    return (int64_t) (project.getTimeAxis().getSecondsFromBlick (track.mainRef.blickOffset) * sampleRate);
}

juce::int64 EmbeddedAudioSource::getTotalLength() const
{
    return (juce::int64) (project.getTimeAxis().getSecondsFromBlick (project.getDuration()) * sampleRate);
}

void EmbeddedAudioSource::resizeTrackBuffer()
{
    const auto numChannels = 2 * (int) entries.size();
    if (trackBuffer.getNumChannels() != numChannels)
        trackBuffer.setSize (numChannels, scratch.getNumSamples());
    trackBuffer.clear();
}

void EmbeddedAudioSource::prepareToPlay (int samplesPerBlockExpected, double rate)
{
    sampleRate = rate;
    const auto length = 2 * samplesPerBlockExpected;
    {
        const BusyFlag busyFlag (busy);
        if (trackBuffer.getNumChannels() != 2 * (int) entries.size() || trackBuffer.getNumSamples() != length)
        {
            trackBuffer.setSize (2 * (int) entries.size(), length);
            trackBuffer.clear();
        }
        if (scratch.getNumSamples() != length)
        {
            scratch.setSize (2, length);
            scratch.clear();
        }
    }

    released.store (false);
    for (auto& entry : entries)
    {
        if (entry->transport != nullptr)
        {
            entry->transport->prepareToPlay (samplesPerBlockExpected, rate);
            entry->transport->start();
        }
    }
}

void EmbeddedAudioSource::releaseResources()
{
    released.store (true);
    for (auto& entry : entries)
        if (entry->transport != nullptr)
            entry->transport->releaseResources();
}

void EmbeddedAudioSource::setTracks (bool immediate)
{
    mixingStage.setTracks (project, immediate);
}

void EmbeddedAudioSource::refreshTrack (int index)
{
    if (index < 0 || index >= (int) entries.size())
        return;

    auto& entry = *entries[(size_t) index];
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    std::unique_ptr<juce::AudioTransportSource> transport;

    // The file is opened and the new transport built before the flag is taken, and the old
    // objects are freed after it is released, so that the mixing thread never pulls from a
    // transport being freed and never misses more than one block.
    if (entry.track->mainRef.isInstrumental)
    {
        auto* reader = SharedAudioObjects::getInstance()->getFormatManager().createReaderFor (entry.track->mainRef.getAudioFile());
        if (reader == nullptr || reader->sampleRate <= 0.0)
        {
            delete reader;
            return;
        }

        const auto fileRate = reader->sampleRate;
        readerSource = std::make_unique<juce::AudioFormatReaderSource> (reader, true);
        transport = std::make_unique<juce::AudioTransportSource>();
        transport->setSource (readerSource.get(), readAhead ? readAheadSamples : 0, readAhead ? &loaderThread.get() : nullptr, fileRate, 2);
        if (! released.load())
        {
            transport->prepareToPlay (scratch.getNumSamples() / 2, sampleRate);
            transport->start();
        }
    }

    {
        const BusyFlag busyFlag (busy);
        std::swap (entry.transport, transport);
        std::swap (entry.readerSource, readerSource);
    }

    transport.reset();
    readerSource.reset();

    if (entry.transport != nullptr)
        resyncTrack (index);
}

void EmbeddedAudioSource::seekEntry (Entry& entry, int64_t position)
{
    entry.start = getStartSample (*entry.track);
    if (position - entry.start > 0)
    {
        entry.leadIn.store (0);
        entry.transport->setNextReadPosition (position - entry.start);
    }
    else
    {
        entry.leadIn.store (entry.start - position);
        entry.transport->setNextReadPosition (0);
    }

    if (! released.load() && ! entry.transport->isPlaying())
        entry.transport->start();
}

void EmbeddedAudioSource::setNextReadPosition (juce::int64 newPosition)
{
    const BusyFlag busyFlag (busy, BusyFlag::seeking);
    readPosition.store (newPosition);
    for (auto& entry : entries)
        if (entry->transport != nullptr)
            seekEntry (*entry, newPosition);
}

void EmbeddedAudioSource::resyncTrack (int index)
{
    const BusyFlag busyFlag (busy);
    if (index >= 0 && index < (int) entries.size() && entries[(size_t) index]->transport != nullptr)
        seekEntry (*entries[(size_t) index], readPosition.load());
}

void EmbeddedAudioSource::checkSync()
{
    const BusyFlag busyFlag (busy);
    const auto behind = readPosition.load() - scratch.getNumSamples();
    for (auto& entry : entries)
        if (entry->transport != nullptr && entry->leadIn.load() <= 0 && entry->transport->getNextReadPosition() + entry->start < behind)
            seekEntry (*entry, readPosition.load());
}

void EmbeddedAudioSource::handleModelEvent (const ObjectPath& path, const juce::Message& event)
{
    if (path.getNumLevels() == 2 && path.getKind (-1) == Project::trackKind && path.getKind (0) == Track::mainRefKind)
    {
        const auto index = path.getIndex (-1);
        if (dynamic_cast<const NoteGroupReference::EventAudioChange*> (&event) != nullptr)
            refreshTrack (index);
        else if (auto* reposition = dynamic_cast<const NoteGroupReference::EventReposition*> (&event); reposition != nullptr && reposition->isFinal)
            resyncTrack (index);
        return;
    }

    auto* change = dynamic_cast<const Project::EventAddRemoveTrack*> (&event);
    if (path.getNumLevels() != 0 || change == nullptr)
        return;

    std::unique_ptr<Entry> removed;
    {
        const BusyFlag busyFlag (busy);
        if (change->isRemoval)
        {
            if (change->index >= 0 && change->index < (int) entries.size())
            {
                removed = std::move (entries[(size_t) change->index]);
                entries.erase (entries.begin() + change->index);
            }
        }
        else if (auto* track = project.getTrack (change->index); track != nullptr && change->index <= (int) entries.size())
        {
            auto entry = std::make_unique<Entry>();
            entry->track = track;
            entries.insert (entries.begin() + change->index, std::move (entry));
        }
        resizeTrackBuffer();
    }

    if (! change->isRemoval)
        refreshTrack (change->index);
}

void EmbeddedAudioSource::mixFiles (juce::AudioBuffer<float>& destination, int destinationStart, int numSamples)
{
    const auto numEntries = std::min ((int) entries.size(), trackBuffer.getNumChannels() / 2);

    for (int i = 0; i < numEntries; ++i)
    {
        auto& entry = *entries[(size_t) i];
        const auto left = 2 * i, right = 2 * i + 1;

        auto pullFromFile = [&] (int offset, int count)
        {
            entry.transport->getNextAudioBlock ({ &scratch, 0, count });
            for (int side = 0; side < 2; ++side)
            {
                if (scratch.hasBeenCleared())
                    trackBuffer.clear (2 * i + side, offset, count);
                else
                    trackBuffer.copyFrom (2 * i + side, offset, scratch, side, 0, count);
            }
        };

        if (entry.transport == nullptr || ! entry.transport->isPlaying())
        {
            trackBuffer.clear (left, 0, numSamples);
            trackBuffer.clear (right, 0, numSamples);
            continue;
        }

        const auto leadIn = entry.leadIn.load();
        if (leadIn <= 0)
        {
            pullFromFile (0, numSamples);
            continue;
        }

        entry.leadIn.store (leadIn - numSamples);
        const auto silent = (int) std::min<int64_t> (leadIn, numSamples);
        trackBuffer.clear (left, 0, silent);
        trackBuffer.clear (right, 0, silent);
        if (silent < numSamples)
            pullFromFile (silent, numSamples - silent);
    }

    mixingStage.process (destination, trackBuffer, destinationStart, 0, numSamples, outputLayoutCode);
}

void EmbeddedAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    int32_t expected = BusyFlag::free;
    if (! busy.compare_exchange_strong (expected, BusyFlag::changing))
    {
        // The files fall one block behind until the next resync; a seek sets the position anew.
        if (expected != BusyFlag::seeking)
            readPosition.fetch_add (info.numSamples);
        return;
    }

    // A request longer than the buffers prepared for it is mixed in pieces.
    const auto chunk = std::min (scratch.getNumSamples(), trackBuffer.getNumSamples());
    for (int done = 0; chunk > 0 && done < info.numSamples;)
    {
        const auto n = std::min (chunk, info.numSamples - done);
        mixFiles (*info.buffer, info.startSample + done, n);
        done += n;
    }

    // Advanced before the flag is let go, so a seek waiting for it is not undone.
    readPosition.fetch_add (info.numSamples);
    busy.store (BusyFlag::free);
}
} // namespace LRS
