/*
 * Displays one note group of the library as a title row, with name, note summary, collapse arrow
 * and drag handle, above one row per instance of the group. The instance rows mirror the item
 * model's referrers index by index, and its messages add, remove and reorder them. Edits run the
 * other way: they open an undo record and change the project, track or group, and the messages
 * that follow update or delete the rows. A row may therefore be gone when such a call returns. The
 * selection is shared through the library list model, which both kinds of row look up through the
 * application model.
 */
#include "ui/panels/library/LibraryListItem.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationUIModel.h"
#include "appmodel/LibraryListContainerModel.h"
#include "model/Note.h"
#include "model/Project.h"
#include "model/Track.h"
#include "ui/panels/SidePanelFrame.h"
#include "ui/toolkit/Glyphs.h"
#include "ui/toolkit/UIResourceManager.h"
#include "ui/toolkit/UnaliasingContext.h"

namespace
{
constexpr int lineHeight = LibraryListItemModel::lineHeight;

// Each value takes the first "_" still left, so the order of the values must match the text: "_
// notes (_)" with "2" and "la li" gives "2 notes (la li)".
juce::String fillTemplate (juce::String text, std::initializer_list<juce::String> values)
{
    for (const auto& value : values)
        text = text.replaceFirstOccurrenceOf ("_", value);
    return text;
}

void drawHairline (juce::Graphics& g, const juce::Component& component, float y)
{
    g.fillRect (UnaliasingContext (component).horizontalLine (true, 0.0f, y, (float) component.getWidth()));
}
} // namespace

juce::String describeGroupNotes (const NoteGroup& group)
{
    const auto count = group.getNumNotes();
    juce::StringArray lyrics;
    // At most three lyrics are shown. Five notes a, b, c, d, e give "5 notes (a b c ...)", while
    // exactly three give no dots. A note that cannot be read is left out of the lyrics but still
    // counted.
    for (int i = 0; i < juce::jmin (3, count); ++i)
        if (const auto note = group.readNote (i))
            lyrics.add (note->lyrics);
    auto shown = lyrics.joinIntoString (" ");
    if (count > 3)
        shown << " ...";
    return fillTemplate (TRANS ("_ notes (_)"), { juce::String (count), shown });
}

//==============================================================================
LibraryListSubItem::LibraryListSubItem (NoteGroupReference* instance, ApplicationModel* application)
    : reference (instance), applicationModel (application)
{
}

// Null without an application model. A non-null result thus also proves that applicationModel may
// be used, which select() relies on.
LibraryListContainerModel* LibraryListSubItem::findListModel() const
{
    return applicationModel != nullptr ? &applicationModel->getUIModel().getLibraryList() : nullptr;
}

juce::String LibraryListSubItem::getTrackText() const
{
    auto* track = reference->getTrack();
    return fillTemplate (TRANS ("In _"), { track != nullptr ? track->name : juce::String() });
}

juce::String LibraryListSubItem::getPlacementText() const
{
    auto* project = reference->getProject();
    const auto measure = project != nullptr ? project->getTimeAxis().getMeasureAt (reference->blickOffset) : 0;
    const auto pitch = reference->pitchOffset;
    // Measures count from 0 in the time axis and from 1 on screen. Only the plus sign is added by
    // hand, since a negative number brings its own: an offset at measure 0 with pitch 0 reads
    // "measure 1 / pitch +0", and pitch -3 reads "-3".
    return fillTemplate (TRANS ("measure _ / pitch _"), { juce::String (measure + 1), (pitch >= 0 ? "+" : "") + juce::String (pitch) });
}

void LibraryListSubItem::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    g.fillAll (findColour (backgroundColourId));
    if (auto* list = findListModel(); list != nullptr && list->getSelectedReference() == reference)
        g.fillAll (juce::Colours::white.withAlpha (0.1f));
    g.setColour (findColour (LibraryListItem::separatorColourId));
    drawHairline (g, *this, 0.0f);

    // Leaves 12 pixels on the left and 8 on the right, so a row 200 wide has 180 for text; a row
    // narrower than the margins gets 0 and not a negative width.
    const auto width = juce::jmax (0, juce::jmax (0, bounds.getWidth() - 12) - 8);
    const auto half = bounds.getHeight() / 2;
    g.setColour (findColour (LibraryListItem::textColourId));
    g.setFont (16.0f);
    g.drawText (getTrackText(), bounds.getX() + 12, bounds.getY() + 3, width, half, juce::Justification::centredLeft, true);
    // Both lines are moved 3 pixels towards the middle. In a row 40 high the first starts at 3 and
    // the second at 17, each 20 high.
    g.drawText (getPlacementText(), bounds.getX() + 12, bounds.getY() + half - 3, width, bounds.getHeight() - half,
                juce::Justification::centredLeft, true);
}

