// The library panel in the real window: the project's groups listed with their instances, the
// selected one previewed and kept across closing the panel, a group dragged from its row onto a
// track lane placed there in one undo step, and the arrangement's snapping chosen from the main
// menu governing where it lands.
#include "app/tests/StudioWindowFixture.h"
#include "appmodel/ArrangementViewModel.h"
#include "appmodel/MainMenuModel.h"
#include "ui/arrangement/TrackArrangeArea.h"
#include "ui/panels/library/LibraryPanel.h"
#include "ui/toolkit/UIResourceManager.h"

namespace
{
using namespace window_test;
constexpr int libraryButton = 3;

// A verse of five notes placed on the first track at 4 quarters (measure 2) and an empty chorus.
class LibraryPanelWindow : public StudioWindow
{
protected:
    // Runs after the fixture's own set-up, whose track and model the lines below use. The verse is
    // added before the chorus, and the tests rely on that order: verse in row 0, chorus in row 1.
    void SetUp() override
    {
        StudioWindow::SetUp();
        track().name = "Lead";
        verse = &addLibraryGroup ("Verse");
        int i = 0;
        for (auto* lyric : { "la", "li", "lu", "le", "lo" })
        {
            // With i from 0 to 4 the five notes start at 0 to 4 quarters and take the pitches 60,
            // 62, 64, 66 and 68.
            auto note = makeNote (i * quarter, quarter, 60 + 2 * i);
            note->lyrics = lyric;
            verse->addNote (std::move (note), -1, false);
            ++i;
        }
        chorus = &addLibraryGroup ("Chorus");
        place (*verse, track(), 4 * quarter);
        // The tests prove "one undo step" by undoing once and then finding nothing left to undo,
        // so the steps that built this content must not stay in the history.
        undoManager().clearUndoHistory();
        settle();
    }
    void TearDown() override
    {
        StudioWindow::TearDown();
        UIResourceManager::deleteInstance(); // the drag image
    }

    // Opens the panel and waits until its sections have grown to their place, so that every row's
    // title takes the clicks aimed at it.
    LibraryPanel& openLibrary()
    {
        auto& panel = openSidePanel<LibraryPanel> (libraryButton, LibraryPanelModel::itemType);
        // A wait that times out is only recorded as a failure; the panel is returned all the same
        // and the test goes on with it.
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] {
            auto& list = panel.getList();
            auto* section = dynamic_cast<StackingLayoutContainer::Section*> (list.getParentComponent());
            // The list counts as ready only once it sits in a section, that section has stopped
            // animating and the list has some height.
            if (section == nullptr || section->isAnimating() || list.getHeight() == 0)
                return false;
            // Asks the window which component lies under the centre of each title. A title centre
            // outside the list's bounds is passed over, since a row scrolled out of view can never
            // be hit and would keep the wait from ending.
            for (int i = 0; i < list.getNumRows(); ++i)
                if (list.getLocalBounds().contains (list.getLocalPoint (list.getRow (i), list.getRow (i)->getTitleArea().getCentre()))
                    && window->getComponentAt (rowTitle (panel, i)) != list.getRow (i))
                    return false;
            return true;
        }));
        return panel;
    }
    LibraryListContainerModel& libraryModel() { return model->getUIModel().getLibraryList(); }
    // A point of a row's title, right of its handle column, in the window.
    juce::Point<int> rowTitle (LibraryPanel& panel, int row)
    {
        auto& item = *panel.getList().getRow (row);
        return inWindow (item, item.getTitleArea().getCentre());
    }

    NoteGroup* verse = nullptr;
    NoteGroup* chorus = nullptr;
};

