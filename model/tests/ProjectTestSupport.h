// Helpers for tests of projects, tracks and group references: a project with an undo history,
// and notes and references placed by time.
#pragma once

#include "model/Project.h"
#include "model/tests/NoteGroupTestSupport.h"
#include "model/tests/TestDocument.h"

#include <memory>

namespace project_test
{
// A default project whose undoable changes go to its own undo manager.
struct UndoableProject
{
    UndoableProject() { project.setUndoManager (&undoManager); }

    juce::UndoManager undoManager { 30000, 30 };
    Project project;
};

using note_group_test::makeNote;

// A library group with one note [0, length), added to the project.
inline NoteGroup& addLibraryGroup (Project& project, const juce::String& name, int64_t length)
{
    auto group = std::make_unique<NoteGroup> (name);
    if (length > 0)
        group->addNote (makeNote (0, length), -1, false);
    return *project.getNoteGroup (project.addNoteGroup (std::move (group), -1, false));
}

inline std::unique_ptr<NoteGroupReference> placeAt (NoteGroup& group, int64_t blickOffset)
{
    auto reference = std::make_unique<NoteGroupReference> (&group, false);
    reference->blickOffset = blickOffset;
    return reference;
}
} // namespace project_test
