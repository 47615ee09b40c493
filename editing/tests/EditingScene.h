// A project with an undo history whose first track's main group holds a few notes, and the
// track editor's selection state showing that group. The state sits in a document of its own so
// that its events reach listeners.
#pragma once

#include "editing/TrackInnerSelectionState.h"
#include "editing/tests/TestTimes.h"
#include "formats/QLPProjectFormat.h"
#include "model/tests/ProjectTestSupport.h"

namespace editing_test
{
struct NoteSpec
{
    int64_t onset, duration;
    juce::String lyric = {};
    int32_t pitch = 60;
};

struct EditingScene
{
    explicit EditingScene (const std::vector<NoteSpec>& notes = {})
    {
        for (const auto& spec : notes)
        {
            auto made = project_test::makeNote (spec.onset, spec.duration, spec.lyric);
            made->pitch = spec.pitch;
            mainGroup().addNote (std::move (made), -1, false);
        }
        state().setCurrentReference (&track().mainRef);
    }

    Project& project() { return document.project; }
    Track& track() { return *project().getTrack (0); }
    NoteGroup& mainGroup() { return track().mainGroup; }
    Note* note (int index) { return mainGroup().getNote (index); }
    TrackInnerSelectionState& state() { return holder.child; }

    void selectNotes (std::initializer_list<int> indices)
    {
        for (const auto i : indices)
            state().selectNote (note (i));
    }

    std::vector<std::pair<int64_t, int64_t>> times() { return note_group_test::timesOf (mainGroup()); }
    juce::StringArray lyrics()
    {
        juce::StringArray result;
        for (int i = 0; i < mainGroup().getNumNotes(); ++i)
            result.add (note (i)->lyrics);
        return result;
    }

    // The whole document as its file would hold it.
    juce::String saved() const { return QLPProjectFormat().writeProjectToString (document.project); }

    project_test::UndoableProject document;
    test_document::Holder<TrackInnerSelectionState> holder;
};
} // namespace editing_test
