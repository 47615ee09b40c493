/*
 * Ties the piano roll, the shared coordinate system and the selection to a stack of parameter
 * panels, and moves the editor between tracks and group references. A switch runs in a fixed
 * order: the old selection is cleared, the new reference is stored, then events go out and a
 * status text is posted. Changes in the document arrive through handleTrackMessage and
 * handleLibraryGroupMessage, which hand note and automation changes to handleGroupMessage, so that
 * the selection lets go of what was removed. The layout leaves through saveState and returns
 * through restoreState and createItem.
 */
#include "appmodel/BlickBasedEditorModel.h"

#include "appmodel/ApplicationCommands.h"
#include "appmodel/ParameterPanelModel.h"
#include "appmodel/StatusBarMessages.h"
#include "editing/NoteSelectionSummary.h"
#include "model/CompoundChange.h"
#include "model/NoteGroupNotesChanged.h"
#include "model/Track.h"
#include "render/runtimes/DatabaseManager.h"

namespace
{
// Time is counted in blicks, so a scale given in pixels per quarter is divided by the blicks in a
// quarter: with editorPxPerQuarter (100.0), a span of Blicks::perQuarter blicks is 100 pixels
// wide.
constexpr double editorPxPerQuarter (double px) { return px / (double) Blicks::perQuarter; }

bool isKnownSnapping (int value)
{
    return CoordinateSystem::getSnappingChoiceValues().contains (value);
}
} // namespace

BlickBasedEditorModel::BlickBasedEditorModel()
    : ResizableContainerModel (Stack),
      coordinateSystem (0, CoordinateState::linkEverything, editorPxPerQuarter (10.0), editorPxPerQuarter (500.0), 10.0, 50.0)
{
    // A virtual call in a constructor reaches this class's own version, so the length starts at
    // 300 whatever a derived class may override.
    contentLength = getMinimumContentLength();
    coordinateSystem.setParent (this);
    coordinateSystem.setTimeLimits (0.0, 10.0 * (double) Blicks::perQuarter);
    // Both starting scales lie within the pairs given to the constructor: 100 between 10 and 500
    // pixels per quarter, and 24 between 10 and 50.
    coordinateSystem.setTimeScale (editorPxPerQuarter (100.0));
    coordinateSystem.setValueLimits (12.0, 112.0);
    coordinateSystem.setValueScale (24.0);
    coordinateSystem.setSnapping (defaultSnapping);
    pianoRollModel.setParent (this);
}

BlickBasedEditorModel::~BlickBasedEditorModel() = default;

// Each of the three members is the sole child of its kind, hence index 0. Index and kind together
// must lead back to the same object in getChild.
int32_t BlickBasedEditorModel::getChildIndex (const NestedObject* child) const
{
    if (child == &coordinateSystem || child == &selection || child == &pianoRollModel)
        return 0;
    return ResizableContainerModel::getChildIndex (child);
}

int32_t BlickBasedEditorModel::getChildKind (const NestedObject* child) const
{
    if (child == &coordinateSystem)
        return coordinateSystemKind;
    if (child == &selection)
        return selectionKind;
    if (child == &pianoRollModel)
        return pianoRollKind;
    return ResizableContainerModel::getChildKind (child);
}

// The inverse of getChildIndex and getChildKind: an index other than 0 gives null for the three
// own kinds. The members are mutable so that this const method can return them as non-const
// pointers.
NestedObject* BlickBasedEditorModel::getChild (int32_t index, int32_t kind) const
{
    switch (kind)
    {
        case coordinateSystemKind: return index == 0 ? &coordinateSystem : nullptr;
        case selectionKind: return index == 0 ? &selection : nullptr;
        case pianoRollKind: return index == 0 ? &pianoRollModel : nullptr;
        default: return ResizableContainerModel::getChild (index, kind);
    }
}

//==============================================================================
juce::PopupMenu BlickBasedEditorModel::getTitleMenu()
{
    juce::PopupMenu menu;
    menu.addItem (addParameterPanelItemId, "Add Parameter Panel", getNumAttachedItems() < maxParameterPanels, false);
    return menu;
}

void BlickBasedEditorModel::handleTitleMenuResult (int itemId)
{
    // The limit is tested again, since the id alone does not tell whether there is still room for
    // a panel.
    if (itemId != addParameterPanelItemId || getNumAttachedItems() >= maxParameterPanels)
        return;
    auto panel = std::make_unique<ParameterPanelModel>();
    panel->setContentLength (100, false);
    panel->setCollapsed (false, false);
    addItem (std::move (panel));
}

