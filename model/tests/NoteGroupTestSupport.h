// Helpers for note-group tests: notes by time, and a document holding one group.
#pragma once

#include "model/NoteGroup.h"
#include "model/tests/TestDocument.h"

#include <memory>

namespace note_group_test
{
using GroupDocument = test_document::Holder<NoteGroup>;

// The note comes back without a parent; addNote or insertNoteSorted takes over ownership when the
// test moves it in.
inline std::unique_ptr<Note> makeNote (int64_t onset, int64_t duration, juce::String lyric = {})
{
    auto note = std::make_unique<Note>();
    note->onset = onset;
    note->duration = duration;
    note->lyrics = std::move (lyric);
    return note;
}

inline std::vector<std::pair<int64_t, int64_t>> timesOf (const NoteGroup& group)
{
    std::vector<std::pair<int64_t, int64_t>> times;
    for (int i = 0; i < group.getNumNotes(); ++i)
        times.emplace_back (group.getNote (i)->onset, group.getNote (i)->duration);
    return times;
}

// One finished edit that moves the note at the index by `by` blicks.
inline void shift (NoteGroup& group, int index, int64_t by)
{
    // The edit has to be open before the onset changes. Finishing it sorts the group again, so
    // `index` names this note only up to finishNoteEdit and may name another one afterwards.
    group.beginNoteEdit (index);
    group.getNote (index)->onset += by;
    group.getNote (index)->sendRepositionEvent();
    group.finishNoteEdit (index, -1, true);
}

// Plain copy of an overlap event, so that a test can compare whole lists of records with ==.
struct Overlap
{
    int32_t first, last;
    int64_t start, end;
    bool operator== (const Overlap&) const = default;
};

// Records start when the log is made, so a test makes it after its setup edits to keep them out.
inline test_document::EventLog<NoteGroup::EventOverlapStatusUpdate, Overlap> makeOverlapLog()
{
    return test_document::EventLog<NoteGroup::EventOverlapStatusUpdate, Overlap> ([] (const auto& e) {
        return Overlap { e.firstNote, e.lastNote, e.rangeStart, e.rangeEnd };
    });
}

// Each record is the old index followed by the new one.
inline test_document::EventLog<NoteGroup::EventNoteIndexChange, std::pair<int, int>> makeIndexLog()
{
    return test_document::EventLog<NoteGroup::EventNoteIndexChange, std::pair<int, int>> ([] (const auto& e) {
        return std::make_pair ((int) e.oldIndex, (int) e.newIndex);
    });
}
} // namespace note_group_test
