// Reads one block of a whole project's rendered singing: every group of every track, one channel
// group per track. readBlock waits until the groups have rendered the block, but never holds the
// render manager's lock while it waits, so a track edit on the message thread goes on meanwhile;
// an aborted reader stops waiting at once. tryReadBlock never waits, for a thread that must not
// (one whose wait the message thread may be waiting on). Called from one reading thread at a
// time (a time slice); the flags may be set from any thread.
#pragma once

#include "render/output/OutputBuffer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class Track;

namespace LRS
{
class ProjectManager;

class ProjectOutputReader
{
public:
    struct ProjectBlock
    {
        // Track t owns channels t * C to t * C + C - 1.
        juce::AudioBuffer<float> audio;
        // One list per channel, sorted by time, then by value.
        std::vector<std::vector<OutputBuffer::PitchPoint>> pitch;
    };

    explicit ProjectOutputReader (ProjectManager& manager);

    // Null when reads were aborted, or when giveUp (asked between polls) says the block is no
    // longer wanted. A negative index gives silence at once.
    std::unique_ptr<ProjectBlock> readBlock (int index, const std::function<bool()>& giveUp = {});
    // The block when every included group has rendered it, otherwise null at once.
    std::unique_ptr<ProjectBlock> tryReadBlock (int index);
    // The largest block count of all output buffers; 0 without groups.
    int getNumBlocks() const;

    void setRecording (bool shouldRecord) noexcept { recording.store (shouldRecord); }
    bool isRecording() const noexcept { return recording.load(); }
    // Compared by address only; the track is never touched through it.
    void setRecordTrack (const Track* track) noexcept { recordTrack.store (track); }

    // Reads from now on follow the project's present list of tracks, whatever that list becomes,
    // so the block's channel count stays as it is now. Without a snapshot reads follow the list live.
    void takeTrackSnapshot();

    // Makes a read that waits for rendering give up and return null; for teardown.
    void abortReads() noexcept { aborted.store (true); }

    ProjectManager& getManager() const noexcept { return manager; }
    int getBlockSize() const noexcept { return blockSize; }
    int getSampleRate() const noexcept { return sampleRate; }
    int getChannelsPerTrack() const noexcept { return channelsPerTrack; }

    static void insertSorted (std::vector<OutputBuffer::PitchPoint>& points, const OutputBuffer::PitchPoint& point);

private:
    struct TrackBuffers
    {
        int channelGroup = 0;
        std::vector<std::shared_ptr<OutputBuffer>> buffers;
    };

    // Under the manager's lock: the buffers of every included track when all of them have
    // rendered the block, otherwise false. numTracks receives the block's track count.
    bool collectRenderedBuffers (int index, std::vector<TrackBuffers>& collected, int& numTracks) const;
    int findChannelGroup (const Track& track, int liveIndex) const;

    ProjectManager& manager;
    const int blockSize, sampleRate, channelsPerTrack;
    std::atomic<bool> recording { true };
    std::atomic<const Track*> recordTrack { nullptr };
    std::atomic<bool> aborted { false };
    std::vector<const Track*> trackSnapshot;
};
} // namespace LRS
