/*
 * Stacks one curve editor per group reference in the same bounds and passes each model message on
 * to the editors it concerns. The array follows the track's own numbering, 0 being the main
 * reference, so every insertion, removal and move in the track has to be repeated here in the same
 * order, or later messages reach the wrong curves. Switching tracks rebuilds the whole stack,
 * while switching groups only changes which editor is in front and enabled. Axis texts and the
 * loudness band are painted beneath the editors, straight from the panel model's current types and
 * magnification.
 */
#include "ui/trackeditor/ParameterComponent.h"

#include "model/NoteGroup.h"
#include "model/Project.h"
#include "model/Track.h"
#include "ui/toolkit/UnaliasingContext.h"

ParameterComponent::ParameterComponent (ParameterPanelModel* panel, BlickBasedEditorModel* model)
    : TrackLevelComponent (model), panelModel (panel)
{
}

std::unique_ptr<ParameterArea> ParameterComponent::makeArea (NoteGroupReference* reference)
{
    return std::make_unique<ParameterArea> (panelModel, editorModel, reference);
}

// Drops the old track's areas before anything else, so a null track leaves the lane empty. New
// areas know neither their bounds nor the panel's types, which is why both are pushed to them at
// the end.
void ParameterComponent::trackSwitched (Track* track)
{
    areas.clear (true);
    if (track == nullptr)
        return;
    // The count leaves out the main reference, hence the <=: a track with 3 group references gets
    // 4 areas, at indices 0 to 3.
    for (int i = 0; i <= track->getNumGroupReferences(); ++i)
        addAndMakeVisible (areas.add (makeArea (track->getGroupReference (i))));
    resized();
    setEditParameter (panelModel->getEditType());
    setDisplayParameter (panelModel->getViewType());
}

void ParameterComponent::groupSwitched (int groupIndex)
{
    // Read before the loop, because disabling the area that holds the keyboard focus can make it
    // lose the focus. The area brought to the front takes the focus only if the lane had it.
    const auto hadFocus = hasKeyboardFocus (true);
    for (int i = 0; i < areas.size(); ++i)
    {
        auto* area = areas[i];
        if (i == groupIndex)
        {
            area->toFront (hadFocus);
            area->setEnabled (true);
        }
        else
        {
            area->setEnabled (false);
        }
    }
    repaint();
}

// Returns true once a message is dealt with. Selection messages are passed to the areas but still
// return false, so the caller sees them as unhandled.
bool ParameterComponent::handleMessage (const ObjectPath& path, const juce::Message& event)
{
    if (TrackLevelComponent::handleMessage (path, event))
        return true;
    if (editorModel->getCurrentTrack() == nullptr || path.getNumLevels() == 0)
        return false;

    const auto kind = path.getKind (-1);
    if (kind == BlickBasedEditorModel::coordinateSystemKind && dynamic_cast<const CoordinateSystem::EventUpdate*> (&event) != nullptr)
    {
        for (auto* area : areas)
            area->handleCoordinateUpdate (event);
        repaint();
        return true;
    }
    if (kind == BlickBasedEditorModel::selectionKind)
    {
        // Clearing concerns every area, whereas a new point selection goes to the current
        // reference's area alone. An index outside the array yields null from OwnedArray, which
        // the test below catches.
        if (dynamic_cast<const TrackInnerSelectionState::EventClearParameters*> (&event) != nullptr)
            for (auto* area : areas)
                area->handleSelectionMessage (event);
        if (dynamic_cast<const TrackInnerSelectionState::EventParameterSelection*> (&event) != nullptr)
            if (auto* reference = editorModel->getSelection().getCurrentReference())
                if (auto* area = areas[reference->getIndexInParent()])
                    area->handleSelectionMessage (event);
    }
    return false;
}

void ParameterComponent::editViewTypeChanged()
{
    setEditParameter (panelModel->getEditType());
    setDisplayParameter (panelModel->getViewType());
}

void ParameterComponent::magnificationChanged()
{
    for (auto* area : areas)
        area->magnificationChanged();
    repaint();
}

