/*
 * Holds one header component per row, in row order, and places each at its row's extent less the
 * scroll offset. Row events edit the header vector in place, so header i has to go on matching row
 * i; project events are traced from the track to its row and refresh that header alone. Changes to
 * rows, width or scroll offset all end in updateLayout.
 */
#include "ui/arrangement/TrackControlArea.h"

#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/TrackContainerModel.h"
#include "model/Project.h"
#include "model/Track.h"
#include "ui/arrangement/ArrangementColourIds.h"
#include "ui/toolkit/UnaliasingContext.h"

TrackControlArea::TrackControlArea (ApplicationModel* model, TrackContainerModel& r) : application (*model), rows (r)
{
    for (int i = 0; i < rows.getNumRows(); ++i)
        headers.push_back (makeHeader (i));
}

TrackControlArea::~TrackControlArea() = default;

std::unique_ptr<TrackControl> TrackControlArea::makeHeader (int row)
{
    auto header = std::make_unique<TrackControl> (&application, rows.getRow (row));
    // A row added during playback gets the current state here, since setPlaybackActive reaches
    // only the headers that exist when it is called.
    header->setPulsing (playbackActive);
    addAndMakeVisible (*header);
    return header;
}

TrackControl* TrackControlArea::getHeader (int index) const
{
    return juce::isPositiveAndBelow (index, (int) headers.size()) ? headers[(size_t) index].get() : nullptr;
}

void TrackControlArea::handleMessageProject (ObjectPath path, const juce::Message& message)
{
    auto* project = application.getProject();
    if (project == nullptr || path.getNumLevels() == 0 || path.getKind (-1) != Project::trackKind)
        return;
    // A track without a row gives index -1, which getHeader turns into null, so its event is
    // dropped.
    auto* header = getHeader (rows.indexOfTrack (project->getTrack (path.getIndex (-1))));
    if (header == nullptr)
        return;
    // Index -1 is the outermost level, the track; once it is dropped, an empty path means that the
    // track itself sent the event. Mixer events count at any depth below the mixer, voice events
    // only when the main reference itself sent them.
    path.descend (1);
    const auto ownEvent = path.getNumLevels() == 0 && dynamic_cast<const Track::EventAttributeChange*> (&message) != nullptr;
    const auto mixerEvent = path.getNumLevels() > 0 && path.getKind (-1) == Track::mixerKind;
    const auto voiceEvent = path.getNumLevels() == 1 && path.getKind (-1) == Track::mainRefKind
                            && (dynamic_cast<const NoteGroupReference::EventDatabaseChange*> (&message) != nullptr
                                || dynamic_cast<const NoteGroupReference::EventAudioChange*> (&message) != nullptr);
    if (ownEvent || mixerEvent || voiceEvent)
        header->updateControls();
}

void TrackControlArea::handleMessageViewModel (const ObjectPath& path, const juce::Message& message)
{
    // A resized row shifts the rows below it, so this case goes on to lay out the whole column;
    // other row events change nothing here.
    if (path.getNumLevels() > 0)
    {
        if (path.getNumLevels() != 1 || dynamic_cast<const ResizableItemModel::EventContentResized*> (&message) == nullptr)
            return;
    }
    else if (auto* change = dynamic_cast<const ResizableContainerModel::EventAddRemoveItem*> (&message))
    {
        // makeHeader asks the container for the row at this index, so the row must already be in
        // place when the event arrives. Only the position in the vector is clamped.
        if (change->added)
            headers.insert (headers.begin() + juce::jlimit (0, (int) headers.size(), change->index), makeHeader (change->index));
        else if (juce::isPositiveAndBelow (change->index, (int) headers.size()))
            headers.erase (headers.begin() + change->index);
    }
    else if (dynamic_cast<const ResizableContainerModel::EventClearItems*> (&message) != nullptr)
    {
        // A juce component leaves its parent when it is destroyed, so clearing the vector also
        // empties the column.
        headers.clear();
    }
    else if (auto* move = dynamic_cast<const ResizableContainerModel::EventReinsertion*> (&message))
    {
        if (juce::isPositiveAndBelow (move->fromIndex, (int) headers.size()))
        {
            // The same header object moves, keeping its state. toIndex counts after the removal:
            // moving 0 to 2 in A B C leaves B C, then gives B C A.
            auto header = std::move (headers[(size_t) move->fromIndex]);
            headers.erase (headers.begin() + move->fromIndex);
            headers.insert (headers.begin() + juce::jlimit (0, (int) headers.size(), move->toIndex), std::move (header));
        }
    }
    else if (dynamic_cast<const ResizableContainerModel::EventToggleReinsertionHint*> (&message) != nullptr)
    {
        repaint();
    }
    else
    {
        return;
    }
    updateLayout();
}

void TrackControlArea::setPlaybackActive (bool active)
{
    playbackActive = active;
    for (auto& header : headers)
        header->setPulsing (active);
}

void TrackControlArea::setVerticalOffset (int offset)
{
    verticalOffset = offset;
    updateLayout();
}

void TrackControlArea::updateLayout()
{
    // Nothing to place before the column has a width; resized lays out again once it gets one.
    if (getWidth() == 0)
        return;
    for (auto& header : headers)
    {
        const auto [start, end] = header->getRow().getExtentInContainer();
        // With an offset of 100, a row from 120 to 180 lands at y 20, 60 high.
        header->setBounds (0, start - verticalOffset, getWidth(), end - start);
    }
}

void TrackControlArea::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        showNewTrackMenu (application, juce::PopupMenu::Options().withMousePosition());
}

void TrackControlArea::showNewTrackMenu (ApplicationModel& application, const juce::PopupMenu::Options& options)
{
    auto* commands = application.getCommandManager();
    if (commands == nullptr)
        return;
    juce::PopupMenu menu;
    menu.addCommandItem (commands, ApplicationCommands::projectNewTrack);
    menu.addCommandItem (commands, ApplicationCommands::projectNewInstrumentalTrack);
    // The command manager carries out the chosen command.
    menu.showMenuAsync (options);
}

void TrackControlArea::paintOverChildren (juce::Graphics& g)
{
    const UnaliasingContext pixels (*this);
    if (rows.isReinsertionHintVisible())
    {
        // Moved, not cut, into the visible part of the column.
        auto [from, to] = rows.getReinsertionHintRange();
        // One pixel on each side gives even an empty range a visible bar. At offset 100 and height
        // 400, a hint at 90 to 90 becomes 89 to 91, is moved to start at 100 and is painted at y
        // 0.
        from -= 1;
        to += 1;
        const auto length = juce::jmin (to - from, getHeight());
        from = juce::jlimit (verticalOffset, juce::jmax (verticalOffset, verticalOffset + getHeight() - length), from);
        g.setColour (findColour (ArrangementColourIds::reinsertionHint));
        g.fillRect (0, from - verticalOffset, getWidth(), length);
    }
    // Drawn last, so neither the headers nor the hint cover the top border.
    g.setColour (findColour (ArrangementColourIds::lanesBorder));
    g.fillRect (pixels.horizontalLine (true, 0.0f, 0.0f, (float) getWidth()));
}
