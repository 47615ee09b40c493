/*
 * Tests two small widgets: the tag that names a group placement and switches the edited group when
 * pressed, and the button whose ring shows the progress of running jobs. Tags builds a track with
 * its main group at index 0 and one placement of "verse" at index 1. The tags act on the shared
 * editor model, while the ring fetches its numbers from a callback.
 */
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/trackeditor/GroupTag.h"
#include "ui/trackeditor/InstantModeButton.h"
#include "ui/trackeditor/tests/TrackEditorTestSupport.h"

using namespace trackeditor_test;

namespace
{
struct Tags : EditedTrack
{
    void SetUp() override
    {
        EditedTrack::SetUp();
        track().name = "Lead";
        auto& verse = project_test::addLibraryGroup (project(), "verse", Q);
        track().addGroupReference (project_test::placeAt (verse, 4 * Q), 0, false);
        editor.setCurrentTrack (&track(), false);
    }
    // A press is enough; the tag does not wait for the release.
    void click (GroupTag& tag) { tag.mouseDown (toolkit_test::mouseEvent (tag, { 5, 5 }, leftButton)); }
};

TEST_F (Tags, ClickingATagEntersOrLeavesItsGroup)
{
    toolkit_test::tolerateXErrors(); // the group menu opens a window
    GroupTag mainTag (&reference(), &editor);
    GroupTag verseTag (track().getGroupReference (1), &editor);
    EXPECT_EQ (mainTag.getText(), "Lead");
    EXPECT_EQ (verseTag.getText(), "Group verse");

    click (verseTag);
    EXPECT_EQ (editor.getCurrentGroupIndex(), 1) << "another placement's tag enters its group";
    click (verseTag);
    EXPECT_EQ (editor.getCurrentGroupIndex(), 0) << "the edited group's tag leaves it";
    click (mainTag); // the main tag of the edited main group opens the menu of groups
    EXPECT_EQ (editor.getCurrentGroupIndex(), 0);
    EXPECT_EQ (editor.getGroupSwitchingMenu (nullptr).getNumItems(), 1);
    juce::PopupMenu::dismissAllActiveMenus();

    // The two narrow widths only check that painting copes with too little room for the text.
    for (int width : { 10, 20, verseTag.getPreferredWidth() })
    {
        SCOPED_TRACE (width);
        verseTag.setSize (width, 18);
        const auto image = toolkit_test::paint (verseTag);
        if (width > 20)
            toolkit_test::saveScreenshot (image, "group-tag");
    }
}

TEST_F (Tags, InstantModeButtonSmoothsTheProgressAndTurnsOncePerSecond)
{
    InstantModeButton button (nullptr);
    button.setSize (20, 16);
    EXPECT_FALSE (button.isTurning()) << "without jobs the ring must not wake the editor";
    InstantModeButton::Progress progress { 2, 0.4 }; // two jobs at 0.2 and 0.6
    // The source captures progress by reference, so assigning to it later changes what the button
    // sees.
    button.setProgressSource ([&] { return progress; });
    EXPECT_TRUE (button.isTurning());

    toolkit_test::paint (button);
    // Each paint moves a tenth of the way to the target: 0 + 0.1 * 0.4 = 0.04, then 0.04 + 0.1 *
    // 0.36 = 0.076.
    EXPECT_NEAR (button.getSmoothedProgress(), 0.04, 1e-12);
    toolkit_test::paint (button);
    EXPECT_NEAR (button.getSmoothedProgress(), 0.076, 1e-12);
    for (int i = 0; i < 30; ++i)
        toolkit_test::paint (button);
    toolkit_test::saveScreenshot (toolkit_test::paint (button), "instant-mode-button");

    progress = { 0, 0.0 };
    const auto idle = toolkit_test::paint (button);
    // Without jobs the value drops to 0 at once instead of fading.
    EXPECT_EQ (button.getSmoothedProgress(), 0.0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ (toolkit_test::pixelAt (idle, x, y), 0xFF000000u);

    // Twenty-four ticks make one full turn, after which the counter is back at 0.
    for (int i = 0; i < 24; ++i)
        button.timerCallback();
    EXPECT_EQ (button.getFrameCounter(), 0);

    button.setProgressSource (nullptr);
    EXPECT_FALSE (button.isTurning());
}
} // namespace
