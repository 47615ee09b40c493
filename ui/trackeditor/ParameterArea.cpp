/*
 * Stacks one area per automation curve of a note group, plus one for rap intonation, all of the
 * same size. The edited parameter's area is enabled and in front, the displayed one is visible
 * behind it, and the rest are hidden; updateVisibility works this out again whenever a type or the
 * set of curves changes. Messages about the group, selection and coordinates are passed on to the
 * areas concerned. If the edited parameter has no curve yet, the curve areas give way to a prompt,
 * and a click on it creates the curve.
 */
#include "ui/trackeditor/ParameterArea.h"

#include "model/NoteGroupNotesChanged.h"

ParameterArea::ParameterArea (ParameterPanelModel* panel, BlickBasedEditorModel* model, NoteGroupReference* ref)
    : panelModel (panel), editorModel (model), coordinateSystem (model->getCoordinateSystem()), reference (ref), rapIntonationArea (panel, model, ref)
{
    if (auto* group = reference->getTarget())
    {
        // Areas are added in the order of the kinds, because findAutomationArea and
        // handleGroupMessage use the kind's number as the position in this array.
        for (int k = 0; k < ParameterType::numBaseKinds; ++k)
            if (auto* curve = group->getParameter ({ k, {} }))
                addAndMakeVisible (parameterAreas.add (makeArea (curve)));
        // Kept in the group's own order, since later messages name a vocal mode by its index.
        for (int i = 0; i < group->getNumVocalModes(); ++i)
            addAndMakeVisible (vocalModeAreas.add (makeArea (group->getVocalModeAt (i))));
    }
    addAndMakeVisible (rapIntonationArea);
    setWantsKeyboardFocus (true);
    // Every area was made visible when it was added, so this hides those that are neither edited
    // nor displayed.
    updateVisibility();
}

std::unique_ptr<AutomationArea> ParameterArea::makeArea (Automation* curve)
{
    return std::make_unique<AutomationArea> (panelModel, editorModel, curve, reference, this);
}

void ParameterArea::setEditParameter (const ParameterType& type)
{
    editType = type;
    updateVisibility();
    repaint();
}

void ParameterArea::setDisplayParameter (const ParameterType& type)
{
    displayType = type;
    updateVisibility();
    repaint();
}

// Rap intonation has an area of its own and needs no curve in the group, so it never counts as
// missing. Without a target group any other type does.
bool ParameterArea::isEditParameterMissing() const
{
    const auto* group = reference->getTarget();
    return editType.index != ParameterType::rapIntonation && (group == nullptr || group->getParameter (editType) == nullptr);
}

// Vocal modes are matched by name, as their positions shift when one is added or removed. Other
// types use their index as the position; JUCE's array gives null for one out of range, which is
// what rap intonation must rely on if it has no slot.
AutomationArea* ParameterArea::findAutomationArea (const ParameterType& type) const
{
    if (type.index == ParameterType::vocalMode)
    {
        for (auto* area : vocalModeAreas)
            if (area->getAutomation()->getType().name == type.name)
                return area;
        return nullptr;
    }
    return parameterAreas[type.index];
}

void ParameterArea::updateVisibility()
{
    const auto missing = isEditParameterMissing();
    // Read before any area is hidden, because hiding a component that has the focus takes the
    // focus away. The area brought to the front then receives it.
    const auto hadFocus = hasKeyboardFocus (true);
    forEachCurveArea ([&] (AutomationArea& area) {
        const auto& type = area.getAutomation()->getType();
        const auto isEdit = type == editType;
        area.setEnabled (isEdit);
        // A missing edit parameter hides the displayed curve too, leaving the space to the prompt
        // that paint draws.
        area.setVisible (! missing && (isEdit || type == displayType));
        if (isEdit)
            area.toFront (hadFocus);
    });
    const ParameterType rap { ParameterType::rapIntonation, {} };
    rapIntonationArea.setEnabled (editType == rap);
    rapIntonationArea.setVisible (editType == rap || displayType == rap);
    if (editType == rap)
        rapIntonationArea.toFront (hadFocus);
}