// The View menu's "Snapping" under its "Arrangement" header.
juce::PopupMenu arrangementSnappingMenu (MainMenuModel& menus)
{
    // The menu is built anew on each call, so the result shows the ticks as they were at the time
    // of the call.
    const auto view = menus.getMenuForIndex (2, "View");
    bool underArrangement = false;
    for (juce::PopupMenu::MenuItemIterator it (view); it.next();)
    {
        const auto& item = it.getItem();
        // Each header sets the flag afresh, so a "Snapping" entry under another header of the same
        // menu is not taken for the arrangement's.
        if (item.isSectionHeader)
            underArrangement = item.text == "Arrangement";
        else if (underArrangement && item.text == "Snapping" && item.subMenu != nullptr)
            return *item.subMenu;
    }
    // An empty menu stands for "not found"; the caller tells it by its having no items.
    return {};
}
} // namespace

TEST_F (LibraryPanelWindow, ListsTheGroupsWithTheirInstancesAndPreviewsTheSelectionAcrossReopening)
{
    auto& panel = openLibrary();
    settle();
    auto& list = panel.getList();
    ASSERT_EQ (list.getNumRows(), 2);
    auto& verseRow = *list.getRow (0);
    EXPECT_EQ (verseRow.getNameLabel().getText(), "Verse");
    // Only the first three of the five lyrics are spelled out, then the dots; a group without
    // notes gives empty parentheses.
    EXPECT_EQ (verseRow.getDescriptionLabel().getText(), "5 notes (la li lu ...)");
    EXPECT_EQ (list.getRow (1)->getDescriptionLabel().getText(), "0 notes ()");
    ASSERT_EQ (verseRow.getNumSubItems(), 1);
    EXPECT_EQ (verseRow.getSubItem (0)->getTrackText(), "In Lead");
    // The verse was placed at 4 quarters, which is the start of the second measure when a measure
    // has four.
    EXPECT_EQ (verseRow.getSubItem (0)->getPlacementText(), "measure 2 / pitch +0");
    // Title and one instance line for the verse; title and the "(not in use)" line for the chorus.
    EXPECT_EQ (panel.getScrollBar().getMaximumRangeLimit(), 4 * 48.0);
    // The chorus starts below the verse's two lines of 48: 2 * 48 = 96.
    EXPECT_EQ (list.getRow (1)->getY(), 96);

    // A click on the handle column selects nothing; one on the title selects the group.
    clickAt (inWindow (*list.getRow (1), { 12, 40 }));
    EXPECT_EQ (libraryModel().getSelectedGroup(), nullptr);
    clickAt (rowTitle (panel, 1));
    EXPECT_EQ (libraryModel().getSelectedGroup(), chorus);
    EXPECT_EQ (panel.getPreview().getGroup(), chorus);
    clickAt (rowTitle (panel, 0));
    EXPECT_EQ (panel.getPreview().getGroup(), verse);
    screenshot (*window, "library-panel-verse-selected");

    // Closes the open panel, so the references into it taken above are not used from here on. The
    // selection is held by the library model, which is how the reopened panel can preview the
    // verse again.
    invoke (C::viewLibraryPanel);
    EXPECT_EQ (findSidePanel (LibraryPanelModel::itemType), nullptr);
    auto& reopened = openLibrary();
    EXPECT_EQ (reopened.getPreview().getGroup(), verse);
    EXPECT_EQ (reopened.getList().getNumRows(), 2);

    // A rename in the document reaches the row.
    verse->setName ("Bridge", false);
    settle();
    EXPECT_EQ (reopened.getList().getRow (0)->getNameLabel().getText(), "Bridge");
}

