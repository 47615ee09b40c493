/*
 * Checks how a stack of panels shares out length, keeps panels open, moves and saves them, and
 * announces removals. Most tests build a Stack, which gives each panel a content length of 100 and
 * then clears the recorded events, so a test starts from known lengths and sees only its own
 * events. Panel and Dock supply the titles and the item creation that restoring needs.
 */
#include "model/TopLevelMessageListener.h"
#include "model/TopLevelObject.h"
#include "editing/viewmodels/ResizableContainerModel.h"

namespace container_tests
{
using Item = ResizableItemModel;
using Container = ResizableContainerModel;

// The title doubles as the type of the saved tree, through getTypeName, so Dock can rebuild a
// panel with its title from that type.
struct Panel : Item
{
    explicit Panel (int mode, juce::String name = "Panel") : Item (mode), title (std::move (name)) {}
    juce::String getTitle() const override { return title; }
    juce::String title;
};

struct Dock : Container
{
    explicit Dock (int policy) : Container (policy) {}
    // The state is restored before the panel has a container, so restoring it triggers no layout
    // or move.
    std::unique_ptr<Item> createItem (const juce::ValueTree& tree) override
    {
        auto item = std::make_unique<Panel> (Item::attachmentModeFromName (tree["attachmentMode"].toString()), tree.getType().toString());
        item->restoreState (tree);
        return item;
    }
};

// A container under a top-level owner, with the events it posts.
struct Stack : TopLevelMessageListener
{
    explicit Stack (int policy, int fitted, std::vector<int> modes) : TopLevelMessageListener (0), container (policy)
    {
        container.setParent (&owner);
        for (auto mode : modes)
            container.addItem (std::make_unique<Panel> (mode));
        container.fitItemsToLength (fitted);
        // Lengths are set after the fitting and without relayout, so they are 100 whatever the
        // policy did to the panels.
        for (auto kind : { 0, 1, 2 })
            for (int i = 0; i < container.getNumItems (kind); ++i)
                container.getItem (kind, i)->setContentLength (100, false);
        events.clear();
    }

    void handleMessage (ObjectPath, const juce::Message& m) override { events.add (typeid (m).name()); }

    Item& tl (int i) { return *container.getItem (0, i); }
    Item& br (int i) { return *container.getItem (1, i); }

    std::vector<int> contents() const
    {
        std::vector<int> lengths;
        for (auto* item : container.getAttachedItemsDownward())
            lengths.push_back (item->getContentLength());
        return lengths;
    }

    // Declared before the container so that the parent is destroyed after it.
    TopLevelObject owner;
    Dock container;
    juce::StringArray events;
};

// Three top-left and two bottom-right panels. At content 100 plus a 24 pixel title bar each, they
// take 620.
const std::vector<int> fiveItems { 0, 0, 0, 1, 1 };
} // namespace container_tests

using namespace container_tests;

