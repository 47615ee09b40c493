/*
 * Drives the views of a resizable dock with synthetic mouse events and checks the bounds, the
 * pixels and the model behind them. DockFixture builds a dock with one panel in each stack, and
 * the tests put a title, an edge or a drag area on one of its items; a gesture on the view then
 * shows up in the model as a new length, a removed item or a move to another stack. Stacks are
 * addressed by kind: 0 is top-left, 1 is bottom-right and 2 holds detached panels. The last two
 * tests float panels that have no dock model.
 */
#include "model/TopLevelObject.h"
#include "tools/testing/MessageLoop.h"
#include "ui/toolkit/DetachablePanel.h"
#include "ui/toolkit/ResizableItemTitle.h"

#include "ToolkitTestSupport.h"

using toolkit_test::mouseEvent;

namespace panel_tests
{
struct MenuPanel : ResizableItemModel
{
    explicit MenuPanel (int mode) : ResizableItemModel (mode) {}
    juce::String getTitle() const override { return "Parameters"; }
    juce::PopupMenu getTitleMenu() override
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Reset");
        return menu;
    }
};

struct DetachingDock : ResizableContainerModel
{
    explicit DetachingDock (int policy) : ResizableContainerModel (policy) {}
    bool allowsDetaching() const override { return true; }
};

// A dock 800 px long holding one top-left and one bottom-right panel of extent 124.
struct DockFixture
{
    // A content length of 100 gives the extent of 124, so 24 px of each panel are not content.
    // Mode ModeTLAttached puts the first panel in stack 0, ModeBRAttached the second in stack 1.
    explicit DockFixture (int policy = ResizableContainerModel::Stack) : dock (policy)
    {
        dock.setParent (&owner);
        dock.addItem (std::make_unique<MenuPanel> (ResizableItemModel::ModeTLAttached));
        dock.addItem (std::make_unique<MenuPanel> (ResizableItemModel::ModeBRAttached));
        dock.setContentLength (800, false);
        for (auto kind : { 0, 1 })
            dock.getItem (kind, 0)->setContentLength (100, false);
    }
    ResizableItemModel& top() { return *dock.getItem (0, 0); }
    ResizableItemModel& bottom() { return *dock.getItem (1, 0); }

    // Declared before the dock, so that the dock, which is given a pointer to it, is destroyed
    // first.
    TopLevelObject owner;
    DetachingDock dock;
};

// The view of the top-left panel: a detachable frame with a drag area 20 px high.
struct Frame : DetachablePanel
{
    Frame (ResizableItemModel& model, ReinsertionDragArea::Mode mode) : DetachablePanel (true), area (&model, mode)
    {
        addAndMakeVisible (area);
    }
    ReinsertionDragArea area;
};
} // namespace panel_tests

using namespace panel_tests;

class PanelViews : public toolkit_test::ThemedTest
{
};

TEST_F (PanelViews, TitleLayout)
{
    DockFixture f;
    ResizableItemTitle title (&f.top(), true);
    title.setSize (60, 24);
    // The buttons are placed from the right: the close button ends 4 px before the edge (60 - 4 -
    // 24 = 32) and the menu button adjoins it (32 - 24 = 8).
    EXPECT_EQ (title.getCloseButton().getBounds(), juce::Rectangle<int> (32, 0, 24, 24));
    EXPECT_EQ (title.getMenuButton().getBounds(), juce::Rectangle<int> (8, -1, 24, 24));
    EXPECT_EQ (title.getCollapseButton().getBounds(), juce::Rectangle<int> (10, 0, 10, 24));
    EXPECT_GE (title.getPreferredWidth(), 110);
    EXPECT_EQ (title.getPreferredWidth(), juce::jmax (110, title.getTitleTextWidth() + 50));

    // At 3 px there is no room for a button, and the widths have to stop at 0 instead of turning
    // negative.
    title.setSize (3, 24);
    EXPECT_EQ (title.getCloseButton().getWidth(), 0);
    EXPECT_EQ (title.getMenuButton().getWidth(), 0);

    title.setSize (260, 24);
    const auto image = toolkit_test::paint (title);
    toolkit_test::saveScreenshot (image, "panel-title");
    EXPECT_EQ (toolkit_test::pixelAt (image, 100, 23), 0xFF363737u);

    title.getCloseButton().triggerClick();
    // triggerClick only posts a message, so the panel stays in the dock until the queue has been
    // dispatched.
    ASSERT_TRUE (ql::testing::dispatchPostedMessages());
    EXPECT_EQ (f.dock.getNumItems (0), 0) << "the close button removes the panel";
}