void LibraryListSubItem::mouseDown (const juce::MouseEvent& e)
{
    // The popup click opens the menu without changing the selection or moving the views.
    if (e.mods.isPopupMenu())
        showMenu();
    else
        select();
}

void LibraryListSubItem::showMenu()
{
    auto* group = reference->getTarget();
    juce::PopupMenu menu;
    menu.addItem (disbandItem, TRANS ("Disband"));
    // Dissociating gives the instance a group of its own, so it is offered only while other
    // references share the group.
    menu.addItem (dissociateItem, TRANS ("Dissociate"), group != nullptr && ! group->hasSingleReference());
    menu.addSeparator();
    menu.addItem (deleteInstanceItem, TRANS ("Delete Instance"));
    // The menu closes after this method has returned, and the row may have been deleted by then.
    menu.showMenuAsync ({}, [safe = juce::Component::SafePointer<LibraryListSubItem> (this)] (int result) {
        if (safe != nullptr)
            safe->applyMenuResult (result);
    });
}

void LibraryListSubItem::applyMenuResult (int result)
{
    auto* track = reference->getTrack();
    // Dismissing the menu yields 0, which falls outside the range. The check needs the ids to run
    // without gaps from disbandItem to deleteInstanceItem.
    if (track == nullptr || result < disbandItem || result > deleteInstanceItem)
        return;
    // The track's methods take the instance by its index, which is read now because earlier edits
    // may have shifted it.
    const auto number = reference->getIndexInParent();
    track->newUndoRecord();
    // Each of these removes this row (and deletes this component) through the models' events:
    // what tells of a refusal is taken first.
    auto* dialogs = applicationModel != nullptr ? &applicationModel->getDialogs() : nullptr;
    // Captures the dialogs pointer and not this: the argument of each call below is evaluated
    // first, and that edit may already have deleted the component.
    const auto refuse = [dialogs] (const juce::String& title, const juce::String& crossed) {
        if (dialogs != nullptr)
            dialogs->refuseBeyondBound (title, crossed);
    };
    switch (result)
    {
        case disbandItem: refuse ("Disband", track->mergeGroupReferenceIntoMainGroup (number)); break;
        case dissociateItem: refuse ("Dissociate", track->splitGroupReferenceToNewGroup (number, {})); break;
        case deleteInstanceItem: track->removeGroupReference (number, true); break;
        default: break;
    }
}

// Makes the instance the selected one in the list and the editor, makes its track current and
// scrolls both views to it. A click on the instance already selected returns early, so the views
// stay where the user has scrolled them.
void LibraryListSubItem::select()
{
    auto* list = findListModel();
    if (list == nullptr || list->getSelectedReference() == reference)
        return;
    list->selectReference (reference);
    applicationModel->setCurrentTrack (reference->getTrack(), false);
    auto* editor = applicationModel->getBlickBasedEditorModel();
    if (editor != nullptr)
        editor->getSelection().selectGroup (reference);

    // The instance's start in the middle of both views.
    const auto centre = [this] (CoordinateState& state) {
        // Half the visible span is put before the start: with 1000 to 5000 in view and a start at
        // 10000, the left edge becomes 8000.
        const auto [left, right] = state.getTimeViewRange();
        state.setTimeLeft ((double) reference->blickOffset - (right - left) / 2.0);
    };
    if (auto* arrangement = applicationModel->getArrangementViewModel())
        centre (arrangement->getCoordinateSystem());
    if (editor != nullptr)
        centre (editor->getCoordinateSystem());
}