juce::ValueTree BlickBasedEditorModel::saveState() const
{
    auto state = ResizableContainerModel::saveState();
    state.getOrCreateChildWithName ("PianoRoll", nullptr).copyPropertiesAndChildrenFrom (pianoRollModel.saveState(), nullptr);
    state.setProperty ("snapping", coordinateSystem.getSnapping(), nullptr);
    return state;
}

void BlickBasedEditorModel::restoreState (const juce::ValueTree& state)
{
    ResizableContainerModel::restoreState (state);
    // A layout edited by hand or written by another version may name a grid the menus do not offer.
    const int snapping = state.getProperty ("snapping", defaultSnapping);
    coordinateSystem.setSnapping (isKnownSnapping (snapping) ? snapping : defaultSnapping);
}

// A PianoRoll state is loaded into the existing member and then gives null, as its type fails the
// next test: no stack item stands for the piano roll. A panel state met when three panels are
// attached gives null too.
std::unique_ptr<ResizableItemModel> BlickBasedEditorModel::createItem (const juce::ValueTree& state)
{
    if (state.hasType ("PianoRoll"))
        pianoRollModel.restoreState (state);
    if (! state.hasType ("ParameterPanel") || getNumAttachedItems() >= maxParameterPanels)
        return nullptr;

    auto panel = std::make_unique<ParameterPanelModel>();
    panel->restoreState (state);
    // Kind 2 addresses the coordinate system here, so a panel is never detached.
    if (panel->getAttachmentMode() == ModeDetached)
        panel->setAttachmentMode (ModeBRAttached, false);
    return panel;
}

//==============================================================================
void BlickBasedEditorModel::setCurrentGroup (NoteGroupReference* reference)
{
    // Stored before the selection is told, so that code called from setCurrentReference already
    // finds the new reference here.
    currentGroup = reference;
    if (selection.getCurrentReference() != reference)
        selection.setCurrentReference (reference);
}

void BlickBasedEditorModel::setCurrentTrack (Track* track, bool previousGone)
{
    // Cleared while currentTrack and currentGroup still name the old objects. Pending edits are
    // finished only if those are still in the document.
    selection.clearAll (! previousGone);
    currentTrack = track;
    setCurrentGroup (track != nullptr ? &track->mainRef : nullptr);
    sendEvent (std::make_unique<EventTrackSwitched>());
    sendEvent (std::make_unique<EventGroupSwitched>());
    coordinateSystem.notifyUpdate();
    if (track != nullptr)
        postStatus (juce::String ("Entered track \"_\".").replace ("_", track->name));
}

void BlickBasedEditorModel::switchToGroup (int index, bool previousGone)
{
    // The upper bound is inclusive because index 0 is the main reference: with 3 further
    // references, 0 to 3 are accepted and 4 is ignored.
    if (currentTrack == nullptr || ! juce::isPositiveAndNotGreaterThan (index, currentTrack->getNumGroupReferences()))
        return;

    // The old name must be read before currentGroup changes. A reference that has gone is not read
    // at all, which leaves the name empty.
    const auto previousName = previousGone || currentGroup == nullptr ? juce::String() : currentGroup->getTargetName();
    selection.clearAll (! previousGone);
    setCurrentGroup (currentTrack->getGroupReference (index));
    sendEvent (std::make_unique<EventGroupSwitched>());

    // Index 2 reports the group entered. Index 0 reports the group left when its name is known,
    // and otherwise, as after a removal, the track.
    if (index != 0)
        postStatus (juce::String ("Entered group \"_\".").replace ("_", currentGroup->getTargetName()));
    else if (previousName.isNotEmpty())
        postStatus (juce::String ("Exited from group \"_\".").replace ("_", previousName));
    else
        postStatus (juce::String ("Entered track \"_\".").replace ("_", currentTrack->name));
}

int BlickBasedEditorModel::getCurrentGroupIndex() const
{
    if (currentGroup == nullptr)
        return -1;
    auto* parent = currentGroup->getParent();
    if (parent == nullptr || parent->getChildKind (currentGroup) == Track::mainRefKind)
        return 0;
    // Child indexes count from 0 and group indexes of further references from 1: child index 2 is
    // group 3.
    return 1 + parent->getChildIndex (currentGroup);
}

void BlickBasedEditorModel::postStatus (const juce::String& text)
{
    postStatusBarMessage (getRoot(), text, 0, true);
}

