// Whether the open project is what its file holds, as the changed mark asks it. A save names the
// place in the undo history it was made on. One made while edits were held open (a drag, a note
// held by recording) wrote what those edits had done so far, which no place names yet: the edits
// close later with a step filed on that place, or with none when they end where they began. So
// the text it wrote is kept and compared with the project at those places when the history
// comes to them, until one holds it. Message thread only, like the history.
#pragma once

#include "model/Project.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <set>

class SavedProjectState
{
public:
    explicit SavedProjectState (juce::UndoManager& projectHistory) : history (projectHistory) {}

    // The project was just written to its file, or read from it; `editsHeld` when edits were open.
    void saved (const Project& project, bool editsHeld);
    // Nothing the history can come back to is known to be the file any more (a step failed and
    // cleared it).
    void forget();

    // Whether the project, with no edit held, equals its file. The place found to hold a save
    // made over held edits becomes the saved place, and its step is closed as a save closes its
    // own: an edit joining it would change the project without moving it off that place.
    bool holds (const Project& project) const;

    // Each comparison writes the project once, as a save does: a walk through the history
    // compares at most this many places filed on the save's.
    static constexpr int placesCompared = 3;

private:
    struct Unsettled
    {
        juce::String text, placeOfTheSave;
        std::set<juce::String> placesThatDiffer;
    };
    juce::UndoManager& history;
    mutable std::optional<juce::String> place;
    mutable std::optional<Unsettled> unsettled;
};
