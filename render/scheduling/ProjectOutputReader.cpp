/*
 * Mixes the rendered buffers of all groups into one block with a fixed set of channels per track.
 * A read first gathers buffer pointers under the manager's and tracks' locks, and only if every
 * included group has the block; it then mixes with the locks released. readBlock repeats that
 * attempt until it succeeds or is told to stop. A track snapshot, if taken, decides which tracks
 * count and which channels they own.
 */
#include "render/scheduling/ProjectOutputReader.h"

#include "model/Project.h"
#include "render/scheduling/ProjectManager.h"

#include <algorithm>

namespace LRS
{
ProjectOutputReader::ProjectOutputReader (ProjectManager& m)
    : manager (m),
      blockSize (m.getFormat().blockSize),
      sampleRate (m.getFormat().sampleRate),
      channelsPerTrack (m.getFormat().numChannels)
{
}

void ProjectOutputReader::takeTrackSnapshot()
{
    // The snapshot is a plain vector without a lock, so it must not be taken while another thread
    // reads.
    const auto& project = manager.getProject();
    trackSnapshot.clear();
    for (int i = 0; i < project.getNumTracks(); ++i)
        trackSnapshot.push_back (project.getTrack (i));
}

void ProjectOutputReader::insertSorted (std::vector<OutputBuffer::PitchPoint>& points, const OutputBuffer::PitchPoint& point)
{
    // Equal times are ordered by value: (1.0, 62) goes between (1.0, 60) and (2.0, 55).
    const auto position = std::lower_bound (points.begin(), points.end(), point, [] (const auto& a, const auto& b) {
        return a.time < b.time || (a.time == b.time && a.value < b.value);
    });
    points.insert (position, point);
}

int ProjectOutputReader::findChannelGroup (const Track& track, int liveIndex) const
{
    if (trackSnapshot.empty())
        return liveIndex;
    // A track keeps its snapshot position when the live list shifts: with snapshot A, B and a new
    // track inserted in front, B is live index 2 but still group 1. The new track gets -1 and is
    // left out.
    const auto found = std::find (trackSnapshot.begin(), trackSnapshot.end(), &track);
    return found != trackSnapshot.end() ? (int) (found - trackSnapshot.begin()) : -1;
}

bool ProjectOutputReader::collectRenderedBuffers (int index, std::vector<TrackBuffers>& collected, int& numTracks) const
{
    collected.clear();
    const juce::ScopedLock managerLock (manager.getLock());
    const auto numStates = manager.getNumTracks();
    // A snapshot track deleted since still counts, so its channels remain, silent.
    numTracks = trackSnapshot.empty() ? numStates : (int) trackSnapshot.size();

    for (int t = 0; t < numStates; ++t)
    {
        auto* state = manager.getTrack (t);
        const auto group = findChannelGroup (state->getTrack(), t);
        // The track being recorded is neither mixed nor waited for.
        if (group < 0 || (recording.load() && &state->getTrack() == recordTrack.load()))
            continue;

        TrackBuffers track { group, {} };
        const juce::ScopedLock stateLock (state->getLock());
        for (int g = 0; g < state->getNumGroupManagers(); ++g)
        {
            auto* groupManager = state->getGroupManager (g);
            if (! groupManager->isChunkRendered (index))
                return false;
            // The shared pointer keeps the buffer alive after the locks are dropped, even if the
            // group is deleted meanwhile.
            track.buffers.push_back (groupManager->getOutputBuffer());
        }
        collected.push_back (std::move (track));
    }
    return true;
}

std::unique_ptr<ProjectOutputReader::ProjectBlock> ProjectOutputReader::readBlock (int index, const std::function<bool()>& giveUp)
{
    // The locks are dropped between the polls: a track edit waits at most one poll.
    for (;;)
    {
        // Tried before the abort test, so a block that is ready is returned even then.
        if (auto block = tryReadBlock (index))
            return block;
        if (aborted.load() || (giveUp != nullptr && giveUp()))
            return nullptr;
        juce::Thread::sleep (1);
    }
}

std::unique_ptr<ProjectOutputReader::ProjectBlock> ProjectOutputReader::tryReadBlock (int index)
{
    std::vector<TrackBuffers> collected;
    int numTracks = 0;
    if (index >= 0 && ! collectRenderedBuffers (index, collected, numTracks))
        return nullptr;
    // A negative index collects nothing, but the silent block still needs its channel count.
    if (index < 0)
    {
        const juce::ScopedLock managerLock (manager.getLock());
        numTracks = trackSnapshot.empty() ? manager.getNumTracks() : (int) trackSnapshot.size();
    }

    auto block = std::make_unique<ProjectBlock>();
    const auto numChannels = numTracks * channelsPerTrack;
    block->audio.setSize (numChannels, blockSize);
    // setSize leaves the samples undefined, and the groups are added on top of what is there.
    block->audio.clear();
    block->pitch.resize ((size_t) numChannels);

    for (const auto& track : collected)
    {
        for (const auto& buffer : track.buffers)
        {
            if (index >= buffer->getNumBlocks())
                continue; // silence beyond the group's end
            const auto read = buffer->readBlock (index);
            const auto& audio = read->audio;
            if (! audio.hasBeenCleared())
            {
                // The smaller count guards a buffer with fewer channels. With 2 channels per
                // track, group 2 writes to channels 4 and 5.
                for (int c = 0; c < std::min (channelsPerTrack, audio.getNumChannels()); ++c)
                {
                    const auto channel = track.channelGroup * channelsPerTrack + c;
                    const auto n = std::min (blockSize, audio.getNumSamples());
                    block->audio.addFrom (channel, 0, audio, c, 0, n);
                }
            }
            // Each point goes to every channel of its track, whether or not the audio is silent.
            for (const auto& point : read->pitchPoints)
                for (int c = 0; c < channelsPerTrack; ++c)
                    insertSorted (block->pitch[(size_t) (track.channelGroup * channelsPerTrack + c)], point);
        }
    }
    return block;
}

int ProjectOutputReader::getNumBlocks() const
{
    // Walks the live tracks, including the recorded one and those outside the snapshot: groups of
    // 10 and 25 blocks give 25.
    const juce::ScopedLock managerLock (manager.getLock());
    int largest = 0;
    for (int t = 0; t < manager.getNumTracks(); ++t)
    {
        auto* state = manager.getTrack (t);
        const juce::ScopedLock stateLock (state->getLock());
        for (int g = 0; g < state->getNumGroupManagers(); ++g)
            largest = std::max (largest, state->getGroupManager (g)->getOutputBuffer()->getNumBlocks());
    }
    return largest;
}
} // namespace LRS
