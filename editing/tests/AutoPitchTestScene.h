// A project for the automatic pitch tests: the first track's main group holds notes placed by
// quarters, the track editor's selection shows its main reference, and a generator runs the
// fake pitch network. Message thread.
#pragma once

#include "editing/AutoPitchGenerator.h"
#include "editing/TrackInnerSelectionState.h"
#include "editing/tests/FakePitchNetwork.h"
#include "editing/tests/TestTimes.h"
#include "model/tests/ProjectTestSupport.h"

namespace editing_test
{
struct AutoPitchScene
{
    AutoPitchScene() { selection.setCurrentReference (&track().mainRef); }

    Project& project() { return document.project; }
    Track& track() { return *project().getTrack (0); }
    NoteGroup& group() { return track().mainGroup; }

    // A note [onset, onset + length) in quarters, pitch 60 + index, phonemes "a".
    Note& addNote (double onset, double length, juce::String lyric = "a")
    {
        auto note = project_test::makeNote ((int64_t) (onset * (double) quarter), (int64_t) (length * (double) quarter), lyric);
        note->phonemes = "a";
        note->pitch = 60 + group().getNumNotes();
        return *group().getNote (group().addNote (std::move (note), -1, false));
    }

    void select (std::initializer_list<int> indices)
    {
        for (auto i : indices)
            selection.selectNote (group().getNote (i));
    }

    std::shared_ptr<AutoPitchGenerator> makeGenerator (AutoPitchGenerator::Services services = {})
    {
        return AutoPitchGenerator::create (makeFakePitchModel (log), services, { "english" });
    }

    project_test::UndoableProject document;
    TrackInnerSelectionState selection;
    std::shared_ptr<PitchNetworkLog> log = std::make_shared<PitchNetworkLog>();
};
} // namespace editing_test
