// Undoable actions of a curve. Consecutive point changes of one curve in one transaction merge.
#pragma once

#include "model/Automation.h"

class Automation::ActionAttributeChange final : public NestedObject::ActionBase
{
public:
    ActionAttributeChange (const Automation& curve, int before, int after) : ActionBase (curve), oldMethod (before), newMethod (after) {}

    bool undo() override { return apply (oldMethod); }
    bool redo() override { return apply (newMethod); }

private:
    bool apply (int method) const;
    int oldMethod, newMethod;
};

class Automation::ActionEditingFinalize final : public NestedObject::ActionBase
{
public:
    // Where a list names a blick twice, its first entry counts.
    ActionEditingFinalize (const Automation& curve, const PointList& after, const PointList& before);

    bool undo() override { return exchange (afterPoints, beforePoints); }
    bool redo() override { return exchange (beforePoints, afterPoints); }
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

private:
    ActionEditingFinalize (const ActionEditingFinalize& first, PointMap after, PointMap before);
    bool exchange (const PointMap& toRemove, const PointMap& toAdd) const;

    PointMap afterPoints, beforePoints;
};