TEST_F (PanelViews, EdgeDragsResizeTheContent)
{
    DockFixture f;
    ResizableItemEdge edge (&f.bottom());
    edge.setSize (200, 4);
    edge.mouseDown (mouseEvent (edge, { 10.0f, 2.0f }));
    // From y = 2 to y = -28 the pointer climbs 30 px, which takes the content from 100 to 130.
    edge.mouseDrag (mouseEvent (edge, { 10.0f, -28.0f }, {}, { 10.0f, 2.0f }, 1, true));
    edge.applyPendingDrag();
    EXPECT_EQ (f.bottom().getContentLength(), 130) << "dragging a bottom-right edge up lengthens it";
    // This is 198 px below the press, more than the whole content length, so the minimum of 76
    // takes over.
    edge.mouseDrag (mouseEvent (edge, { 10.0f, 200.0f }, {}, { 10.0f, 2.0f }, 1, true));
    edge.applyPendingDrag();
    EXPECT_EQ (f.bottom().getContentLength(), 76) << "stops at the minimum";

    // In a filled stack with only top-left items, the last one's edge lies on the border.
    TopLevelObject owner;
    DetachingDock filled (ResizableContainerModel::Fill);
    filled.setParent (&owner);
    filled.addItem (std::make_unique<MenuPanel> (0));
    filled.addItem (std::make_unique<MenuPanel> (0));
    EXPECT_TRUE (ResizableItemEdge (filled.getItem (0, 0)).isActive());
    EXPECT_FALSE (ResizableItemEdge (filled.getItem (0, 1)).isActive());
}

TEST_F (PanelViews, DragAreaDestinations)
{
    DockFixture f;
    juce::Component anchor;
    anchor.setSize (400, 900);
    Frame frame (f.top(), ReinsertionDragArea::Vertical);
    anchor.addAndMakeVisible (frame);
    // The frame starts 24 px down in the anchor, which shifts the dock's positions by as much: the
    // top-left panel ends at 24 + 124 = 148, and the bottom-right one starts at 24 + 800 - 124 =
    // 700.
    frame.setBounds (0, 24, 400, 124);
    frame.area.setBounds (29, 1, 100, 20);

    // The top-left panel ends at 148; the free space runs to 700. Area y = position - 128.
    const auto at = [&] (int position) {
        return frame.area.computeDestination (mouseEvent (frame.area, { 50.0f, (float) (position - 128) }, {}, { 50.0f, 10.0f }, 1, true));
    };
    const auto join = at (148 + 80);
    EXPECT_EQ (join.kind, 1);
    EXPECT_EQ (join.index, 1) << "joins the bottom-right stack at its free-space end";
    EXPECT_FALSE (join.overItem);
    // 720 lies inside the bottom-right panel, so the answer is that panel's own index, 0, with
    // overItem set, and not the index after it.
    const auto over = at (720);
    EXPECT_EQ (over.kind, 1);
    EXPECT_EQ (over.index, 0);
    EXPECT_TRUE (over.overItem);

    // A drop 80 px past the panel's end still joined a stack; 150 px past it, far from both
    // stacks, the answer is kind 2, which detaches.
    const auto far = at (148 + 150);
    EXPECT_EQ (far.kind, 2);
    // The release at the same place carries out the destination just computed: the item moves to
    // stack 2 and the 400 px wide frame floats at 200.
    frame.area.mouseUp (mouseEvent (frame.area, { 50.0f, (float) (148 + 150 - 128) }, {}, { 50.0f, 10.0f }, 1, true));
    EXPECT_TRUE (frame.isDetached());
    EXPECT_EQ (frame.getWidth(), 200) << "a title-bar drag frees the width, halved";
    EXPECT_EQ (f.dock.getNumItems (2), 1);
    EXPECT_FALSE (f.dock.isReinsertionHintVisible());

    DockFixture rows;
    // Where the Vertical mode would detach, a VerticalRow answers with kind -1, which stands for
    // no destination.
    Frame row (rows.top(), ReinsertionDragArea::VerticalRow);
    row.area.setBounds (0, 0, 100, 20);
    EXPECT_EQ (row.area.computeDestination (mouseEvent (row.area, { 10.0f, 300.0f }, {}, { 10.0f, 5.0f }, 1, true)).kind, -1)
        << "a row released between the stacks goes nowhere";
}