//==============================================================================
LibraryListItem::LibraryListItem (LibraryListItemModel* itemModel)
    : model (itemModel), applicationModel (dynamic_cast<ApplicationModel*> (itemModel->getRoot())),
      toggle (juce::String()), handle (itemModel, ReinsertionDragArea::VerticalRow)
{
    // The toggle is added after the handle and so lies in front of it. They overlap at the top of
    // the column, where a click must reach the toggle and not start a reordering drag.
    addAndMakeVisible (handle);
    addAndMakeVisible (toggle);
    toggle.onClick = [this] { model->setCollapsed (! model->isCollapsed(), true); };
    // The arrow is drawn by this component's paint(), so a change of the button's hover state has
    // to repaint the whole item.
    toggle.onStateChange = [this] { repaint(); };
    handle.onReinsert = [this] (const juce::MouseEvent&, ReinsertionDragArea::ReinsertDestination d, ResizableContainerModel*) { moveGroup (d); };

    nameLabel.setFont (17.0f);
    // The last false keeps the text when the editor loses focus, so clicking elsewhere commits the
    // new name.
    nameLabel.setEditable (true, false, false);
    // The label itself lets clicks through, so that they select or drag the group, while its
    // child, the open text editor, still receives them. Editing therefore starts from
    // mouseDoubleClick.
    nameLabel.setInterceptsMouseClicks (false, true);
    nameLabel.addListener (this);
    descriptionLabel.setFont (16.0f);
    descriptionLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (nameLabel);
    addAndMakeVisible (descriptionLabel);

    for (int i = 0; i < (int) model->getReferrers().size(); ++i)
        addSubItem (i);
    backgroundColour = findColour (SidePanelFrame::dockedBackgroundColourId);
    updateTexts();
}

LibraryListItem::~LibraryListItem() { nameLabel.removeListener (this); }

LibraryListContainerModel* LibraryListItem::findListModel() const
{
    return applicationModel != nullptr ? &applicationModel->getUIModel().getLibraryList() : nullptr;
}

// The model must hold the new referrer already, because the row is built from the entry at the
// same index. Rows from that index on move down by one; an index outside the model's list is
// ignored.
void LibraryListItem::addSubItem (int index)
{
    const auto& entries = model->getReferrers();
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return;
    auto* row = subItems.insert (index, new LibraryListSubItem (entries[(size_t) index].reference, applicationModel));
    addAndMakeVisible (row);
}

juce::Rectangle<int> LibraryListItem::getTitleArea() const
{
    const auto b = getLocalBounds();
    return { b.getX() + handleWidth, b.getY(), juce::jmax (0, b.getWidth() - handleWidth), model->getTitleBarHeight() };
}

void LibraryListItem::updateTexts()
{
    // Without a group the labels keep their last texts.
    if (auto* group = model->getGroup())
    {
        nameLabel.setText (group->getName(), juce::dontSendNotification);
        descriptionLabel.setText (describeGroupNotes (*group), juce::dontSendNotification);
    }
    lookAndFeelChanged();
}

void LibraryListItem::lookAndFeelChanged()
{
    for (auto* label : std::initializer_list<juce::Label*> { &nameLabel, &descriptionLabel })
        label->setColour (juce::Label::textColourId, findColour (textColourId));
}

void LibraryListItem::handleGroupMessage (const ObjectPath& path, const juce::Message&)
{
    // Reacts to messages of the group itself or of its parameters. The empty path is tested first,
    // so getKind is not asked for a level that does not exist.
    if (path.getNumLevels() == 0 || path.getKind (-1) == NoteGroup::parameterKind)
        updateTexts();
}

void LibraryListItem::handleItemModelMessage (const ObjectPath& path, const juce::Message& message)
{
    if (path.getNumLevels() != 0)
        return;
    if (auto* change = dynamic_cast<const LibraryListItemModel::EventAddRemoveReferrer*> (&message))
    {
        if (change->isRemoval)
        {
            // Deleting by index is right only while the rows stand in the model's order, which the
            // branches here maintain.
            if (juce::isPositiveAndBelow (change->index, subItems.size()))
                subItems.remove (change->index);
        }
        else
            addSubItem (change->index);
        // Rows behind the changed one have a new index and so a new position.
        layoutSubItems();
    }
    else if (dynamic_cast<const LibraryListItemModel::EventOrderChanged*> (&message) != nullptr)
    {
        // Moves the existing components into the model's order instead of building new ones. With
        // rows A, B, C and the model order C, A, B, the passes take out C, then A, then B.
        juce::OwnedArray<LibraryListSubItem> ordered;
        for (const auto& entry : model->getReferrers())
            for (int i = 0; i < subItems.size(); ++i)
                if (subItems[i]->getReference() == entry.reference)
                {
                    ordered.add (subItems.removeAndReturn (i));
                    // The removal has shifted the remaining indices, so the scan stops and starts
                    // afresh for the next entry.
                    break;
                }
        subItems.swapWith (ordered); // rows left over go with `ordered`
        layoutSubItems();
    }
    else if (dynamic_cast<const LibraryListItemModel::EventRefreshRequest*> (&message) != nullptr)
        repaint();
}

