// Helpers for tests of projects, tracks and group references: a project with an undo history,
// and notes and references placed by time.
#pragma once

#include "model/Project.h"
#include "model/ProjectBounds.h"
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

// Brings projects to a count of notes in all near the bound of a project in well under a second:
// every group it adds is a copy of one of five groups it makes once (of 1, 10, 100, 1,000 and
// 10,000 notes), and shares that group's notes until it is edited, as copies of a project do.
class NoteSupply
{
public:
    enum class Into
    {
        library,
        tracks // the own groups of new tracks
    };

    NoteSupply()
    {
        for (int64_t size = 1; size <= maximumSize; size *= 10)
        {
            groups.push_back (std::make_unique<NoteGroup> ("notes"));
            for (int64_t i = 0; i < size; ++i)
                groups.back()->insertNoteSorted (makeNote (i * Blicks::perQuarter, Blicks::perQuarter));
        }
    }

    // Adds groups until the project holds `total` notes in all.
    void fillUpTo (Project& project, int64_t total, Into into = Into::library) const
    {
        auto missing = total - ProjectBounds::countNotes (project);
        for (auto power = (int) groups.size() - 1; power >= 0; --power)
            for (const auto size = groups[(size_t) power]->getNumNotes(); missing >= size; missing -= size)
                add (project, *groups[(size_t) power], into);
    }

private:
    static constexpr int64_t maximumSize = 10000;
    std::vector<std::unique_ptr<NoteGroup>> groups; // of 10^i notes

    static void add (Project& project, const NoteGroup& group, Into into)
    {
        if (into == Into::library)
        {
            project.addNoteGroup (std::make_unique<NoteGroup> (group), -1, false);
            return;
        }
        auto track = std::make_unique<Track>();
        track->mainGroup = group;
        project.addTrack (std::move (track), -1, false);
    }
};
} // namespace project_test
