/*
 * Ties the arrangement's track rows and selection to one project beside a time geometry of its
 * own. setProject moves rows and selection to the new project and then announces it; from then on
 * handleMessageProject passes project events to the rows and drops removed group references from
 * the selection. The three helpers are child nodes of this model, one per kind.
 */
#include "appmodel/ArrangementViewModel.h"

#include "model/Project.h"
#include "model/Track.h"

namespace
{
// Time scales are per blick, so 20 pixels per quarter becomes 20 divided by Blicks::perQuarter.
constexpr double arrangementPxPerQuarter (double px) { return px / (double) Blicks::perQuarter; }
constexpr int arrangementDefaultSnapping = 4;
} // namespace

ArrangementViewModel::ArrangementViewModel (NestedObject* owner)
    : ResizableItemModel (ModeBRAttached),
      coordinates (std::make_unique<CoordinateSystem> (0, CoordinateState::linkEverything, arrangementPxPerQuarter (2.0),
                                                       arrangementPxPerQuarter (100.0), 50.0, 150.0))
{
    setParent (owner);
    coordinates->setParent (this);
    rows.setParent (this);
    coordinates->setTimeLimits (0.0, 100.0 * (double) Blicks::perQuarter);
    // Both starting scales lie within the bounds given at construction: 20 between 2 and 100
    // pixels per quarter, and 80 between 50 and 150.
    coordinates->setTimeScale (arrangementPxPerQuarter (20.0));
    coordinates->setValueScale (80.0);
    coordinates->setSnapping (arrangementDefaultSnapping);
}

ArrangementViewModel::~ArrangementViewModel() = default;

int32_t ArrangementViewModel::getChildKind (const NestedObject* child) const
{
    if (child == coordinates.get())
        return coordinateSystemKind;
    if (child == &rows)
        return rowsKind;
    if (child == &selection)
        return selectionKind;
    // Must stay negative: getChildIndex tells foreign children by it.
    return -1;
}

NestedObject* ArrangementViewModel::getChild (int32_t index, int32_t kind) const
{
    if (index != 0)
        return nullptr;
    switch (kind)
    {
        case coordinateSystemKind: return coordinates.get();
        case rowsKind: return &rows;
        case selectionKind: return &selection;
        default: return nullptr;
    }
}

juce::ValueTree ArrangementViewModel::saveState() const
{
    auto state = ResizableItemModel::saveState();
    state.setProperty ("snapping", coordinates->getSnapping(), nullptr);
    return state;
}

void ArrangementViewModel::restoreState (const juce::ValueTree& state)
{
    ResizableItemModel::restoreState (state);
    // A state without the property sets the grid back to the default of 4 rather than keeping the
    // current one.
    coordinates->setSnapping (state.getProperty ("snapping", arrangementDefaultSnapping));
}

void ArrangementViewModel::setProject (Project* newProject)
{
    selection.clearAll (false);
    project = newProject;
    rows.setProject (newProject);
    // Sent last, so that listeners already find the new project and its rows.
    sendEvent (std::make_unique<EventProjectChanged>());
}

void ArrangementViewModel::handleMessageProject (const ObjectPath& path, const juce::Message& message)
{
    rows.handleMessageProject (path, message);
    // The level count is checked first because an event of the project itself has an empty path,
    // with no last kind to read.
    if (path.getNumLevels() > 0 && path.getKind (-1) == Project::trackKind)
        if (auto* change = dynamic_cast<const Track::EventAddRemoveGroupReference*> (&message); change != nullptr && change->isRemoval)
            // The reference is gone: only its address is compared, and the flag tells the views
            // not to look for its block.
            selection.unselectGroup (const_cast<NoteGroupReference*> (static_cast<const NoteGroupReference*> (change->removedReference)), true);
}