juce::PopupMenu BlickBasedEditorModel::getGroupSwitchingMenu (juce::ApplicationCommandManager* commands)
{
    juce::PopupMenu menu;
    if (commands != nullptr)
    {
        menu.addCommandItem (commands, ApplicationCommands::projectPreviousGroup);
        menu.addCommandItem (commands, ApplicationCommands::projectNextGroup);
        menu.addSeparator();
        menu.addCommandItem (commands, ApplicationCommands::projectMainGroup);
    }
    if (currentTrack == nullptr)
        return menu;

    const auto current = getCurrentGroupIndex();
    for (int i = 1; i <= currentTrack->getNumGroupReferences(); ++i)
    {
        // An audio reference places no group; its file name stands in for the group's.
        const auto text = currentTrack->getGroupReference (i)->getTargetName() + " " + juce::String (i);
        // The item keeps the index, not the reference. It is checked against the track when the
        // item is chosen, and ignored if it is out of range by then.
        menu.addItem (text, true, i == current, [this, i] { switchToGroup (i, false); });
    }
    return menu;
}

bool BlickBasedEditorModel::canGenerateTakes() const
{
    if (currentGroup == nullptr || (selection.getSelectedNotes().empty() && selection.getSelectedGroupReferences().empty()))
        return false;

    const auto voice = currentGroup->getEffectiveDatabase();
    const auto model = DatabaseManager::getInstance()->findModel (voice.name, voice.version);
    if (model == nullptr)
        return false;
    // Pitch takes need a pitch model level above 0 and a rap or singing note in the summary.
    // Timbre takes need only the model's support, so selected group references alone are enough.
    if (pianoRollModel.retakeTargetPitch)
    {
        const NoteSelectionSummary summary (selection);
        return model->getPitchModelLevel() > 0 && (summary.hasRapNotes || summary.hasSingingNotes);
    }
    return model->supportsTimbreRetakes();
}

//==============================================================================
void BlickBasedEditorModel::handleTrackMessage (ObjectPath path, const juce::Message& message)
{
    if (path.getNumLevels() == 0)
    {
        const auto* change = dynamic_cast<const Track::EventAddRemoveGroupReference*> (&message);
        if (change == nullptr || ! change->isRemoval)
            return;
        // The reference is gone: it leaves the selection without its edit being touched. The
        // editor leaves it once every listener has heard of the removal and the change is whole.
        auto* removed = static_cast<NoteGroupReference*> (const_cast<void*> (change->removedReference));
        // Decides how the rest of the selection is cleared: its edits are finished only if the
        // edited reference is still there.
        const bool removedCurrent = removed == currentGroup;
        selection.unselectGroup (removed, true);
        selection.clearAll (! removedCurrent);
        if (removedCurrent)
            CompoundChange::whenWhole ([this, removed] {
                // The pointer is only compared, never followed, as the reference may no longer
                // exist. If the editor has moved on in the meantime, nothing is switched.
                if (currentGroup == removed)
                    switchToGroup (0, true);
            });
        return;
    }

    if (path.getKind (-1) != Track::mainGroupKind)
        return;
    path.descend (1);
    handleGroupMessage (std::move (path), message);
}

void BlickBasedEditorModel::handleLibraryGroupMessage (NoteGroup*, ObjectPath path, const juce::Message& message)
{
    handleGroupMessage (std::move (path), message);
}

void BlickBasedEditorModel::handleGroupMessage (ObjectPath, const juce::Message& message)
{
    if (const auto* change = dynamic_cast<const NoteGroup::EventNotesChanged*> (&message))
    {
        // Notes gone leave the selection without their edits being touched.
        PointerTable<const Note*> removed;
        // Gathering the removed notes first lets the selection drop them in one call instead of
        // one call per note.
        for (const auto& step : change->steps)
            if (step.kind == NoteGroup::EventNotesChanged::StepKind::removed)
                removed.insert (step.note);
        noteEventWork += change->steps.size();
        if (! removed.empty())
        {
            // Counted before dropNotes shrinks the selection: a change of 5 steps with a removal,
            // met by 40 selected notes, adds 45 to the work, and one without removals adds 5.
            noteEventWork += (uint64_t) selection.getNumSelectedNotes();
            selection.dropNotes (removed);
            selection.clearAll (true);
        }
    }
    // Which points changed is not examined: any modified automation data clears the whole
    // parameter selection.
    if (dynamic_cast<const Automation::EventDataModified*> (&message) != nullptr)
        selection.clearParameters (true);
}