void ParameterArea::handleGroupMessage (const ObjectPath& path, const juce::Message& event)
{
    // A path without levels means an event of the group itself; a longer one ends in the kind and
    // index of the curve that changed.
    if (path.getNumLevels() == 0)
    {
        if (const auto* notes = dynamic_cast<const NoteGroup::EventNotesChanged*> (&event))
            rapIntonationArea.handleNotesChanged (*notes);
        else if (const auto* change = dynamic_cast<const NoteGroup::EventAddRemoveVocalMode*> (&event))
        {
            // The array must follow the group's order at each change, or later messages would
            // reach the wrong curve's area. Removing an entry deletes the area, which also takes
            // it off the screen.
            if (change->kind == NoteGroup::removed)
            {
                if (change->index >= 0 && change->index < vocalModeAreas.size())
                    vocalModeAreas.remove (change->index);
            }
            else if (auto* curve = reference->getTarget()->getVocalModeAt (change->index))
            {
                // The index is capped at the array's size, so 5 with two areas present appends at
                // 2. The array takes over the released pointer.
                auto* area = vocalModeAreas.insert (std::min (change->index, vocalModeAreas.size()), makeArea (curve).release());
                addAndMakeVisible (area);
                // The new area has no bounds yet, and adding a child does not by itself trigger a
                // resize here.
                resized();
            }
            updateVisibility();
        }
        return;
    }

    const auto index = path.getIndex (-1);
    switch (path.getKind (-1))
    {
        case NoteGroup::parameterKind:
            if (auto* area = parameterAreas[index])
                area->handleDataModified (event);
            break;
        case NoteGroup::vocalModeKind:
            if (auto* area = vocalModeAreas[index])
                area->handleDataModified (event);
            break;
        default:
            break;
    }
}

void ParameterArea::handleReferenceMessage (const ObjectPath&, const juce::Message& event)
{
    // Only a moved reference matters here; other events of the reference leave the curves as
    // drawn.
    if (dynamic_cast<const NoteGroupReference::EventReposition*> (&event) == nullptr)
        return;
    forEachCurveArea ([] (AutomationArea& area) { area.repaint(); });
    repaint();
}

void ParameterArea::handleSelectionMessage (const juce::Message& event)
{
    if (const auto* selection = dynamic_cast<const TrackInnerSelectionState::EventParameterSelection*> (&event))
    {
        // Only the area of the type named in the event repaints, and a type without an area is
        // skipped.
        if (auto* area = findAutomationArea (selection->type))
            area->repaintSelection();
    }
    else if (dynamic_cast<const TrackInnerSelectionState::EventClearParameters*> (&event) != nullptr)
    {
        for (auto* area : parameterAreas)
            area->repaintSelection();
    }
}

void ParameterArea::handleCoordinateUpdate (const juce::Message& event)
{
    forEachCurveArea ([&] (AutomationArea& area) { area.handleCoordinateUpdate (event); });
    rapIntonationArea.handleCoordinateUpdate (event);
}

void ParameterArea::magnificationChanged()
{
    forEachCurveArea ([] (AutomationArea& area) { area.updateValueRange(); });
}

void ParameterArea::editingModeChanged()
{
    forEachCurveArea ([] (AutomationArea& area) { area.updateEditingMode(); });
}

// Acts only while the prompt is showing, under the same two conditions as paint. The undo record
// comes before the new curve, so one undo takes the curve away again.
void ParameterArea::mouseDown (const juce::MouseEvent&)
{
    if (! isEnabled() || ! isEditParameterMissing())
        return;
    auto* group = reference->getTarget();
    if (group == nullptr)
        return;
    group->newUndoRecord();
    group->addVocalMode (std::make_unique<Automation> (editType, group), -1, true);
    // The edited type now has a curve to be found, so its area can replace the prompt.
    updateVisibility();
}

void ParameterArea::paint (juce::Graphics& g)
{
    if (! isEditParameterMissing() || ! isEnabled())
        return;
    g.setColour (getLookAndFeel().findColour (juce::Label::textColourId));
    g.setFont (16.0f);
    const auto w = getWidth(), h = getHeight();
    // Each line of text gets half the height, the upper one aligned to its bottom and the lower
    // one to its top, so they meet in the middle. At height 101 the boxes cover 0 to 50 and 51 to
    // 101.
    const auto boxHeight = std::min (h / 2, h);
    g.drawText (juce::translate ("\"_\" has not been set up for parameter editing.").replace ("_", editType.name),
                juce::Rectangle<int> (0, 0, w, boxHeight), juce::Justification::centredBottom, true);
    g.drawText (juce::translate ("Click to begin editing this vocal mode."), juce::Rectangle<int> (0, h - boxHeight, w, boxHeight),
                juce::Justification::centredTop, true);
}

// Other keys return false, so JUCE offers them to the parent components. The undo record is opened
// before the deletion, so the deletion can be undone by itself.
bool ParameterArea::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::deleteKey)
        return false;
    reference->newUndoRecord();
    editorModel->getSelection().deleteSelection();
    return true;
}

// All areas fill the whole component and lie on top of each other, so their order and visibility
// decide which one is seen and receives the mouse.
void ParameterArea::resized()
{
    forEachCurveArea ([this] (AutomationArea& area) { area.setBounds (getLocalBounds()); });
    rapIntonationArea.setBounds (getLocalBounds());
}
