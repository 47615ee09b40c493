// Undoable actions of a project; each finds the project again by its path.
#pragma once

#include "model/Project.h"

class Project::ActionAddRemoveTrack final : public AddRemoveActionBase
{
public:
    // The id is read from t itself, not from the member copied out of it, whose main group already
    // carries another one.
    ActionAddRemoveTrack (const Project& project, int32_t i, bool removal, const Track& t)
        : AddRemoveActionBase (project, i, removal), track (t), mainGroupUuid (t.mainGroup.getUuid()) {}

    bool doAdd() override;
    bool doRemove() override;

private:
    Track track;
    juce::String mainGroupUuid; // a copy of a group gets an identity of its own
};

class Project::ActionAddRemoveNoteGroup final : public AddRemoveActionBase
{
public:
    ActionAddRemoveNoteGroup (const Project& project, int32_t i, bool removal, const NoteGroup& g)
        : AddRemoveActionBase (project, i, removal), group (g), uuid (g.getUuid()) {}

    bool doAdd() override;
    bool doRemove() override;

private:
    // Held by value, so the action keeps the group's content even when the project no longer owns
    // that group.
    NoteGroup group;
    juce::String uuid;
};

// One step serves both directions with its ends swapped: a move from 2 to 5 is redone as apply (2,
// 5) and undone as apply (5, 2).
class Project::ActionMoveNoteGroup final : public NestedObject::ActionBase
{
public:
    ActionMoveNoteGroup (const Project& project, int32_t f, int32_t t) : ActionBase (project), from (f), to (t) {}

    bool undo() override { return apply (to, from); }
    bool redo() override { return apply (from, to); }
    bool isNoOp() const override { return from == to; }

private:
    bool apply (int32_t a, int32_t b) const;
    int32_t from, to;
};

// Keeps the orders of all tracks, by track index, since moving one track shifts others: with 0, 1,
// 2, showing the last track first gives 1, 2, 0, and undo needs the whole former list.
class Project::ActionChangeDisplayOrder final : public NestedObject::ActionBase
{
public:
    ActionChangeDisplayOrder (const Project& project, std::vector<int32_t> b, std::vector<int32_t> a)
        : ActionBase (project), before (std::move (b)), after (std::move (a)) {}

    bool undo() override { return apply (before); }
    bool redo() override { return apply (after); }

private:
    bool apply (const std::vector<int32_t>& orders) const;
    std::vector<int32_t> before, after;
};