void LibraryListItem::setBackgroundColour (juce::Colour colour)
{
    backgroundColour = colour;
    repaint();
}

void LibraryListItem::resized()
{
    const auto b = getLocalBounds();
    const auto title = model->getTitleBarHeight();
    // An odd pixel goes to the description: a title 45 high splits into 22 and 23.
    const auto half = title / 2, rest = title - half;
    const auto width = juce::jmax (0, juce::jmax (0, b.getWidth() - 32) - 8);
    nameLabel.setBounds (b.getX() + 32, b.getY() + 3, width, half);
    descriptionLabel.setBounds (b.getX() + 32, b.getY() + half - 3, width, rest);
    // The toggle is a square at the top of the handle column; the handle spans the full title
    // height behind it.
    toggle.setBounds (b.getX(), b.getY(), juce::jmin (b.getWidth(), handleWidth), handleWidth);
    handle.setBounds (b.getX(), b.getY(), juce::jmin (b.getWidth(), handleWidth), title);
    layoutSubItems();
}

void LibraryListItem::layoutSubItems()
{
    // Messages can arrive before the item has a size. The rows are placed once resized() runs with
    // a real width.
    if (getWidth() == 0)
        return;
    const auto title = model->getTitleBarHeight();
    for (int i = 0; i < subItems.size(); ++i)
        subItems[i]->setBounds (handleWidth, title + lineHeight * i, getWidth() - handleWidth, lineHeight);
}

void LibraryListItem::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    const auto title = model->getTitleBarHeight();
    const auto column = juce::jmin (b.getWidth(), handleWidth);

    g.setColour (backgroundColour);
    // The handle column is left out here: its title part gets its own colour below, and the part
    // beside the instance rows stays unpainted.
    g.fillRect (b.getX() + column, b.getY(), b.getWidth() - column, b.getHeight());
    if (auto* list = findListModel(); list != nullptr && list->getSelectedGroup() == model->getGroup())
    {
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.fillRect (b.getX() + column, b.getY(), b.getWidth() - column, title);
    }
    g.setColour (findColour (handleColourId));
    g.fillRect (b.getX(), b.getY(), column, title);
    g.setColour (findColour (separatorColourId));
    drawHairline (g, *this, 0.0f);

    // With no instances, the space below the title holds a notice instead of rows.
    if (subItems.isEmpty())
    {
        drawHairline (g, *this, (float) title);
        g.setColour (findColour (textColourId));
        g.setFont (16.0f);
        g.drawText (TRANS ("(not in use)"), b.getX() + handleWidth, b.getY() + title, juce::jmax (0, b.getWidth() - handleWidth),
                    juce::jmax (0, b.getHeight() - title), juce::Justification::centred, true);
    }

    auto chevron = createChevronPath (10, 7, 1.2f);
    // A collapsed item shows the same arrow turned by a quarter. Rotation and scaling use (5,
    // 3.5), the middle of the 10 by 7 shape, so it turns in place.
    if (model->isCollapsed())
        chevron.applyTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 5.0f, 3.5f)
                                    .scaled (1.0f, 0.95f, 5.0f, 3.5f));
    g.setColour (findColour (toggle.isOver() ? hoverMarkColourId : markColourId));
    // Centres the arrow in the column: a column 30 wide puts its left edge at 10.
    g.fillPath (chevron, juce::AffineTransform::translation ((float) ((column - 10) / 2), 13.0f));

    // The grip lines take the lower half of the title, below the arrow: for a title 45 high they
    // start at 23 and are 22 high.
    drawGripLines (g, { b.getX(), b.getY() + title - title / 2, column, title / 2 }, findColour (hoverMarkColourId));
}