TEST_F (LibraryPanelWindow, AGroupDraggedOntoATrackLandsOnTheArrangementsSnappingGridInOneUndoStep)
{
    // The arrangement's snapping comes from View > Arrangement > Snapping of the main menu.
    auto* menus = model->getMainMenuModel();
    ASSERT_NE (menus, nullptr);
    auto snapping = arrangementSnappingMenu (*menus);
    ASSERT_GT (snapping.getNumItems(), 0) << "the arrangement's snapping choices are listed";
    auto& coordinates = model->getArrangementViewModel()->getCoordinateSystem();
    // Runs the entry's action directly, without showing the menu.
    for (juce::PopupMenu::MenuItemIterator it (snapping); it.next();)
        if (it.getItem().text == "Full Quarter")
            it.getItem().action();
    settle();
    EXPECT_EQ (coordinates.getSnapping(), 1);
    juce::StringArray ticked;
    // The menu is fetched again because the copy taken before the choice still has the old ticks.
    // All ticked entries are collected, so an old choice left ticked beside the new one fails the
    // comparison.
    const auto reopenedMenu = arrangementSnappingMenu (*menus);
    for (juce::PopupMenu::MenuItemIterator it (reopenedMenu); it.next();)
        if (it.getItem().isTicked)
            ticked.add (it.getItem().text);
    EXPECT_EQ (ticked, juce::StringArray ("Full Quarter"));

    auto& panel = openLibrary();
    settle();
    auto& lanes = arrangement().getLanes();
    const juce::Point<int> target (lanes.getWidth() / 2 + 7, 20);
    // The time under the pointer before snapping, kept to compare with where the group lands.
    const auto dropTime = lanes.getViewState().pixelToTime (target.x);
    const auto before = track().getNumGroupReferences();

    // Without the pause the press could pair with an earlier click as a double-click, which on a
    // title opens the name editor instead of starting a drag.
    mouse->waitOutDoubleClick();
    const auto from = rowTitle (panel, 0);
    mouse->move (from);
    mouse->press (from);
    settle();
    const auto to = inWindow (lanes, target);
    // The pointer travels in eighths, with the window settling after each, so the lanes see a drag
    // passing over them. Multiplying before dividing makes the last step, 8 / 8, end exactly on
    // the target.
    for (int step = 1; step <= 8; ++step)
    {
        mouse->dragTo (from + (to - from) * step / 8);
        settle();
    }
    screenshot (*window, "library-group-dragged-over-track");
    mouse->release (to);
    settle();

    ASSERT_EQ (track().getNumGroupReferences(), before + 1);
    NoteGroupReference* placed = nullptr;
    // References are counted from 1 here, so the last index equals the count. The set-up's own
    // placement at 4 quarters is left out, which leaves the dropped one.
    for (int k = 1; k <= track().getNumGroupReferences(); ++k)
        if (auto* reference = track().getGroupReference (k); reference->getTarget() == verse && reference->blickOffset != 4 * quarter)
            placed = reference;
    ASSERT_NE (placed, nullptr);
    EXPECT_EQ (placed->blickOffset % quarter, 0) << "on the quarter grid";
    // Snapping must go to the nearest grid line, so at most half a quarter away: a drop at 9.4
    // quarters has to land on 9, not 10.
    EXPECT_LE (std::abs ((double) placed->blickOffset - dropTime), quarter / 2.0);
    EXPECT_EQ (libraryModel().getRow (0)->getReferrers().size(), 2u);
    EXPECT_EQ (panel.getList().getRow (0)->getNumSubItems(), 2);
    screenshot (*window, "library-group-dropped-on-track");

    EXPECT_TRUE (undoManager().undo());
    EXPECT_EQ (track().getNumGroupReferences(), before);
    // The history was empty before the test, so this also shows that choosing the snapping left no
    // undo step of its own.
    EXPECT_FALSE (undoManager().canUndo()) << "one undo step";
    settle();
    EXPECT_EQ (panel.getList().getRow (0)->getNumSubItems(), 1);
}

