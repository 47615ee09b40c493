// The benchmarks' project of many tracks, each one's own group a line of "la" notes a quarter
// apart and an eighth long at random pitches from C3 to B4: no voice is installed, so the
// default tone sings it.
#pragma once

#include "model/Project.h"
#include "model/Track.h"

#include <memory>

namespace bench_support
{
inline std::unique_ptr<Project> makeNoteLinesProject (int tracks, int notesPerTrack, juce::int64 seed)
{
    auto project = std::make_unique<Project>();
    for (int t = 1; t < tracks; ++t)
        project->addTrack (std::make_unique<Track> (project.get()), -1, false);
    juce::Random random (seed);
    for (int t = 0; t < tracks; ++t)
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
} // namespace bench_support
