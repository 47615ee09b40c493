// What a project may hold: far beyond real work, and what keeps a file from taking gigabytes (a
// note takes about a kilobyte in the document, a track several). The project reader counts
// against them while it reads; importers, pastes, scripts and every writer hold the same bounds,
// so that whatever the studio makes or writes it opens again. Message thread.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

class NoteGroup;
class Project;

namespace ProjectBounds
{
constexpr int maximumTracks = 1000;
constexpr int maximumLibraryGroups = 10000;
constexpr int maximumNotesPerGroup = 100000;
constexpr int maximumNotes = 500000;

// The sentences naming each bound and its number, as a project beyond it is refused ("exceeds"),
// or as an addition that would cross it is ("would exceed").
enum class Tense
{
    holds,
    wouldHold
};
juce::String tooManyTracks (Tense tense = Tense::holds);
juce::String tooManyLibraryGroups (Tense tense = Tense::holds);
juce::String tooManyNotesInAGroup (Tense tense = Tense::holds);
juce::String tooManyNotes (Tense tense = Tense::holds);

// Notes of the library groups and of the tracks' main groups: the groups a project owns.
int64_t countNotes (const Project& project);

// The sentence of the first bound the project is beyond; empty within them all.
juce::String findExcess (const Project& project);

// The same for a project counted from elsewhere (a file being read or written): its tracks, the
// notes of its fullest group and all its notes, checked in that order.
juce::String findExcessOfCounts (int64_t tracks, int64_t notesOfFullestGroup, int64_t notes, Tense tense = Tense::holds);

// What an operation is about to add to a project.
struct Addition
{
    int64_t tracks = 0;
    int64_t libraryGroups = 0;
    int64_t notes = 0; // in all, those into `group` among them
    const NoteGroup* group = nullptr; // the group receiving notes, or null
    int64_t notesIntoGroup = 0;
};

// The sentence of the bound the addition would cross; empty when it fits. `project` may be null
// (a group or track no project holds yet): then only the bound of one group counts.
juce::String findExcessOfAddition (const Project* project, const Addition& addition);
// The same for notes about to join one group, wherever that group is held.
juce::String findExcessOfNotesInto (const NoteGroup& group, int64_t notes);
// The same for tracks about to join the project with the notes of their main groups, or for
// library groups with their notes.
juce::String findExcessOfTracks (const Project& project, int64_t tracks, int64_t notes);
juce::String findExcessOfLibraryGroups (const Project& project, int64_t groups, int64_t notes);

// The project that owns the group (through the library or a track), or null for a detached one.
const Project* findProjectOf (const NoteGroup& group);
} // namespace ProjectBounds
