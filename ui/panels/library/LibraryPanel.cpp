/*
 * Keeps a column of rows in step with a list model and scrolls it without a viewport. List events
 * enter at the panel, which passes them to the list first and then refreshes the scroll bar or the
 * preview. Scrolling is a loop: the bar reports a new start, the list shifts its rows by it, and
 * updateScrollBar hands the list's offset and height back to the bar. Project events take a second
 * path and refresh texts and the miniature. Rows are addressed by the index in the event, so
 * structural events must arrive in order.
 */
#include "ui/panels/library/LibraryPanel.h"

#include "model/Project.h"
#include "model/Track.h"
#include "ui/toolkit/UnaliasingContext.h"

LibraryListContainer::LibraryListContainer (LibraryListContainerModel* listModel) : model (listModel)
{
    // The model can hold rows before this view exists; later ones arrive as events. Nothing is
    // placed yet, since the width is still 0 and the first resized() does that.
    for (int i = 0; i < model->getNumRows(); ++i)
        insertRow (i);
}

void LibraryListContainer::insertRow (int index)
{
    auto* itemModel = model->getRow (index);
    if (itemModel == nullptr)
        return;
    auto* row = rows.insert (index, new LibraryListItem (itemModel));
    row->setBackgroundColour (getRowBackgroundColour());
    addAndMakeVisible (row);
}

void LibraryListContainer::layoutItems()
{
    if (getWidth() == 0)
        return;
    for (int i = 0; i < rows.size(); ++i)
    {
        // Extents are in list coordinates: one of 100 to 160 at scroll offset 40 gives a row at y
        // 60, 60 high.
        const auto [start, end] = rows[i]->getModel()->getExtentInContainer();
        rows[i]->setBounds (0, start - scrollOffset, getWidth(), end - start);
    }
}

void LibraryListContainer::setScrollOffset (int offset)
{
    scrollOffset = offset;
    layoutItems();
}

void LibraryListContainer::refreshColours()
{
    for (auto* row : rows)
        row->setBackgroundColour (getRowBackgroundColour());
}

void LibraryListContainer::paint (juce::Graphics& g)
{
    g.setColour (getListBackgroundColour());
    g.fillRect (UnaliasingContext (*this).getSnappedLocalBounds());
}

juce::Rectangle<int> LibraryListContainer::getDropHintBounds() const
{
    const auto [start, end] = model->getReinsertionHintRange();
    if (end - start <= 0)
        return {};
    // The band reaches one pixel past the range on both sides: 100 to 104 gives 99 to 105, a band
    // of 6.
    auto top = start - 1;
    const auto bottom = juce::jmax (end + 1, start - 1);
    const auto band = bottom - top;
    // An offset so large that the visible end overflows shows nothing of the list.
    const auto visible = (int64_t) scrollOffset + getHeight() > std::numeric_limits<int>::max() ? 0 : getHeight();
    if (band < visible)
    {
        // A hint outside the view sticks to its nearer edge. With offset 50 and 200 visible, a top
        // of 99 is drawn at y 49, a top of 299 is pulled back to 244 and drawn at 194, and a top
        // of 20 becomes 50, drawn at 0.
        top = top >= scrollOffset ? juce::jmin (top, scrollOffset + visible - band) : scrollOffset;
        return { 0, top - scrollOffset, getWidth(), band };
    }
    // A band at least as tall as the view fills it; with nothing visible the rectangle is empty
    // and paintOverChildren draws no hint.
    return { 0, 0, getWidth(), visible };
}

void LibraryListContainer::paintOverChildren (juce::Graphics& g)
{
    const auto hint = getDropHintBounds();
    if (hint.isEmpty())
        return;
    g.setColour (findColour (dropHintColourId));
    g.fillRect (UnaliasingContext (*this).snapRectangle (hint.toFloat(), false));
}

void LibraryListContainer::handleMessage (ObjectPath path, const juce::Message& message)
{
    using Container = ResizableContainerModel;
    if (path.getNumLevels() == 1
        && (dynamic_cast<const ResizableItemModel::EventContentResized*> (&message) != nullptr
            || dynamic_cast<const ResizableItemModel::EventCollapseStatusChange*> (&message) != nullptr))
        layoutItems();

    if (path.getNumLevels() > 0)
    {
        if (path.getKind (-1) != ResizableItemModel::ModeTLAttached)
            return;
        // Level -1 is the step just below this list. It has to be read before descend() removes it
        // and leaves the path relative to the row.
        const auto index = path.getIndex (-1);
        path.descend (1);
        if (juce::isPositiveAndBelow (index, rows.size()))
            rows[index]->handleItemModelMessage (path, message);
        return;
    }

    if (auto* change = dynamic_cast<const Container::EventAddRemoveItem*> (&message))
    {
        if (change->kind != ResizableItemModel::ModeTLAttached)
            return;
        // insertRow fetches the item from the model, so the model must already hold it when this
        // event arrives.
        if (change->added)
            insertRow (change->index);
        else if (juce::isPositiveAndBelow (change->index, rows.size()))
            rows.remove (change->index);
        layoutItems();
    }
    else if (dynamic_cast<const Container::EventClearItems*> (&message) != nullptr)
    {
        rows.clear();
        layoutItems();
    }
    else if (auto* moved = dynamic_cast<const Container::EventReinsertion*> (&message))
    {
        // The target is held to the last row: with 5 rows, a move from 1 to 5 ends at 4.
        if (moved->fromKind == ResizableItemModel::ModeTLAttached && moved->toKind == ResizableItemModel::ModeTLAttached
            && moved->fromIndex != moved->toIndex && juce::isPositiveAndBelow (moved->fromIndex, rows.size()))
            rows.move (moved->fromIndex, juce::jmin (moved->toIndex, rows.size() - 1));
        layoutItems();
    }
    else if (dynamic_cast<const Container::EventToggleReinsertionHint*> (&message) != nullptr
             || dynamic_cast<const LibraryListContainerModel::EventSelectionChanged*> (&message) != nullptr)
        repaint();
}