TEST_F (LibraryPanelWindow, AClickOnAnInstanceSelectsItEverywhereAndCentresBothViewsOnItsStart)
{
    // Far enough from the start that both views can centre it.
    auto* reference = &place (*verse, track(), 40 * quarter);
    auto& panel = openLibrary();
    // Sub-item 0 is the instance from the set-up; the one just placed follows it.
    auto& instance = *panel.getList().getRow (0)->getSubItem (1);
    ASSERT_EQ (instance.getReference(), reference);
    click (instance);
    EXPECT_EQ (libraryModel().getSelectedReference(), reference);
    EXPECT_EQ (libraryModel().getSelectedGroup(), verse);
    EXPECT_EQ (model->getCurrentTrack(), &track());
    const auto& selected = editorModel().getSelection().getSelectedGroupReferences();
    EXPECT_NE (std::find (selected.begin(), selected.end(), reference), selected.end());
    // The two coordinate systems are cast to their common base so that one loop can check both
    // views.
    for (CoordinateState* view : { (CoordinateState*) &model->getArrangementViewModel()->getCoordinateSystem(),
                                   (CoordinateState*) &editorModel().getCoordinateSystem() })
    {
        const auto [left, right] = view->getTimeViewRange();
        EXPECT_NEAR ((left + right) / 2.0, (double) reference->blickOffset, quarter / 8.0);
    }

    // Again on the selected instance: nothing moves.
    model->getArrangementViewModel()->getCoordinateSystem().setTimeLeft (0.0);
    click (instance);
    EXPECT_EQ (model->getArrangementViewModel()->getCoordinateSystem().getTimeViewRange().first, 0.0);
}

TEST_F (LibraryPanelWindow, EachMenuActionIsOneUndoStepAndADismissedMenuDoesNothing)
{
    struct Case
    {
        const char* name;
        int item; // of the instance menu; 0 for the group menu's "Delete Group"
        std::function<bool (Project&, Track&)> done;
    };
    // Each check looks at the document just after the action. Disbanding moves the verse's five
    // notes into the track's main group, dissociating adds a third group named "Verse*", and
    // deleting the group takes its instance along and leaves the chorus alone.
    const Case cases[] = {
        { "disband", LibraryListSubItem::disbandItem,
          [] (Project&, Track& t) { return t.getNumGroupReferences() == 0 && t.mainGroup.getNumNotes() == 5; } },
        { "dissociate", LibraryListSubItem::dissociateItem,
          [] (Project& p, Track& t) { return p.getNumNoteGroups() == 3 && t.getGroupReference (1)->getTarget()->getName() == "Verse*"; } },
        { "delete instance", LibraryListSubItem::deleteInstanceItem, [] (Project&, Track& t) { return t.getNumGroupReferences() == 0; } },
        { "delete group", 0, [] (Project& p, Track& t) { return p.getNumNoteGroups() == 1 && t.getNumGroupReferences() == 0; } },
    };
    auto& panel = openLibrary();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Fetched again for every case, because the action and undo of the case before may have
        // replaced the rows.
        auto& row = *panel.getList().getRow (0);
        // 0 is what a popup menu reports when it is closed without a choice. Neither the group's
        // menu nor the instance's may record an undo step for it.
        row.applyMenuResult (0);
        row.getSubItem (0)->applyMenuResult (0);
        EXPECT_FALSE (undoManager().canUndo()) << "a dismissed menu";

        if (c.item == 0)
            row.applyMenuResult (LibraryListItem::deleteGroupItem);
        else
            row.getSubItem (0)->applyMenuResult (c.item);
        settle();
        EXPECT_TRUE (c.done (project(), track()));
        EXPECT_EQ (panel.getList().getNumRows(), project().getNumNoteGroups());

        // One undo must bring back both the groups and the instance, since the next case starts
        // from the same two groups and one placement.
        EXPECT_TRUE (undoManager().undo());
        EXPECT_FALSE (undoManager().canUndo());
        settle();
        EXPECT_EQ (project().getNumNoteGroups(), 2);
        EXPECT_EQ (track().getNumGroupReferences(), 1);
        ASSERT_EQ (panel.getList().getNumRows(), 2);
        EXPECT_EQ (panel.getList().getRow (0)->getNumSubItems(), 1);
        undoManager().clearUndoHistory();
    }
}

