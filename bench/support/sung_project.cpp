/*
 * Builds the project in two passes: tracks are added to the one a new project already has, then a
 * single seeded generator fills them in turn, so a different notesPerTrack also changes the
 * pitches of every track after the first.
 */
#include "bench/support/sung_project.h"

#include "model/Note.h"
#include "model/TimeAxis.h"
#include "model/Track.h"

std::unique_ptr<Project> makeSungProject (int numTracks, int notesPerTrack, int seed)
{
    auto project = std::make_unique<Project>();
    for (int t = 1; t < numTracks; ++t)
        project->addTrack (std::make_unique<Track> (project.get()), -1, false);
    juce::Random random (seed);
    for (int t = 0; t < numTracks; ++t)
        for (int n = 0; n < notesPerTrack; ++n)
        {
            auto note = std::make_unique<Note>();
            note->onset = (int64_t) n * Blicks::perQuarter;
            note->duration = Blicks::perQuarter / 2;
            note->pitch = 48 + random.nextInt (24);
            note->lyrics = "la";
            project->getTrack (t)->mainGroup.insertNoteSorted (std::move (note));
        }
    return project;
}
