#include "appmodel/InstrumentalTracks.h"

#include "model/Project.h"
#include "model/Track.h"

void InstrumentalTracks::append (Project& project, const juce::File& audio)
{
    project.newUndoRecord();
    auto track = std::make_unique<Track> (&project);
    track->mainRef.isInstrumental = true;
    if (auto* added = project.getTrack (project.addTrack (std::move (track), -1, true)))
        added->mainRef.setAudio (audio, true);
}
