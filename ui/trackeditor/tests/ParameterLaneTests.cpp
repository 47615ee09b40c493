/*
 * Drives a parameter lane on its own, without the panel that would hold it. The tests write fields
 * of the panel model directly, call the lane's change handlers by hand, and then read back axis
 * labels, child areas or the group's curves. Area 0 belongs to the main group, so the clicks and
 * key presses sent to it edit that group. The tests also pass on the group's own events, and they
 * step back through the undo stack to see what one action recorded.
 */
#include "model/NoteGroup.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/trackeditor/ParameterComponent.h"
#include "ui/trackeditor/tests/TrackEditorTestSupport.h"

using namespace trackeditor_test;

namespace
{
// A lane 800 x 150 px over a track with its main group and two placed library groups.
struct ParameterLane : EditedTrack
{
    void SetUp() override
    {
        EditedTrack::SetUp();
        showQuarters();
        placeVerseAndChorus();
        // The groups are placed before this point, so the track is complete when the lane is
        // switched to it. Index 0 then selects the main group.
        editor.setCurrentTrack (&track(), false);
        lane.setSize (800, 150);
        lane.trackSwitched (&track());
        lane.groupSwitched (0);
    }

    CoordinateSystem& system = editor.getCoordinateSystem();
    // Declared before the lane, which is given its address: members are built in this order and
    // destroyed in reverse, so the model outlives the lane.
    ParameterPanelModel panel;
    ParameterComponent lane { &panel, &editor };
};

TEST_F (ParameterLane, AxisLabelsFollowKindAndMagnification)
{
    struct Case
    {
        int kind, magnification;
        const char* top;
        const char* bottom;
    };
    // The magnification widens the axis in both directions: kind 2 reads 12 dB at 1 and 24 dB at
    // 2. Kind 8 starts at zero instead of being symmetric, and kind 9 has no labels.
    const std::vector<Case> cases {
        { 0, 1, "+300 cents", "-300 cents" }, { 2, 1, "+12 dB", "-12 dB" },   { 3, 1, "+1 (Tense)", "-1 (Relaxed)" },
        { 7, 1, "+400 cents", "-400 cents" }, { 1, 1, "2 x", "0 x" },         { 5, 1, "Voiced", "Unvoiced" },
        { 9, 1, "", "" },                     { 2, 2, "+24 dB", "-24 dB" },   { 6, 4, "+2 (Masculine)", "-2 (Feminine)" },
        { 8, 1, "150 ", "0 " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.kind << " at " << c.magnification);
        panel.magnification = c.magnification;
        const auto [top, bottom] = lane.getAxisLabels ({ c.kind, {} });
        EXPECT_EQ (top, c.top);
        EXPECT_EQ (bottom, c.bottom);
    }
    // Plain scaling would give 48 dB here, but the lower label is a sign instead of a number. It
    // is not ASCII, so the expected text goes through CharPointer_UTF8.
    panel.magnification = 4;
    EXPECT_EQ (lane.getAxisLabels ({ 2, {} }).second, juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e")));
}

TEST_F (ParameterLane, AMissingVocalModeIsSetUpByAClick)
{
    panel.editParameterType = ParameterType::vocalMode;
    panel.editVocalMode = "soft";
    lane.editViewTypeChanged();
    auto& area = *lane.getArea (0);
    EXPECT_TRUE (area.isEditParameterMissing());
    toolkit_test::saveScreenshot (toolkit_test::paint (lane), "parameter-lane-missing-vocal-mode");

    area.mouseDown (toolkit_test::mouseEvent (area, { 100, 50 }, leftButton));
    ASSERT_EQ (group().getNumVocalModes(), 1);
    // The click has changed the group; the area hears of it through this event, which the test
    // hands over itself. The undo below is followed by the matching removal event for the same
    // reason.
    area.handleGroupMessage ({}, NoteGroup::EventAddRemoveVocalMode (0, NoteGroup::added, nullptr));
    EXPECT_FALSE (area.isEditParameterMissing());
    ASSERT_NE (area.findAutomationArea ({ ParameterType::vocalMode, "soft" }), nullptr);
    EXPECT_TRUE (area.findAutomationArea ({ ParameterType::vocalMode, "soft" })->isVisible());

    undo().undo();
    EXPECT_EQ (group().getNumVocalModes(), 0);
    area.handleGroupMessage ({}, NoteGroup::EventAddRemoveVocalMode (0, NoteGroup::removed, nullptr));
    EXPECT_EQ (area.findAutomationArea ({ ParameterType::vocalMode, "soft" }), nullptr);
}

TEST_F (ParameterLane, DeleteKeyDeletesTheSelectionAsOneUndoStep)
{
    group().getParameter (loudness)->addPoint (Q, 6.0f, false);
    editor.getSelection().selectPoints (loudness, { Q });
    EXPECT_TRUE (lane.getArea (0)->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_TRUE (group().getParameter (loudness)->getPoints().empty());
    undo().undo();
    EXPECT_EQ (group().getParameter (loudness)->getPoints().size(), 1u);
    // Returning false leaves a key the area has no use for to other components.
    EXPECT_FALSE (lane.getArea (0)->keyPressed (juce::KeyPress ('a')));
}

TEST_F (ParameterLane, Screenshot)
{
    panel.editParameterType = ParameterType::loudness;
    panel.viewParameterType = ParameterType::tension;
    panel.magnification = 4;
    // The fields above were written directly, so the lane is told by hand of both changes.
    lane.editViewTypeChanged();
    lane.magnificationChanged();
    auto* loud = group().getParameter (loudness);
    loud->addPoint (Q, 6.0f, false);
    loud->addPoint (3 * Q, -20.0f, false);
    loud->addPoint (5 * Q, 0.0f, false);
    group().getParameter ({ ParameterType::tension, {} })->addPoint (2 * Q, 1.5f, false);
    toolkit_test::saveScreenshot (toolkit_test::paint (lane), "parameter-lane-loudness-over-tension");
}
} // namespace