TEST (ResizableContainerModel, LayoutExamples)
{
    struct Case
    {
        const char* name;
        int policy, fitted, kind, index;
        std::vector<int> downward; // TL0 TL1 TL2 BR1 BR0
    };
    // The five panels take 620. At 500, the three after TL1 and then TL1 itself drop by 24 to the
    // minimum of 76, which still leaves 524, while TL0 keeps its 100. At 700, the spare 80 goes
    // out in shares of 17 (80 / 5 + 1) from the anchor's end, and the last panel reached gets the
    // remaining 12.
    const Case cases[] = {
        { "stack shrinks the items after the anchor, then the anchor", Container::Stack, 500, 0, 1, { 100, 76, 76, 76, 76 } },
        { "fill spreads the spare length downward", Container::Fill, 700, 0, 0, { 117, 117, 117, 117, 112 } },
        { "fill spreads the spare length upward", Container::Fill, 700, 1, 0, { 112, 117, 117, 117, 117 } },
        { "manual changes nothing", Container::Manual, 500, 0, 1, { 100, 100, 100, 100, 100 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Stack s (c.policy, 300, fiveItems);
        // Fitting is set directly: growing the stack through fitItemsToLength re-lays it out.
        s.container.fitItemsToLength (c.fitted);
        for (auto* item : s.container.getAttachedItemsDownward())
            item->setContentLength (100, false);
        s.container.updateLayout (c.kind, c.index);
        EXPECT_EQ (s.contents(), c.downward);
    }
}

TEST (ResizableContainerModel, FillSpreadsAFewPixelsFromTheAnchorSide)
{
    Stack s (Container::Fill, 300, { 0, 0, 0, 0 });
    // Leaves 5 spare pixels for four panels: shares of 2 (5 / 4 + 1) run out as 2, 2, 1 and 0.
    s.container.fitItemsToLength (4 * 124 + 5);
    for (auto* item : s.container.getAttachedItemsDownward())
        item->setContentLength (100, false);
    s.container.updateLayout (0, 0);
    EXPECT_EQ (s.contents(), (std::vector<int> { 102, 102, 101, 100 }));
}

TEST (ResizableContainerModel, CollapsingInAFilledStack)
{
    {
        Stack single (Container::Fill, 300, { 0 });
        single.tl (0).setCollapsed (true, true);
        EXPECT_FALSE (single.tl (0).isCollapsed()) << "the only attached item stays expanded";
    }
    Stack s (Container::Fill, 600, { 0, 0, 1, 2 });
    s.tl (1).setCollapsed (true, true);
    s.br (0).setCollapsed (true, true);
    s.container.getItem (2, 0)->setCollapsed (true, false);
    s.events.clear();
    // Closing TL0 must not leave the filled stack without an open panel, so the other attached
    // ones end up open.
    s.tl (0).setCollapsed (true, true);
    EXPECT_FALSE (s.tl (1).isCollapsed());
    EXPECT_FALSE (s.br (0).isCollapsed());
    EXPECT_TRUE (s.tl (0).isCollapsed());
    EXPECT_TRUE (s.container.getItem (2, 0)->isCollapsed()) << "detached items stay as they are";
}

TEST (ResizableContainerModel, ContentLengthAndExtents)
{
    Stack s (Container::Stack, 1000, fiveItems);
    s.tl (0).setContentLength (10, false);
    EXPECT_EQ (s.tl (0).getContentLength(), 76);
    EXPECT_TRUE (s.events.contains (typeid (Item::EventContentResized).name()));

    // Passing false skips only the layout of a container around this one; contentLengthChanged
    // still fits the panels to 1000.
    s.container.setContentLength (1000, false);
    // The first 24 is the container's title bar. The 100 is TL0's whole extent, 24 plus the
    // clamped 76, not a content length of 100.
    EXPECT_EQ (s.tl (1).getExtentInContainer(), (std::pair<int, int> { 24 + 100, 24 + 100 + 124 }));
    // This is 24 + 1000 = 1024, so BR0 spans 900 to 1024.
    const auto bottom = 24 + s.container.getContentLength();
    EXPECT_EQ (s.br (0).getExtentInContainer(), (std::pair<int, int> { bottom - 124, bottom }));
    EXPECT_TRUE (s.tl (0).isFirstInContainer());
    EXPECT_TRUE (s.br (0).isFirstInBottomRightStack());
}

TEST (ResizableContainerModel, ReinsertionHintRanges)
{
    Stack s (Container::Stack, 1000, fiveItems);
    // Index 3 is one past the last top-left panel. Asking for the range rewrites the hint to the
    // lower edge of panel 2, so the range must be read before the index and edge are checked.
    s.container.showReinsertionHint (0, 3, true);
    const auto last = s.tl (2).getExtentInContainer();
    EXPECT_EQ (s.container.getReinsertionHintRange(), (std::pair<int, int> { last.second - 1, last.second }));
    EXPECT_EQ (s.container.getHintIndex(), 2);
    EXPECT_FALSE (s.container.isHintAtUpperEdge());

    s.container.showReinsertionHint (1, 0, true);
    const auto br0 = s.br (0).getExtentInContainer();
    EXPECT_EQ (s.container.getReinsertionHintRange(), (std::pair<int, int> { br0.first, br0.first + 1 }));
    s.container.hideReinsertionHint();
    EXPECT_EQ (s.container.getReinsertionHintRange(), (std::pair<int, int> { 0, 0 }));
}

TEST (ResizableContainerModel, AddRemoveReinsertAndDetachedAnchor)
{
    Stack s (Container::Stack, 500, { 0, 0, 0, 2 });
    auto* moving = &s.tl (0);
    // Index 99 lies past the end of the empty bottom-right list, so the panel lands at 0. The
    // pointer stays the same: the panel is moved, not rebuilt.
    s.container.reinsertItem (0, 0, 1, 99);
    EXPECT_EQ (s.container.getItem (1, 0), moving);
    EXPECT_EQ (moving->getAttachmentMode(), Item::ModeBRAttached);

    s.container.reinsertItem (0, 7, 1, 0);
    EXPECT_EQ (s.container.getNumItems (0), 2) << "an invalid source moves nothing";

    // A detached anchor without bottom-right items anchors on the last top-left item.
    Stack t (Container::Stack, 350, { 0, 0, 0, 2 });
    // The three attached panels take 372, which is 22 more than 350. TL1 gives up all 22 and the
    // anchor TL2 keeps its 100.
    t.container.updateLayout (2, 0);
    EXPECT_EQ (t.contents(), (std::vector<int> { 100, 78, 100 }));

    // The events were cleared after set-up, so the one found below shows that a removal at an
    // index with no panel is still announced.
    t.container.removeItem (0, 9);
    EXPECT_EQ (t.container.getNumItems (0), 3);
    EXPECT_TRUE (t.events.contains (typeid (Container::EventAddRemoveItem).name()));
    t.container.clearItems();
    EXPECT_EQ (t.container.getNumAttachedItems(), 0);
}

TEST (ResizableContainerModel, SavesAndRestoresItsLayout)
{
    Stack s (Container::Stack, 1000, { 0, 1, 2 });
    s.tl (0).setCollapsed (true, false);
    const auto saved = s.container.saveState();
    // One child per panel, in the order top-left, bottom-right, detached.
    EXPECT_EQ (saved.getNumChildren(), 3);
    EXPECT_EQ (saved.getChild (0)["attachmentMode"].toString(), "ModeTLAttached");
    EXPECT_EQ (saved.getChild (2)["attachmentMode"].toString(), "ModeDetached");

    TopLevelObject owner;
    Dock restored (Container::Stack);
    restored.setParent (&owner);
    restored.restoreState (saved);
    EXPECT_EQ (restored.getNumItems (0), 1);
    EXPECT_EQ (restored.getNumItems (1), 1);
    EXPECT_EQ (restored.getNumItems (2), 1);
    EXPECT_TRUE (restored.getItem (0, 0)->isCollapsed());

    // Starts attached top-left, so the fallback to bottom-right for an unknown name shows as a
    // change.
    Panel loose (Item::ModeTLAttached);
    juce::ValueTree odd ("Panel");
    odd.setProperty ("attachmentMode", "Sideways", nullptr);
    loose.restoreState (odd);
    EXPECT_EQ (loose.getAttachmentMode(), Item::ModeBRAttached);
}

// A view that still shows an item reads it while it hears of the item's removal (ASan catches a
// read of a destroyed item).
TEST (ResizableContainerModel, RemovalsAreAnnouncedWhileTheItemsLive)
{
    struct Watcher : TopLevelMessageListener
    {
        Watcher() : TopLevelMessageListener (0) {}
        void handleMessage (ObjectPath, const juce::Message& m) override
        {
            if (dynamic_cast<const Container::EventAddRemoveItem*> (&m) != nullptr || dynamic_cast<const Container::EventClearItems*> (&m) != nullptr)
                for (auto* item : shown)
                    titles.add (item->getTitle());
        }
        // Not owning: once the panel is removed these pointers dangle, so they are read only
        // inside handleMessage.
        std::vector<Item*> shown;
        juce::StringArray titles;
    };
    struct Case
    {
        const char* what;
        std::function<void (Container&)> remove;
    };
    const Case cases[] {
        { "removeItem", [] (Container& c) { c.removeItem (Item::ModeBRAttached, 0); } },
        { "clearItems", [] (Container& c) { c.clearItems(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TopLevelObject owner;
        Dock container (Container::Fill);
        container.setParent (&owner);
        container.addItem (std::make_unique<Panel> (Item::ModeBRAttached, "Loudness"));
        Watcher watcher;
        watcher.shown.push_back (container.getItem (Item::ModeBRAttached, 0));
        c.remove (container);
        // A single title also shows that the removal sent only one such event.
        EXPECT_EQ (watcher.titles, juce::StringArray ("Loudness"));
        EXPECT_EQ (container.getNumItems (Item::ModeBRAttached), 0);
    }
}