void LibraryListContainer::handleProjectMessage (ObjectPath path, const juce::Message& message)
{
    if (path.getNumLevels() == 0)
        return;
    const auto kind = path.getKind (-1), index = path.getIndex (-1);
    path.descend (1);
    if (kind == Project::libraryKind)
    {
        // The project's library index doubles as the row index. Events on the group itself or
        // under its parameterKind refresh the texts; those from other levels below it do not.
        if (juce::isPositiveAndBelow (index, rows.size()) && (path.getNumLevels() == 0 || path.getKind (-1) == NoteGroup::parameterKind))
            rows[index]->updateTexts();
    }
    else if (kind == Project::trackKind)
    {
        // Instance rows show track names.
        if (path.getNumLevels() == 0 && dynamic_cast<const Track::EventAttributeChange*> (&message) != nullptr)
            repaint();
    }
}

//==============================================================================
LibraryPanel::LibraryPanel (LibraryPanelModel* panelModel, LibraryListContainerModel* libraryList)
    : SidePanelFrame (panelModel), listModel (libraryList), stack (panelModel->getTypeName()), list (libraryList)
{
    stack.addSection ("Preview", false, -1);
    stack.addRow (48, false, -1, 0);
    stack.addComponent (&preview, true, 1.0);

    stack.addSection ("Groups", true, -1);
    stack.addRow (384, true, -1, 0);
    stack.addComponent (&list, true, 1.0);

    registerEmbeddedList (&list);
    // The bar must exist before the list gets its component listener, because a resize of the list
    // calls updateScrollBar, which uses the bar unchecked.
    scrollBar = stack.addRowScrollBar();
    scrollBar->addListener (this);
    list.addComponentListener (this);
    list.addMouseListener (this, true);
    preview.setGroup (listModel->getSelectedGroup());
    getContentViewport().setViewedComponent (&stack, false);
    updateScrollBar();
}

LibraryPanel::~LibraryPanel()
{
    list.removeMouseListener (this);
    list.removeComponentListener (this);
    scrollBar->removeListener (this);
    getContentViewport().setViewedComponent (nullptr, false);
}

void LibraryPanel::handleListMessage (ObjectPath path, const juce::Message& message)
{
    list.handleMessage (path, message);
    if (dynamic_cast<const ResizableContainerModel::EventAddRemoveItem*> (&message) != nullptr
        || dynamic_cast<const ResizableContainerModel::EventClearItems*> (&message) != nullptr
        || dynamic_cast<const ResizableItemModel::EventContentResized*> (&message) != nullptr
        || dynamic_cast<const ResizableItemModel::EventCollapseStatusChange*> (&message) != nullptr)
        updateScrollBar();
    else if (dynamic_cast<const LibraryListContainerModel::EventSelectionChanged*> (&message) != nullptr)
        preview.setGroup (listModel->getSelectedGroup());
}

void LibraryPanel::handleMessageProject (ObjectPath path, const juce::Message& message)
{
    list.handleProjectMessage (path, message);
    auto* project = listModel->getProject();
    // The preview hears no edits by itself; its paint measures the notes anew, so a repaint
    // suffices when the event comes from the selected group.
    if (project != nullptr && path.getNumLevels() > 0 && path.getKind (-1) == Project::libraryKind
        && listModel->getSelectedGroup() != nullptr && project->getNoteGroup (path.getIndex (-1)) == listModel->getSelectedGroup())
        preview.repaint();
}

void LibraryPanel::resized()
{
    SidePanelFrame::resized();
    stack.setMinimumHeight (getContentArea().getHeight());
    stack.setSize (getWidth(), stack.getHeight());
    updateScrollBar();
}

void LibraryPanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Over a row (or anything inside one) the list scrolls; the list's empty part does not.
    if (e.eventComponent != &list && list.isParentOf (e.eventComponent))
        scrollBar->mouseWheelMove (e, wheel);
}

void LibraryPanel::componentMovedOrResized (juce::Component&, bool, bool) { updateScrollBar(); }

void LibraryPanel::scrollBarMoved (juce::ScrollBar*, double newRangeStart) { list.setScrollOffset ((int) newRangeStart); }

void LibraryPanel::updateScrollBar()
{
    // Limits go first because the bar fits its current range into them. If the content shrinks
    // from 900 to 700 while a list 300 high stands at 600, the bar settles at 400 and reports that
    // later through scrollBarMoved, which moves the list.
    scrollBar->setRangeLimits (0.0, (double) listModel->getTopLeftStackLength(), juce::sendNotificationAsync);
    scrollBar->setCurrentRange ((double) list.getScrollOffset(), (double) list.getHeight(), juce::sendNotificationAsync);
}
