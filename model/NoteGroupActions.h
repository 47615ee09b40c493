// Undoable actions of a note group; each finds the group again by its path.
#pragma once

#include "model/NoteGroup.h"

class NoteGroup::ActionAttributeChange final : public NestedObject::ActionBase
{
public:
    ActionAttributeChange (const NoteGroup& group, juce::String before, juce::String after)
        : ActionBase (group), oldName (std::move (before)), newName (std::move (after)) {}

    bool undo() override { return apply (oldName); }
    bool redo() override { return apply (newName); }

private:
    bool apply (const juce::String& n) const;
    juce::String oldName, newName;
};

class NoteGroup::ActionAddRemoveNote final : public AddRemoveActionBase
{
public:
    ActionAddRemoveNote (const NoteGroup& group, int32_t i, bool removal, const Note& n) : AddRemoveActionBase (group, i, removal), note (n) {}

    bool doAdd() override;
    bool doRemove() override;

private:
    Note note;
};

class NoteGroup::ActionAddRemoveVocalMode final : public AddRemoveActionBase
{
public:
    ActionAddRemoveVocalMode (const NoteGroup& group, int32_t i, bool removal, const Automation& c) : AddRemoveActionBase (group, i, removal), curve (c) {}

    bool doAdd() override;
    bool doRemove() override;

private:
    Automation curve;
};

// One finished note edit: the note before and after, and where it stood before and after the
// re-sorting. Undo and redo replay the edit through the group's own bracket. The states are the
// edit's own snapshot and the copy published to readers, kept rather than copied again.
class NoteGroup::ActionEditingFinalize final : public NestedObject::ActionBase
{
public:
    ActionEditingFinalize (const NoteGroup& group, int32_t oldI, int32_t newI, std::shared_ptr<const Note> b, std::shared_ptr<const Note> a)
        : ActionBase (group), oldIndex (oldI), newIndex (newI), before (std::move (b)), after (std::move (a)) {}

    bool undo() override { return replay (newIndex, *before, oldIndex); }
    bool redo() override { return replay (oldIndex, *after, newIndex); }
    bool isNoOp() const override;

private:
    bool replay (int32_t from, const Note& state, int32_t to) const;

    int32_t oldIndex, newIndex;
    std::shared_ptr<const Note> before, after;
};