void ParameterComponent::editingModeChanged()
{
    for (auto* area : areas)
        area->editingModeChanged();
    repaint();
}

void ParameterComponent::handleTrackMessage (const ObjectPath& path, const juce::Message& event)
{
    auto* track = editorModel->getCurrentTrack();
    if (track == nullptr)
        return;

    // A move reorders the array only; bounds and stacking of the components stay as they are. The
    // target is clamped to the last slot, so with 4 areas a new index of 6 becomes 3.
    if (const auto* move = dynamic_cast<const Track::EventGroupReferenceIndexChange*> (&event))
    {
        if (move->oldIndex != move->newIndex && move->oldIndex >= 0 && move->oldIndex < areas.size())
            areas.move (move->oldIndex, std::min (move->newIndex, areas.size() - 1));
        return;
    }
    if (const auto* change = dynamic_cast<const Track::EventAddRemoveGroupReference*> (&event))
    {
        if (change->isRemoval)
        {
            // OwnedArray deletes the removed area, and a JUCE component detaches itself from its
            // parent when destroyed.
            if (change->index >= 0 && change->index < areas.size())
                areas.remove (change->index);
        }
        else if (auto* reference = track->getGroupReference (change->index))
        {
            // The array takes over ownership through release(). The area then needs the panel's
            // types and its bounds, as trackSwitched does for a full rebuild.
            auto* area = areas.insert (std::min (change->index, areas.size()), makeArea (reference).release());
            area->setEditParameter (panelModel->getEditType());
            area->setDisplayParameter (panelModel->getViewType());
            addAndMakeVisible (area);
            resized();
            repaint();
        }
        // A newly added child lies on top of its siblings, so the current group's area is brought
        // back to the front and the others are disabled.
        groupSwitched (editorModel->getCurrentGroupIndex());
        return;
    }

    if (path.getNumLevels() == 0)
        return;
    auto below = path;
    below.descend (1);
    switch (path.getKind (-1))
    {
        case Track::mainGroupKind:
            if (auto* area = areas[0])
                area->handleGroupMessage (below, event);
            break;
        case Track::mainRefKind:
            if (auto* area = areas[0])
                area->handleReferenceMessage (below, event);
            break;
        // The path numbers group references without the main one, so its index is one short of the
        // array's: path index 0 belongs to areas[1].
        case Track::groupReferenceKind:
            if (auto* area = areas[path.getIndex (-1) + 1])
                area->handleReferenceMessage (below, event);
            break;
        default:
            break;
    }
}

void ParameterComponent::handleLibraryGroupMessage (const ObjectPath& path, const juce::Message& event)
{
    // With no track, or a track whose parent is not a project, there is nowhere to look up the
    // group and the message is ignored.
    auto* track = editorModel->getCurrentTrack();
    auto* project = track != nullptr ? dynamic_cast<Project*> (track->getParent()) : nullptr;
    if (project == nullptr || path.getNumLevels() == 0)
        return;
    const auto* group = project->getNoteGroup (path.getIndex (-1));
    if (group == nullptr)
        return;
    auto below = path;
    below.descend (1);
    // Several references can share one library group, so the loop does not stop at the first
    // match: if references 2 and 5 target it, both areas are told. It starts at 1 because the main
    // group's messages arrive through handleTrackMessage.
    for (int j = 1; j <= track->getNumGroupReferences(); ++j)
        if (track->getGroupReference (j)->getTarget() == group)
            if (auto* area = areas[j])
                area->handleGroupMessage (below, event);
}

void ParameterComponent::setEditParameter (const ParameterType& type)
{
    for (auto* area : areas)
        area->setEditParameter (type);
}

void ParameterComponent::setDisplayParameter (const ParameterType& type)
{
    for (auto* area : areas)
        area->setDisplayParameter (type);
}

