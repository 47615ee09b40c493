// Undoable actions of the time axis; each finds the axis again by its path.
#pragma once

#include "model/TimeAxis.h"

// Tempo marks and measure marks get parallel actions because the first are placed by blick and the
// second by measure number.
class TimeAxis::ActionAddRemoveTempoMark final : public AddRemoveActionBase
{
public:
    ActionAddRemoveTempoMark (const TimeAxis& axis, int32_t i, bool removal, const TempoMark& m)
        : AddRemoveActionBase (axis, i, removal), mark (m) {}

    bool doAdd() override;
    bool doRemove() override;

private:
    // A full copy, so the action does not depend on the axis's vector, whose elements move as
    // marks come and go. Its positionSeconds is only the value at copying time and goes stale once
    // an earlier tempo changes.
    TempoMark mark;
};

class TimeAxis::ActionAddRemoveMeasureMark final : public AddRemoveActionBase
{
public:
    ActionAddRemoveMeasureMark (const TimeAxis& axis, int32_t i, bool removal, const MeasureMark& m)
        : AddRemoveActionBase (axis, i, removal), mark (m) {}

    bool doAdd() override;
    bool doRemove() override;

private:
    MeasureMark mark;
};

class TimeAxis::ActionEditTempoMark final : public NestedObject::ActionBase
{
public:
    ActionEditTempoMark (const TimeAxis& axis, const TempoMark& b, const TempoMark& a) : ActionBase (axis), before (b), after (a) {}

    // Undo and redo run the same apply and differ only in the stored mark, so both must be
    // complete marks, not differences.
    bool undo() override { return apply (before); }
    bool redo() override { return apply (after); }

private:
    bool apply (const TempoMark& mark) const;
    TempoMark before, after;
};

class TimeAxis::ActionEditMeasureMark final : public NestedObject::ActionBase
{
public:
    ActionEditMeasureMark (const TimeAxis& axis, const MeasureMark& b, const MeasureMark& a) : ActionBase (axis), before (b), after (a) {}

    bool undo() override { return apply (before); }
    bool redo() override { return apply (after); }

private:
    bool apply (const MeasureMark& mark) const;
    MeasureMark before, after;
};
