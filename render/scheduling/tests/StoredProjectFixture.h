// Test helper: a project whose tracks each sing one note from 0 s, under a render manager. With
// no render threads nothing renders, so tests store the blocks they need into the output buffers
// and mark them rendered themselves; with threads the default tone sings the notes while the
// test runs the message loop. Message thread.
#pragma once

#include "model/Project.h"
#include "model/Track.h"
#include "render/scheduling/ProjectManager.h"

#include <memory>

namespace ql::testing
{
struct StoredProject
{
    explicit StoredProject (int numTracks, double noteSeconds = 2.0, int blockSize = 11025, int channelsPerTrack = 2, int renderThreads = 0)
        : scheduler (renderThreads)
    {
        for (int t = 0; t < numTracks; ++t)
        {
            if (t > 0)
                project.appendTrack (std::make_unique<Track> (&project));
            auto* track = project.getTrack (t);
            track->name = "T" + juce::String (t);
            auto note = std::make_unique<Note> (&track->mainGroup);
            note->duration = project.getTimeAxis().getBlickFromSeconds (noteSeconds);
            track->mainGroup.addNote (std::move (note), -1, false);
        }
        manager = std::make_unique<LRS::ProjectManager> (&scheduler, project, LRS::OutputBuffer::Format { 0, blockSize, 44100, channelsPerTrack });
    }

    ~StoredProject() { manager.reset(); }

    LRS::GroupManager& group (int track) { return *manager->getGroupManager (track, 0); }

    void markRendered (int track, int block)
    {
        auto& g = group (track);
        const SharedSpinLock::ScopedWrite w (g.getLock());
        g.markChunkRendered (block);
    }

    void markAllRendered()
    {
        for (int t = 0; t < manager->getNumTracks(); ++t)
        {
            // The manager's first invalidation of the whole group is still pending: applied later
            // on the message loop, it would undo the marks.
            group (t).updateLength();
            for (int b = 0; b < group (t).getOutputBuffer()->getNumBlocks(); ++b)
                markRendered (t, b);
        }
    }

    // Channel 0 holds `voice`, channel 1 (when there is one) `aspiration`, all through the block.
    void storeBlock (int track, int block, float voice, float aspiration = 0.0f, juce::Array<LRS::PitchPoint> pitch = {})
    {
        auto& buffer = *group (track).getOutputBuffer();
        LRS::OutputBuffer::Block stored;
        buffer.prepareBlock (stored);
        stored.audio.clear();
        for (int i = 0; i < stored.audio.getNumSamples(); ++i)
        {
            stored.audio.setSample (0, i, voice);
            if (stored.audio.getNumChannels() > 1)
                stored.audio.setSample (1, i, aspiration);
        }
        stored.pitchPoints = std::move (pitch);
        buffer.storeBlock (block, stored);
        markRendered (track, block);
    }

    Project project;
    LRS::Scheduler scheduler;
    std::unique_ptr<LRS::ProjectManager> manager;
};
} // namespace ql::testing
