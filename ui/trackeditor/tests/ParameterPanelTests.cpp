/*
 * Runs the parameter panel against a real panel model and track editor. A test fills in the model
 * first and then calls open(), which builds the panel and switches its lane to the main group;
 * types the voice cannot offer are replaced in the model on the way. Button clicks travel through
 * the message loop and are judged by what they leave in the model or in the edited curve. Events
 * the panel would get from the editor are delivered by the test, so a change to the model needs
 * its event before the reaction can be checked.
 */
#include "model/NoteGroup.h"
#include "tools/testing/MessageLoop.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/trackeditor/ParameterPanel.h"
#include "ui/trackeditor/tests/TrackEditorTestSupport.h"

using namespace trackeditor_test;

namespace
{
// A panel over the main group of a track sung by a standard (not AI) voice.
struct Panel : EditedTrack
{
    void SetUp() override
    {
        EditedTrack::SetUp();
        showQuarters();
        // open() takes the panel's height from the model's extent, so the content length is set
        // before it.
        model.setContentLength (120, false);
    }
    void TearDown() override
    {
        // The panel was given pointers to the model and the editor, so it goes before the base
        // fixture is torn down.
        panel.reset();
        EditedTrack::TearDown();
    }
    // Call this after the model's fields are set. A second call replaces the earlier panel, so
    // references to that one dangle.
    ParameterPanel& open()
    {
        panel = std::make_unique<ParameterPanel> (&model, &editor);
        panel->setSize (900, model.getExtent());
        panel->getLane().trackSwitched (&track());
        panel->getLane().groupSwitched (0);
        return *panel;
    }
    // triggerClick() posts the click, so the button changes only once the message loop runs. The
    // click must change the button's state, otherwise the wait fails. A failed ASSERT here leaves
    // this helper, not the test that called it.
    void click (ButtonSet& set, int index)
    {
        const auto before = set.getButtonState (index);
        set.getButton (index)->triggerClick();
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return set.getButtonState (index) != before; }));
    }
    // The panel hears its own model's events through the editor frame; here the test passes them.
    template <typename Event>
    void deliver()
    {
        panel->handlePanelModelMessage ({}, Event());
    }

    ParameterPanelModel model;
    std::unique_ptr<ParameterPanel> panel;
};

TEST_F (Panel, TypesTheVoiceCannotOfferGiveWayToPitchDeviation)
{
    for (auto kind : { ParameterType::toneShift, ParameterType::rapIntonation })
    {
        SCOPED_TRACE (kind);
        // The previous pass left pitch deviation in the model, so the unsupported type is set
        // again before a new panel opens.
        model.editParameterType = kind;
        model.viewParameterType = ParameterType::loudness;
        open();
        EXPECT_EQ (model.getEditType(), (ParameterType { ParameterType::pitchDelta, {} }));
        EXPECT_EQ (model.getViewType(), (ParameterType { ParameterType::loudness, {} }));
    }
}

TEST_F (Panel, MagnificationFollowsTheButtonsAndTheEditedKind)
{
    model.editParameterType = ParameterType::loudness;
    auto& p = open();
    click (p.getMagnificationButtons(), 1);
    EXPECT_EQ (model.magnification, 4);
    // Lets the panel take in the new magnification before the same button is clicked again.
    deliver<ParameterPanelModel::EventMagnificationChanged>();
    click (p.getMagnificationButtons(), 1);
    EXPECT_EQ (model.magnification, 1) << "4X off goes back to 1, not 2";

    struct Case
    {
        int from, kind, after;
    };
    // The edited kind decides whether the factor survives: pitch deviation keeps 4, tension falls
    // from 4 to 1 and voicing from 2 to 1.
    for (const auto& c : std::vector<Case> { { 4, ParameterType::tension, 1 }, { 2, ParameterType::voicing, 1 }, { 4, ParameterType::pitchDelta, 4 } })
    {
        SCOPED_TRACE (c.kind);
        model.magnification = c.from;
        model.editParameterType = c.kind;
        deliver<ParameterPanelModel::EventEditViewTypeChanged>();
        EXPECT_EQ (model.magnification, c.after);
    }
}

TEST_F (Panel, ToolsInterpolationAndSwap)
{
    model.editParameterType = ParameterType::loudness;
    model.viewParameterType = ParameterType::tension;
    auto& p = open();

    click (p.getToolButtons(), 2);
    EXPECT_EQ (model.editingMode, 2);

    auto& curve = *group().getParameter (loudness);
    const auto method = curve.getInterpolationMethod();
    // Picks a method other than the current one, because click() waits for a button to change. The
    // checks below rely on a button's index being the number of its method.
    const auto other = method == Automation::linear ? 1 : 0;
    click (p.getInterpolationButtons(), other);
    EXPECT_EQ (curve.getInterpolationMethod(), other);
    undo().undo();
    EXPECT_EQ (curve.getInterpolationMethod(), method) << "one click, one undo step";

    p.swapParameters();
    EXPECT_EQ (model.getEditType(), (ParameterType { ParameterType::tension, {} }));
    EXPECT_EQ (model.getViewType(), (ParameterType { ParameterType::loudness, {} }));
}

TEST_F (Panel, LayoutPutsTheTitleOnTopOnlyWhenAttachedAtTheBottomRight)
{
    auto& p = open();
    p.resized();
    EXPECT_EQ (p.getLane().getY(), model.getTitleBarHeight()) << "attached at the bottom-right by default";
    toolkit_test::saveScreenshot (toolkit_test::paint (p), "parameter-panel");

    model.setAttachmentMode (0, false);
    // The layout is worked out in resized(), so it is run by hand after the attachment mode
    // changes.
    p.resized();
    EXPECT_EQ (p.getLane().getY(), 0);

    // Narrow panels: the edit selector takes what is left; the gaps and the swap button give way
    // first, the display selector keeps its width and runs past the edge.
    const auto left = p.getEditSelector().getX();
    struct Case
    {
        int room, editWidth, displayX;
    };
    // The edit selector's full width is its ideal width plus 8, but at least 130. If that gives
    // 130, a room of 160 leaves 6 + 14 + 10 px before the display selector, a room of 140 leaves 6
    // + 4, and at 50 the edit selector itself shrinks to 50. In these cases the display selector
    // starts exactly where the room ends.
    const auto full = std::max (p.getEditSelector().getIdealWidth() + 8, 130);
    for (const auto& c : std::vector<Case> { { full + 30, full, full + 6 + 14 + 10 }, { full + 10, full, full + 6 + 4 }, { 50, 50, 50 }, { 0, 0, 0 } })
    {
        SCOPED_TRACE (c.room);
        p.setSize (left + c.room, p.getHeight());
        EXPECT_EQ (p.getEditSelector().getWidth(), c.editWidth);
        EXPECT_EQ (p.getDisplaySelector().getX() - left, c.displayX);
        EXPECT_GE (p.getDisplaySelector().getWidth(), 130);
    }
}
} // namespace
