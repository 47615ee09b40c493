/*
 * Checks a stack of collapsible sections: the pixel layout of sections and rows, the heights
 * passed through while a section folds or fills spare space, and the state one stack leaves for
 * the next in the application settings. The fixture points the application folder at a scratch
 * directory and drops the settings instance before and after each test, so saved state does not
 * leak between them. Two small listeners turn callbacks into lists that can be compared whole.
 * Layout is checked right after each call, while animated heights need the message loop to run.
 */
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "tools/testing/MessageLoop.h"
#include "ui/panels/SectionWidgets.h"
#include "ui/panels/StackingLayoutContainer.h"

#include <gtest/gtest.h>

namespace
{
// Settings of a scratch application folder, fresh for each test.
struct StackingLayoutTest : ::testing::Test
{
    void SetUp() override
    {
        // The temporary file is only a name until this makes it a directory. The redirect must be
        // in force before the settings instance is dropped, so that the one built on next use
        // reads the scratch folder.
        folder.getFile().createDirectory();
        scope = std::make_unique<ApplicationPaths::ScopedApplicationFolder> (folder.getFile());
        ApplicationSettings::deleteInstance();
    }
    void TearDown() override
    {
        // The instance goes while the scratch folder is still in force, then the redirect, then
        // the directory. The recursive delete is needed because TemporaryFile itself cannot remove
        // a folder that has content.
        ApplicationSettings::deleteInstance();
        scope.reset();
        folder.getFile().deleteRecursively();
    }
    juce::ValueTree savedSection (const juce::String& panel, const juce::String& key)
    {
        // A missing child gives an invalid tree whose properties read as false or 0, so the tests
        // compare with true and 1 to prove that something was saved.
        return ApplicationSettings::getInstance().getSidePanelsSection (panel).getChildWithName ("StackingLayoutContainer").getChildWithName (key);
    }

    juce::TemporaryFile folder;
    std::unique_ptr<ApplicationPaths::ScopedApplicationFolder> scope;
};

// Records every height a component passes through.
struct HeightTrace : juce::ComponentListener
{
    explicit HeightTrace (juce::Component& c) : component (c) { c.addComponentListener (this); }
    ~HeightTrace() override { component.removeComponentListener (this); }
    void componentMovedOrResized (juce::Component& c, bool, bool resized) override
    {
        if (resized)
            heights.push_back (c.getHeight());
    }
    juce::Component& component;
    std::vector<int> heights;
};

struct Tabs : SectionTabsComponent::Listener
{
    void tabChanged (const juce::String& name, int index) override { calls.add (name + ":" + juce::String (index)); }
    juce::StringArray calls;
};
} // namespace

TEST_F (StackingLayoutTest, SectionsTakeTheirNaturalHeightsAndRowsTheirShares)
{
    StackingLayoutContainer stack { juce::String() };
    stack.setSize (260, 10);

    stack.addSection ("Titled", false, -1);
    EXPECT_EQ (stack.getSection (0)->getHeight(), 38);
    stack.getSection (0)->setCollapsed (true);
    EXPECT_EQ (stack.getSection (0)->getNaturalHeight(), 38);

    stack.addSection ("", false, 0);
    EXPECT_EQ (stack.getSection (1)->getHeight(), 8) << "hidden title, no gap, no rows";

    stack.addSection ("Rows", false, -1);
    juce::Component a, b, c, hidden;
    stack.addRow (24, false, 0, 0);
    for (auto* component : { &a, &b, &c })
        stack.addComponent (component, true, component == &c ? 2.0 : 1.0);
    // The row runs from x 20 to 240 of the 260 wide stack. Two gaps of 8 leave 204, shared 1:1:2
    // as 51, 51 and 102, which puts b at 20 + 51 + 8 = 79 and c at 138.
    EXPECT_EQ (a.getBounds(), juce::Rectangle<int> (20, 38, 51, 24));
    EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (79, 38, 51, 24));
    EXPECT_EQ (c.getBounds(), juce::Rectangle<int> (138, 38, 102, 24));
    auto* rows = stack.getSection (2);
    EXPECT_EQ (rows->getRow (0)->gapBelow, -1) << "a gap of 0 keeps the default 12";
    EXPECT_EQ (rows->getHeight(), 30 + 8 + 24 + 12 + 12);

    stack.addRow (32, false, -1, 1);
    stack.addComponent (&hidden, true, 1.0);
    EXPECT_EQ (rows->getRow (1)->outset, 1);
    // The outset widens the row by 1 on either side, from 220 to 222, and leaves its height at 32.
    EXPECT_EQ (hidden.getBounds(), juce::Rectangle<int> (19, 38 + 24 + 12, 222, 32));
    const auto withRow = rows->getHeight();
    hidden.setVisible (false);
    EXPECT_EQ (rows->getHeight(), withRow - 32 - 12) << "a row whose components are all hidden takes no space";
    EXPECT_EQ (stack.getHeight(), 38 + 8 + rows->getHeight());
    stack.getSection (0)->setCollapsed (false);
}