void LibraryListItem::mouseMove (const juce::MouseEvent& e)
{
    if (getTitleArea().contains (e.getPosition()))
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else
        setMouseCursor (juce::MouseCursor::ParentCursor);
}

void LibraryListItem::mouseExit (const juce::MouseEvent&) { setMouseCursor (juce::MouseCursor::ParentCursor); }

void LibraryListItem::mouseDown (const juce::MouseEvent& e)
{
    // Each press may start one drag; mouseDrag sets the flag again.
    dragStarted = false;
    const auto position = e.getEventRelativeTo (this).getPosition();
    if (e.mods.isPopupMenu())
    {
        // The handle column has no menu, but the rest of the item does, including the area below
        // the title.
        if (position.x >= handleWidth)
            showMenu();
        return;
    }
    // Only the title selects the group.
    if (getTitleArea().contains (position))
        if (auto* list = findListModel())
            list->selectGroup (model->getGroup());
}

void LibraryListItem::showMenu()
{
    juce::PopupMenu menu;
    menu.addItem (deleteGroupItem, TRANS ("Delete Group"));
    menu.showMenuAsync ({}, [safe = juce::Component::SafePointer<LibraryListItem> (this)] (int result) {
        if (safe != nullptr)
            safe->applyMenuResult (result);
    });
}

void LibraryListItem::applyMenuResult (int result)
{
    auto* group = model->getGroup();
    // A group that has been taken out of its project has no Project parent, and the command then
    // does nothing.
    auto* project = group != nullptr ? dynamic_cast<Project*> (group->getParent()) : nullptr;
    if (result != deleteGroupItem || project == nullptr)
        return;
    const auto index = project->getChildIndex (group);
    if (index < 0)
        return;
    project->newUndoRecord();
    project->removeNoteGroup (index, true); // deletes this row through the models' events
}

// Handles a drop of the handle. Every drop that would change nothing is rejected before the undo
// record is opened: another kind of destination, the group's own place, or an index outside the
// list. With three groups the valid targets are 0 to 2.
void LibraryListItem::moveGroup (ReinsertionDragArea::ReinsertDestination destination)
{
    auto* group = model->getGroup();
    auto* project = group != nullptr ? dynamic_cast<Project*> (group->getParent()) : nullptr;
    if (project == nullptr || destination.kind != ResizableItemModel::ModeTLAttached)
        return;
    const auto from = project->getChildIndex (group);
    if (from < 0 || from == destination.index || ! juce::isPositiveAndBelow (destination.index, project->getNumNoteGroups()))
        return;
    project->newUndoRecord();
    project->moveNoteGroup (from, destination.index, true);
}

void LibraryListItem::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (getTitleArea().contains (e.getEventRelativeTo (this).getPosition()))
        nameLabel.showEditor();
}

// Reached only through the user's editing, since updateTexts sets the label without a
// notification; a rename from elsewhere thus does not come back as another undo step.
void LibraryListItem::labelTextChanged (juce::Label* label)
{
    auto* group = model->getGroup();
    if (label != &nameLabel || group == nullptr)
        return;
    group->newUndoRecord();
    group->setName (nameLabel.getText(), true);
}

// Carries the group as a raw address in a 64-bit integer, since a var has no pointer type for it.
// The address does not keep the group alive, so a drop target may use it only while the group
// exists in this process. The returned var owns the description object.
juce::var LibraryListItem::createDragDescription() const
{
    auto* description = new juce::DynamicObject();
    description->setProperty ("type", "NoteGroup");
    description->setProperty ("ptr", (juce::int64) reinterpret_cast<std::uintptr_t> (model->getGroup()));
    return juce::var (description);
}

void LibraryListItem::mouseDrag (const juce::MouseEvent& e)
{
    // Drag events keep coming while the mouse moves, but the drag may start only once per press.
    // The flag is set even when no container is found, so later moves do not search again.
    if (dragStarted)
        return;
    dragStarted = true;
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        container->startDragging (createDragDescription(), this, juce::ScaledImage (UIResourceManager::getInstance()->getImage (UIResourceManager::noteGroupDragImage)),
                                  false, nullptr, &e.source);
}