TEST_F (PanelViews, DetachablePanelDragStopsInsideAnAnchorBelowAMenuBar)
{
    // The anchor sits under a 24 px bar, as the main component does under the menu bar: the
    // pointer stops 10 px inside the anchor itself, wherever it lies in the parent.
    toolkit_test::tolerateXErrors();
    struct AnchoredPanel : DetachablePanel
    {
        explicit AnchoredPanel (juce::Component& a) : DetachablePanel (true), anchor (a) {}
        juce::Component* getAnchorComponent() override { return &anchor; }
        juce::Component& anchor;
    };
    juce::Component parent, anchor;
    parent.setSize (600, 624);
    parent.addAndMakeVisible (anchor);
    anchor.setBounds (0, 24, 600, 600);
    AnchoredPanel panel (anchor);
    parent.addAndMakeVisible (panel);
    panel.setBounds (100, 200, 200, 200);
    panel.detach (100, 200, 200, false);

    struct Case { const char* name; juce::Point<float> pointer; juce::Point<int> expectedInParent; };
    // The anchor covers y = 24 to 624 in the parent, so the grabbed point is held between 34 and
    // 614 vertically and between 10 and 590 horizontally. The coordinate that is not pushed out
    // stays at 100 + 10 or 200 + 10.
    const Case cases[] = {
        { "far above", { 10.0f, -5000.0f }, { 110, 24 + 10 } },
        { "far below", { 10.0f, 5000.0f }, { 110, 24 + 590 } },
        { "far left", { -5000.0f, 10.0f }, { 10, 210 } },
        { "far right", { 5000.0f, 10.0f }, { 590, 210 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The pointer positions are relative to the panel, which the previous case has moved, so
        // each case has to start from the same place with a new drag.
        panel.setTopLeftPosition (100, 200);
        panel.beginDrag();
        panel.dragTo (mouseEvent (panel, c.pointer, {}, { 10.0f, 10.0f }, 1, true));
        // The grabbed point, 10 px into the panel, is where the pointer was held.
        EXPECT_EQ (panel.getPosition() + juce::Point<int> (10, 10), c.expectedInParent);
    }
}

TEST_F (PanelViews, DetachablePanelFloatsInsideItsAnchor)
{
    toolkit_test::tolerateXErrors();
    juce::Component parent;
    parent.setSize (600, 600);
    DetachablePanel panel (true);
    parent.addAndMakeVisible (panel);
    panel.setBounds (0, 100, 300, 400);
    panel.beginDrag();
    // Detaching here halves the height, from 400 to 200, where the title-bar drag above halved the
    // width.
    panel.detachAt (mouseEvent (panel, { 10.0f, 10.0f }), false);
    EXPECT_EQ (panel.getHeight(), 200);
    ASSERT_NE (panel.getResizableBorder(), nullptr);

    panel.beginDrag();
    const auto start = panel.getPosition();
    panel.dragTo (mouseEvent (panel, { 5000.0f, 10.0f }, {}, { 10.0f, 10.0f }, 1, true));
    // The pointer stops 10 px inside the anchor's right edge (at 590 in the parent).
    EXPECT_EQ (panel.getX() - start.x, 590 - (start.x + 10));

    panel.setBounds (panel.getX(), 50, panel.getWidth(), 200);
    // JUCE's resizable border, when it has no constrainer, hands its new bounds to the positioner,
    // so this call acts like pulling the top border up. The top is cut from -30 to 0 while the
    // bottom stays at 250, which leaves a height of 280 - 30 = 250.
    panel.getPositioner()->applyNewBounds ({ panel.getX(), -30, panel.getWidth(), 280 });
    EXPECT_EQ (panel.getY(), 0);
    EXPECT_EQ (panel.getHeight(), 250);
    EXPECT_EQ (panel.getDetachedLength(), 250);

    panel.attach();
    EXPECT_FALSE (panel.isDetached());
    EXPECT_EQ (panel.getResizableBorder(), nullptr);

    DetachablePanel fixed (false);
    parent.addAndMakeVisible (fixed);
    fixed.setBounds (0, 0, 300, 300);
    // The third argument is the width to float at, and it is taken as given, not halved.
    fixed.detach (20, 30, 150, true);
    EXPECT_TRUE (fixed.isDetached());
    EXPECT_EQ (fixed.getWidth(), 150);
    EXPECT_EQ (fixed.getResizableBorder(), nullptr) << "floats with a shadow but without a border";
}