std::pair<juce::String, juce::String> ParameterComponent::getAxisLabels (const ParameterType& type) const
{
    if (type.index == ParameterType::rapIntonation)
        return {};
    const auto m = panelModel->magnification;
    const auto& table = ParameterTypeInfo::getTable();
    // A type outside the table borrows the labels and limits of entry 0, and its range then
    // ignores the magnification.
    const auto inTable = type.index >= 0 && type.index < (int) table.size();
    const auto& info = table[inTable ? (size_t) type.index : 0];

    auto [lo, hi] = AutomationArea::visibleValueRange (type, m);
    if (! inTable)
        std::tie (lo, hi) = std::pair ((double) info.minimum, (double) info.maximum);
    hi = std::max (hi, lo);

    const auto text = [] (const juce::String& label) { return label == "x" ? label : juce::translate (label); };
    const auto top = text (info.upperLabel), bottom = text (info.lowerLabel);
    if (type.index == ParameterType::voicing)
        return { top, bottom };

    // A range reaching below zero gets a plus sign on its upper number, to set it off from the
    // negative lower one.
    const auto topNumber = (lo < 0 ? "+" : "") + juce::String (hi);
    const auto bottomNumber = juce::String (lo);
    // At 4x the lower loudness number is replaced by a fixed text; paint shades the bottom of the
    // lane under the same condition.
    if (type.index == ParameterType::loudness && m == 4)
        return { topNumber + " " + top, juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e")) };
    if (info.labelsAreUnits)
        return { topNumber + " " + top, bottomNumber + " " + bottom };
    return { topNumber + " (" + top + ")", bottomNumber + " (" + bottom + ")" };
}

void ParameterComponent::paint (juce::Graphics& g)
{
    const UnaliasingContext context (*this);
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (findColour (0x0FF08001));
    g.fillRect (context.snapRectangle (bounds, false));

    const auto w = getWidth(), h = getHeight();
    const auto editType = panelModel->getEditType();
    const auto loudBand = editType.index == ParameterType::loudness && panelModel->magnification == 4;
    juce::Rectangle<float> band;
    if (loudBand)
    {
        // The band is the lowest fifth: in a lane 200 high it covers 160 to 200, and the "-36 dB"
        // text sits directly above it, from 140 to 160.
        const auto bandHeight = std::min ((float) h, 0.2f * (float) h);
        band = context.snapRectangle ({ 0.0f, (float) h - bandHeight, (float) w, bandHeight }, false);
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        g.fillRect (band);
    }

    g.setColour (findColour (0x0FF08002));
    const juce::Font font (16.0f);
    g.setFont (font);
    const auto [aTop, aBottom] = getAxisLabels (editType);
    const auto [bTop, bBottom] = getAxisLabels (panelModel->getViewType());
    // Both sides keep a margin of 8. A 50 wide text in a lane 300 wide gets a left box from 8 to
    // 58 and a right box from 242 to 292; in a narrow lane the boxes shrink, to 0 at the least.
    const auto left = std::max (std::min (std::max (font.getStringWidth (aTop), font.getStringWidth (aBottom)) + 8, w) - 8, 0);
    const auto right = std::min (std::max (font.getStringWidth (bTop), font.getStringWidth (bBottom)) + 8, w);
    const auto rightText = std::max (right - 8, 0);
    // Capping the row at the lane's height keeps the bottom texts from starting above the lane
    // when it is lower than 20.
    const auto rowHeight = std::min (h, 20);
    g.drawText (aTop, 8, 0, left, 20, juce::Justification::centredLeft, false);
    g.drawText (aBottom, 8, h - rowHeight, left, rowHeight, juce::Justification::centredLeft, false);
    g.drawText (bTop, w - right, 0, rightText, 20, juce::Justification::centredRight, false);
    g.drawText (bBottom, w - right, h - rowHeight, rightText, rowHeight, juce::Justification::centredRight, false);
    if (loudBand)
        g.drawText ("-36 dB", 8, (int) band.getY() - 20, left, 20, juce::Justification::centredLeft, false);
}

void ParameterComponent::resized()
{
    for (auto* area : areas)
        area->setBounds (getLocalBounds());
}
