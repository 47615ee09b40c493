/*
 * Adds a track for an audio file once the project's bound on tracks allows one more.
 */
#include "appmodel/InstrumentalTracks.h"

#include "model/Project.h"
#include "model/ProjectBounds.h"
#include "model/Track.h"

juce::String InstrumentalTracks::append (Project& project, const juce::File& audio)
{
    // Checked first, so a refusal returns before an undo record is opened or a track is made.
    if (auto crossed = ProjectBounds::findExcessOfTracks (project, 1, 0); crossed.isNotEmpty())
        return crossed;
    project.newUndoRecord();
    auto track = std::make_unique<Track> (&project);
    track->mainRef.isInstrumental = true;
    if (auto* added = project.getTrack (project.addTrack (std::move (track), -1, true)))
        added->mainRef.setAudio (audio, true);
    return {};
}