TEST_F (LibraryPanelWindow, RowsAreRenamedCollapsedAndReorderedByHand)
{
    auto& panel = openLibrary();
    auto& list = panel.getList();

    // Double-clicking the handle column opens no editor; the title does.
    doubleClickAt (inWindow (*list.getRow (1), { 12, 40 }));
    EXPECT_FALSE (list.getRow (1)->getNameLabel().isBeingEdited());
    doubleClickAt (rowTitle (panel, 1));
    ASSERT_TRUE (list.getRow (1)->getNameLabel().isBeingEdited());
    // Selects the whole old name, so that the typed letters replace it rather than add to it.
    pressKey (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    for (auto c : juce::String ("Hook"))
        pressKey (juce::KeyPress ((int) c, {}, c));
    pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (chorus->getName(), "Hook");
    EXPECT_EQ (list.getRow (1)->getNameLabel().getText(), "Hook");
    EXPECT_TRUE (undoManager().undo());
    settle();
    EXPECT_EQ (list.getRow (1)->getNameLabel().getText(), "Chorus");

    // The toggle collapses the verse to its title: the chorus moves up, the range shrinks.
    click (list.getRow (0)->getCollapseToggle());
    EXPECT_TRUE (libraryModel().getRow (0)->isCollapsed());
    EXPECT_EQ (list.getRow (1)->getY(), 48);
    // Three lines remain: the verse's title, and the chorus's title with its "(not in use)" line,
    // 3 * 48 = 144.
    EXPECT_EQ (panel.getScrollBar().getMaximumRangeLimit(), 3 * 48.0);
    screenshot (*window, "library-verse-collapsed");

    // The chorus's handle dragged onto the verse moves it to the top of the library.
    undoManager().clearUndoHistory();
    mouse->drag (inWindow (*list.getRow (1), { 12, 30 }), inWindow (*list.getRow (0), { 12, 10 }));
    settle();
    EXPECT_EQ (project().getNoteGroup (0), chorus);
    EXPECT_EQ (list.getRow (0)->getModel()->getGroup(), chorus);
    EXPECT_TRUE (undoManager().undo());
    EXPECT_FALSE (undoManager().canUndo());
    settle();
    EXPECT_EQ (list.getRow (0)->getModel()->getGroup(), verse);
}

TEST_F (LibraryPanelWindow, AWheelOverARowScrollsTheListAndADropHintAboveItStaysAtItsTopEdge)
{
    // Enough groups to overflow the list: ten groups of two lines each make 20 * 48 = 960 in
    // height.
    for (int i = 0; i < 8; ++i)
        addLibraryGroup ("Extra " + juce::String (i));
    settle();
    auto& panel = openLibrary();
    auto& list = panel.getList();
    ASSERT_GT (libraryModel().getTopLeftStackLength(), list.getHeight());

    const auto wheelAt = [&] (juce::Point<int> at) {
        juce::MouseWheelDetails wheel { 0.0f, -0.5f, false, false, false };
        // The wheel enters through the window's native peer, so it is routed to whatever lies
        // under the pointer, here a row, and has to reach the list from there. A negative vertical
        // delta scrolls towards the end.
        window->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), juce::Time::currentTimeMillis(), wheel);
        settle();
    };
    wheelAt (rowTitle (panel, 0));
    ASSERT_GT (list.getScrollOffset(), 0);
    // Rows are shifted up by the scroll offset: with an offset of 100 the first row would sit at
    // -100.
    EXPECT_EQ (list.getRow (0)->getY(), -list.getScrollOffset());
    EXPECT_EQ (panel.getScrollBar().getCurrentRangeStart(), list.getScrollOffset());

    libraryModel().showReinsertionHint (ResizableItemModel::ModeTLAttached, 0, true);
    settle();
    // The first row's top is now above the visible area, yet the hint stays at 0 with some height,
    // so it can still be seen.
    EXPECT_EQ (list.getDropHintBounds().getY(), 0);
    EXPECT_GT (list.getDropHintBounds().getHeight(), 0);
    libraryModel().hideReinsertionHint();
    settle();
    EXPECT_TRUE (list.getDropHintBounds().isEmpty());
}
