// The simple side-panel list: its rows' places, selection, buttons and hover, with mouse events
// delivered through the window of the list on the desktop.
#include "tools/testing/MessageLoop.h"
#include "tools/testing/XErrors.h"
#include "ui/panels/SimpleSidePanelList.h"

#include <gtest/gtest.h>

namespace
{
// A row with a fixed id and height. The id is independent of the position, so a test can give two
// rows the same one, and the counter shows whether a click reached the like button.
struct ListRow : SimpleSidePanelListItem
{
    ListRow (Listener& l, int rowId, int rowHeight) : SimpleSidePanelListItem (l, false), id (rowId), height (rowHeight) {}
    int getItemId() const override { return id; }
    int getItemHeight() const override { return height; }
    juce::String getDetailText() const override { return "detail"; }
    void likeButtonClicked() override { ++likes; }
    int id, height, likes = 0;
};

// A list that is also the listener of its own rows and records the id of each selection reported
// to it.
struct List : SimpleSidePanelListContainer
{
    ListRow& add (int id, int height = 24)
    {
        auto* row = new ListRow (*this, id, height);
        items.add (row);
        row->setButtonsShown (true, true);
        addAndMakeVisible (row);
        // Called by hand because adding a child doesn't resize the list. The row must already be
        // in items to get its place.
        resized();
        return *row;
    }
    void itemSelected (SimpleSidePanelListItem& item) override { hooked.add (item.getItemId()); }
    // The unchecked cast holds because add() puts nothing but ListRow objects into the list.
    ListRow& row (int index) { return *static_cast<ListRow*> (items[index]); }
    juce::Array<int> hooked;
};

// Shows the list in a desktop window of its own, since mouse() sends its events through that
// window's peer.
struct SimpleSidePanelListTest : ::testing::Test
{
    SimpleSidePanelListTest()
    {
        ql::testing::tolerateXErrors();
        list.setSize (200, 300);
        list.addToDesktop (0);
        list.setVisible (true);
    }
    ~SimpleSidePanelListTest() override { list.removeFromDesktop(); }

    // One mouse event through the list's window, as the windowing system sends it.
    void mouse (juce::Point<int> at, juce::ModifierKeys buttons)
    {
        // Moves the clock 20 ms on for each event, so that no two share a timestamp.
        time += 20;
        list.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), buttons,
                                          juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }
    // Takes a point in the component's own coordinates and converts it to the list's. The pointer
    // first arrives with no button down, then presses and releases.
    void click (juce::Component& c, juce::Point<int> at)
    {
        const auto point = list.getLocalPoint (&c, at);
        mouse (point, {});
        mouse (point, juce::ModifierKeys::leftButtonModifier);
        mouse (point, {});
    }

    List list;
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace

TEST_F (SimpleSidePanelListTest, RowsStackWithTwoPixelGapsAndScroll)
{
    EXPECT_EQ (list.getTotalHeight(), 2) << "an empty list";
    list.add (0);
    list.add (1, 60);
    list.add (2);
    // Gaps of 2 lie above, between and below the rows: 2 + 24 + 2 + 60 + 2 + 24 + 2 = 116. The
    // third row starts at 2 + 24 + 2 + 60 + 2 = 90.
    EXPECT_EQ (list.getTotalHeight(), 116);
    const int tops[] = { 2, 28, 90 };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (list.row (i).getBounds(), juce::Rectangle<int> (2, tops[i], 196, list.row (i).height));
    }
    list.setScrollPosition (30);
    // The first row's top of 2 less the scroll position of 30.
    EXPECT_EQ (list.row (0).getY(), -28);

    // In a row 200 wide: like 8 pixels inside the right end, delete just left of it, both 16 square.
    list.row (0).setSize (200, 24);
    // 200 - 8 - 16 gives x = 176, and 16 less gives 160 for delete. Centring 16 in a height of 24
    // gives y = 4.
    EXPECT_EQ (list.row (0).getLikeButton().getBounds(), juce::Rectangle<int> (176, 4, 16, 16));
    EXPECT_EQ (list.row (0).getDeleteButton().getBounds(), juce::Rectangle<int> (160, 4, 16, 16));
}

TEST_F (SimpleSidePanelListTest, ClicksSelectRowsButNotThroughTheirButtons)
{
    auto& first = list.add (5);
    auto& second = list.add (5);
    auto& other = list.add (7);
    // The argument is matched against the rows' ids, not their positions: 5 selects two rows of a
    // list of three, and 9 matches none and clears the selection.
    list.setSelectedIndex (5);
    EXPECT_TRUE (first.isSelected() && second.isSelected()) << "both rows of the id";
    list.setSelectedIndex (9);
    EXPECT_FALSE (first.isSelected() || second.isSelected() || other.isSelected());

    click (other, other.getLikeButton().getBounds().getCentre());
    EXPECT_EQ (other.likes, 1);
    EXPECT_FALSE (other.isSelected());
    click (other, { 30, 12 });
    EXPECT_TRUE (other.isSelected());
    // A single entry shows that neither setSelectedIndex() nor the click on the like button
    // reported a selection.
    EXPECT_EQ (list.hooked, juce::Array<int> { 7 });

    first.setEnabled (false);
    click (first, { 30, 12 });
    EXPECT_FALSE (first.isSelected()) << "a disabled row ignores clicks";
    juce::Image image (juce::Image::ARGB, 200, 100, true);
    juce::Graphics g (image);
    // Paints a disabled row and a selected one together. No pixel is compared; the painting only
    // has to complete.
    list.paintEntireComponent (g, false);
}

TEST_F (SimpleSidePanelListTest, TheDeleteButtonShowsOnHoverExceptOnTheFirstRow)
{
    auto& first = list.add (0);
    auto& second = list.add (1);
    for (auto* row : { &first, &second })
    {
        SCOPED_TRACE (row->id);
        EXPECT_FALSE (row->getDeleteButton().isVisible());
        // An event with no button down is a plain hover.
        mouse (list.getLocalPoint (row, juce::Point<int> (30, 12)), {});
        EXPECT_EQ (row->getDeleteButton().isVisible(), row->id > 0);
        // Two rows of 24 end at 52, so this point is below both and the pointer leaves the row.
        mouse ({ 100, 250 }, {});
        EXPECT_FALSE (row->getDeleteButton().isVisible());
    }
}