TEST_F (StackingLayoutTest, CollapsingAnimatesAndStretchingFillsTheMinimumHeight)
{
    StackingLayoutContainer stack { juce::String() };
    stack.setSize (260, 10);
    stack.addSection ("Tall", false, -1);
    stack.addRow (200 - 38 - 24, false, -1, 0);
    juce::Component filler;
    stack.addComponent (&filler, true, 1.0);
    auto* section = stack.getSection (0);
    ASSERT_EQ (section->getHeight(), 200);

    struct Case
    {
        bool collapse;
        std::vector<int> heights;
    };
    // Each expanding step covers three tenths of what is left, rounded up: 162 left gives 49, so
    // 38 becomes 87, then 113 left gives 34 and 121. Collapsing steps go one pixel further, 200 -
    // 50 = 150. Collapse has to run first, because expansion starts from its end height of 38.
    for (const auto& [collapse, expected] : { Case { true, { 150, 115, 90, 73, 61, 53, 47, 43, 40, 38 } },
                                              Case { false, { 87, 121, 145, 162, 174, 182, 188, 192, 195, 197, 198, 199, 200 } } })
    {
        SCOPED_TRACE (collapse ? "collapse" : "expand");
        HeightTrace trace (*section);
        section->getTitleButton().triggerClick();
        // The click is delivered through the message loop, so right after triggerClick nothing is
        // animating yet; without the isCollapsed test the wait would end at once.
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return section->isCollapsed() == collapse && ! section->isAnimating(); }));
        EXPECT_EQ (trace.heights, expected);
        EXPECT_EQ (stack.getHeight(), section->getHeight()) << "the stack follows each step";
    }

    // A stretching section takes what the others leave of the minimum height.
    StackingLayoutContainer panel { juce::String() };
    panel.setSize (260, 10);
    panel.addSection ("Top", false, -1);
    panel.addSection ("List", true, -1);
    panel.setMinimumHeight (600);
    EXPECT_EQ (panel.getHeight(), 600);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return panel.getSection (1)->getHeight() == 600 - 38; }));
    panel.setMinimumHeight (0);
    EXPECT_EQ (panel.getHeight(), 200 + 38 + 38) << "the reserve over the natural heights";
    panel.getSection (1)->setCollapsed (true);
    panel.setMinimumHeight (1);
    EXPECT_EQ (panel.getHeight(), 1 + 38 + 38) << "a collapsed stretch section reserves 1";
}

TEST_F (StackingLayoutTest, RemembersCollapsedSectionsAndTabsPerPanel)
{
    struct Key
    {
        const char* title;
        const char* key;
    };
    for (auto [title, key] : { Key { "Timing and Phonemes", "Timing-and-Phonemes" }, Key { "Defaults - Sing Mode", "Defaults-Sing-Mode" },
                               Key { "_top", "_top" }, Key { "", "" } })
        EXPECT_EQ (StackingLayoutContainer::sectionStateKey (title), key);

    // Declared before the stacks and tabs because setListener is given a bare pointer, which must
    // stay valid while they live.
    Tabs listener;
    {
        StackingLayoutContainer stack ("VoicePanel");
        stack.addSection ("Defaults - Sing Mode", false, -1);
        stack.getSection (0)->setCollapsed (true);
        stack.addSection ("_top", false, -1);
        stack.getSection (1)->setCollapsed (true);
        stack.addRow (24, false, -1, 0);
        SectionTabsComponent tabs ("AIRetakes", { "Pitch", "Timbre" });
        tabs.setListener (&listener);
        stack.addComponent (&tabs, true, 1.0);
        EXPECT_TRUE (listener.calls.isEmpty()) << "nothing saved yet";
        tabs.setCurrentTab (1, true);
        stack.addSection ("", false, -1);
        stack.getSection (2)->setCollapsed (true);
    }
    EXPECT_TRUE ((bool) savedSection ("VoicePanel", "Defaults-Sing-Mode")["collapsed"]);
    // The index is filed under the section that holds the tabs, not under the tabs' own name.
    EXPECT_EQ ((int) savedSection ("VoicePanel", "_top")["tabIndex"], 1);
    EXPECT_EQ (listener.calls.joinIntoString (","), "AIRetakes:1");

    listener.calls.clear();
    StackingLayoutContainer again ("VoicePanel");
    again.addSection ("Defaults - Sing Mode", false, -1);
    again.addSection ("_top", false, -1);
    EXPECT_TRUE (again.getSection (0)->isCollapsed());
    EXPECT_FALSE (again.getSection (1)->isCollapsed()) << "a hidden title's collapsed flag is not read back";
    again.addRow (24, false, -1, 0);
    SectionTabsComponent tabs ("AIRetakes", { "Pitch", "Timbre" });
    tabs.setListener (&listener);
    // Adding the tabs restores the saved index and also tells the listener, hence the cleared call
    // list above.
    again.addComponent (&tabs, true, 1.0);
    EXPECT_EQ (tabs.getCurrentTab(), 1);
    EXPECT_EQ (listener.calls.joinIntoString (","), "AIRetakes:1");
    tabs.setCurrentTab (1, true);
    EXPECT_EQ (listener.calls.size(), 1) << "the current tab again tells nobody";

    // The same title is saved as collapsed for VoicePanel, so an open section shows that a stack
    // without a panel name does not pick that up.
    StackingLayoutContainer unkeyed { juce::String() };
    unkeyed.addSection ("Defaults - Sing Mode", false, -1);
    EXPECT_FALSE (unkeyed.getSection (0)->isCollapsed());
}
