/*
 * Builds a whole window component on a fresh application model and checks what a user would see of
 * it: layout, title, status line, playheads, focus and the windows that commands open. The tests
 * act on one end, through the view models, the project, a command or a posted message, and read
 * the result at the other, from the component's children. Some effects arrive at once and are
 * checked directly, while others need the message loop and are polled with a wait. SetUp and
 * TearDown frame each test in a strict order, because the model, the theme and the display
 * reporter must stay valid as long as the component can use them.
 */
#include "app/AboutWindow.h"
#include "app/PerformanceTuningWindow.h"
#include "app/MainComponent.h"
#include "app/MainComponentOverlay.h"
#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ApplicationUIModel.h"
#include "appmodel/StatusBarMessages.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "ui/tuner/PerformanceTuningComponent.h"
#include "model/NoteGroup.h"
#include "model/Project.h"
#include "model/Track.h"
#include "tools/testing/MessageLoop.h"
#include "ui/arrangement/ArrangementView.h"
#include "appmodel/panels/SidePanelKinds.h"
#include "ui/toolkit/StatusBar.h"
#include "ui/toolkit/TooltipSingleton.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/trackeditor/BlickBasedEditor.h"

#include <gtest/gtest.h>

namespace
{
// Length of each test note and the step from one onset to the next. It has to be 64-bit: the onset
// at index 4 is 4 * 705600000 = 2822400000, already beyond the largest 32-bit signed value,
// 2147483647.
constexpr int64_t quarterBlicks = 705600000;
// SetUp waits for exactly this text, so changing the announced message without changing it here
// fails each test of the fixture before its body runs.
constexpr const char* launched = "Quillora Studio 1.9.0 has launched.";

// The main component of a window's own application model (no devices, scratch settings), made
// the way the main window makes it: the component builds the view models and the first project.
class MainComponentTest : public ql::testing::ApplicationModelFixture
{
protected:
    void SetUp() override
    {
        ApplicationModelFixture::SetUp();
        // The default look is global and is set before the component is built, so that the
        // component is laid out and painted with this theme from the start.
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        toolkit_test::tolerateXErrors();
        // The listener moves from the base fixture's model to the new one: it is detached before
        // the next line destroys the old model, and attached again before the component exists, so
        // that messages posted during construction are heard too.
        model->removeListener (&forwarded);
        model = std::make_unique<ApplicationModel> (false);
        model->setDialogs (std::make_unique<ql::testing::ScriptedDialogs> (dialogs));
        model->addListener (&forwarded);
        // The component gets a plain pointer and does not own the model, which is why TearDown
        // destroys the component first.
        component = std::make_unique<MainComponent> (model.get());
        // A failed wait here is fatal: GoogleTest then skips the test body but still runs
        // TearDown, which copes with a component that was never made.
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return forwarded.texts.contains (launched); }));
    }
    void TearDown() override
    {
        // The reporter is static and may hold a lambda that refers to locals of a finished test,
        // so it is cleared before anything else can call it.
        MainComponent::displayReporter = nullptr;
        component.reset();
        ApplicationModelFixture::TearDown();
        // The theme is a member and dies with the fixture, so the global default must let go of
        // it, but only once the component that draws with it is gone.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    ApplicationModel::UIModel& ui() { return model->getUIModel(); }
    // The width between the side-panel docks; the launch bar starts in the right one.
    int mainWidth()
    {
        const auto& docks = ui().getSidePanelContainer();
        // With the starting docks this is 1280 - 48 = 1232. It is worked out at each call, so it
        // follows docks that open or close during a test.
        return component->getWidth() - docks.getTopLeftStackLength() - docks.getBottomRightStackLength();
    }
    // Turns the start and end the view model gives into the bounds the view should have. An item
    // from 270 to 720 in a main area 1232 wide becomes x 0, y 270, width 1232, height 450.
    juce::Rectangle<int> extentOf (const ResizableItemModel* item)
    {
        const auto [start, end] = item->getExtentInContainer();
        return { 0, start, mainWidth(), end - start };
    }
    // The false asks for a synchronous call: the command has run when this returns, so a test can
    // check its effect on the next line.
    void fire (juce::CommandID id) { model->getCommandManager()->invokeDirectly (id, false); }
    // Lays notes end to end, each starting where the one before it stops, with pitches two apart:
    // a count of 6 gives pitches 60, 62 and so on up to 70.
    static void addRisingNotes (NoteGroup& group, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            auto note = std::make_unique<Note> (nullptr);
            note->onset = i * quarterBlicks;
            note->duration = quarterBlicks;
            note->pitch = 60 + 2 * i;
            note->lyrics = "la";
            group.addNote (std::move (note), -1, false);
        }
    }
    // Notes in the first track's own group (the editor shows it) and a verse placed on that
    // track, as a block of the arrangement.
    void placeVerse()
    {
        // The counts differ on purpose of the checks: six notes here and four in the verse let a
        // selection count tell which group was selected.
        addRisingNotes (project().getTrack (0)->mainGroup, 6);
        // The project takes ownership of the group; the plain pointer is fetched back through the
        // value addNoteGroup returns, because the reference below needs a group that already lives
        // in the project.
        auto* verse = project().getNoteGroup (project().addNoteGroup (std::make_unique<NoteGroup> ("Verse"), -1, false));
        addRisingNotes (*verse, 4);
        auto reference = std::make_unique<NoteGroupReference> (verse, project().getTrack (0));
        // This equals the onset of the third note in the track's own group, 1411200000.
        reference->blickOffset = 2 * quarterBlicks;
        project().getTrack (0)->addGroupReference (std::move (reference), 0, false);
    }

    // Declared before the component, so even without TearDown it would be destroyed after it.
    ApplicationTheme theme;
    std::unique_ptr<MainComponent> component;
};
} // namespace

TEST_F (MainComponentTest, ShowsTheArrangementAboveTheTrackEditorAsTheWindowModelPlacesThem)
{
    juce::Component* arrangement = component->getArrangementView();
    juce::Component* editor = component->getTrackEditor();
    ASSERT_NE (arrangement, nullptr);
    ASSERT_NE (editor, nullptr);
    // The list runs from the bottom view to the top one, so the editor comes first although the
    // arrangement is drawn above it.
    EXPECT_EQ (component->getMainArea(), (std::vector<juce::Component*> { editor, arrangement }));
    const auto& children = component->getChildren();
    EXPECT_GT (children.indexOf (&component->getHintOverlay()), children.indexOf (&component->getSeparatorOverlay()));
    EXPECT_GT (children.indexOf (&component->getSeparatorOverlay()), children.indexOf (arrangement)) << "the overlays lie over the views";
    // Both flags start as true, so the check passes only if the overlay itself reports false for
    // them. An overlay that took clicks would keep them from the views beneath.
    bool clicks = true, childClicks = true;
    component->getSeparatorOverlay().getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);

    EXPECT_EQ (component->getBounds(), juce::Rectangle<int> (0, 0, 1280, 720));
    EXPECT_EQ (arrangement->getBounds(), extentOf (ui().getArrangementViewModel()));
    EXPECT_EQ (editor->getBounds(), extentOf (ui().getEditorModel()));
    EXPECT_EQ (arrangement->getY(), 0);
    EXPECT_EQ (arrangement->getBottom(), editor->getY());
    EXPECT_EQ (editor->getBottom(), 720);
    EXPECT_NEAR (editor->getHeight(), 450, 1) << "the editor's opening height (the filling stack may add a pixel)";

    // The line between the two views, while the arrangement is taller than 50 px.
    const auto& separators = component->getSeparatorOverlay().getRectangles();
    ASSERT_EQ (separators.size(), 1u);
    EXPECT_EQ (mainWidth(), 1280 - 48);
    // The line fills the last pixel row of the arrangement: with the editor starting at y 270 it
    // covers 269 to 270.
    EXPECT_EQ (separators[0], juce::Rectangle<float> (0.0f, (float) editor->getY() - 1.0f, (float) mainWidth(), 1.0f));
    ui().getArrangementViewModel()->setCollapsed (true, true);
    EXPECT_LE (arrangement->getHeight(), 50);
    EXPECT_TRUE (component->getSeparatorOverlay().getRectangles().empty());
    EXPECT_EQ (editor->getBounds(), extentOf (ui().getEditorModel())) << "the editor takes the room";
    // Opened again so that the checks below start from the layout with both views.
    ui().getArrangementViewModel()->setCollapsed (false, true);

    // The status bar shrinks the main area by its height and lies below it.
    ui().setStatusBarShown (true);
    ASSERT_NE (component->getStatusBar(), nullptr);
    // The bar takes the bottom 24 pixels, 720 - 24 = 696, and is only as wide as the main area, so
    // it does not run under the docks.
    EXPECT_EQ (component->getStatusBar()->getBounds(), juce::Rectangle<int> (0, 696, mainWidth(), 24));
    EXPECT_EQ (editor->getBottom(), 696);

    // A component without width or height lays nothing out.
    const auto before = editor->getBounds();
    component->setSize (0, 400);
    // The old bounds stay because the layout is skipped, not computed for an empty area; the full
    // size is then restored for the picture below.
    EXPECT_EQ (editor->getBounds(), before);
    component->setSize (1280, 720);

    placeVerse();
    juce::DocumentWindow window ("", juce::Colours::black, 0, true);
    // The window only borrows the component, which the fixture owns, so it is handed back before
    // the window leaves scope.
    window.setContentNonOwned (component.get(), true);
    window.setVisible (true);
    toolkit_test::saveScreenshot (toolkit_test::paint (*component), "main-component");
    window.clearContentComponent();
}

TEST_F (MainComponentTest, TheWindowModelsMovesAndHintsReachTheLayout)
{
    juce::Component* arrangement = component->getArrangementView();
    juce::Component* editor = component->getTrackEditor();

    // A restored layout with the arrangement below the editor.
    ui().reinsertItem (ApplicationModel::UIModel::itemKind, 1, ApplicationModel::UIModel::itemKind, 0);
    // The order has turned round with the views: the first entry is again the lower one.
    EXPECT_EQ (component->getMainArea(), (std::vector<juce::Component*> { arrangement, editor }));
    EXPECT_EQ (editor->getY(), 0);
    EXPECT_EQ (arrangement->getBottom(), 720);
    EXPECT_EQ (arrangement->getBounds(), extentOf (ui().getArrangementViewModel()));

    // The drop hint of a dragged panel: a band over the arrangement's width, gone when hidden.
    ui().showReinsertionHint (ApplicationModel::UIModel::itemKind, 0, true);
    const auto range = ui().getReinsertionHintRange();
    ASSERT_EQ (component->getHintOverlay().getRectangles().size(), 1u);
    // The band reaches one pixel past the model's range on both sides: a range of 100 to 104 gives
    // y 99 and height 6, ending at 105.
    EXPECT_EQ (component->getHintOverlay().getRectangles()[0],
               juce::Rectangle<float> (0.0f, (float) range.first - 1.0f, (float) mainWidth(), (float) (range.second - range.first) + 2.0f));
    ui().hideReinsertionHint();
    EXPECT_TRUE (component->getHintOverlay().getRectangles().empty());
}

TEST_F (MainComponentTest, TheTitleNamesTheProjectFileAndUnsavedChanges)
{
    juce::DocumentWindow window ("", juce::Colours::black, 0, true);
    window.setContentNonOwned (component.get(), true);
    component->updateWindowTitle(); // the window came after the component's first title
    // Title changes may arrive through the message loop, so this polls the window's name until it
    // matches or the wait gives up.
    const auto titleBecomes = [&] (const juce::String& title) {
        return ql::testing::runMessageLoopUntil ([&] { return window.getName() == title; });
    };
    EXPECT_TRUE (titleBecomes ("Quillora Studio Pro - untitled")) << window.getName();

    project().newUndoRecord();
    project().addTrack (std::make_unique<Track>(), -1, true);
    EXPECT_TRUE (titleBecomes ("Quillora Studio Pro - untitled*")) << window.getName();

    model->saveProjectAs (file ("song.qlp").getFullPathName());
    // Saving removes the asterisk, and the title shows the file's name without its folder.
    EXPECT_TRUE (titleBecomes ("Quillora Studio Pro - song.qlp")) << window.getName();

    // A repaint the settings ask for renews the title too.
    window.setName ("stale");
    ApplicationSettings::getInstance().getEditorSection().setProperty ("displayBackgroundImage", true, nullptr);
    // The name set to "stale" above makes this meaningful: without it the title would already
    // match and the wait would succeed with no renewal.
    EXPECT_TRUE (titleBecomes ("Quillora Studio Pro - song.qlp")) << window.getName();
    window.clearContentComponent();
}

TEST_F (MainComponentTest, EventsReachTheViewsOfTheirSourceOnly)
{
    auto& arrangement = *component->getArrangementView();
    ui().setStatusBarShown (true);
    auto& statusBar = *component->getStatusBar();

    // Project: the arrangement gets a header for the new track.
    const auto headers = arrangement.getHeaders().getNumHeaders();
    project().addTrack (std::make_unique<Track>(), -1, false);
    // Checked without running the message loop, so the header has to exist by the time addTrack
    // returns.
    EXPECT_EQ (arrangement.getHeaders().getNumHeaders(), headers + 1);

    // Playback: both playheads follow a seek.
    auto& editor = *component->getTrackEditor();
    // Both positions are read before the seek, and the wait ends only when both have changed, so
    // one playhead moving alone is not enough.
    const auto playheadX = arrangement.getPlayheadCursor().getCursorBounds().getX();
    const auto editorPlayheadX = editor.getPlayheadCursor().getCursorBounds().getX();
    model->getPlaybackModel().seek (true, true, 4.0);
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] {
        return arrangement.getPlayheadCursor().getCursorBounds().getX() != playheadX
               && editor.getPlayheadCursor().getCursorBounds().getX() != editorPlayheadX;
    }));

    // The application model's status line, but not another window's, nor a path outside any
    // top-level object.
    model->postStatusBarMessage ("mine", false);
    EXPECT_EQ (statusBar.getDisplayedText(), "mine");
    ApplicationModel other (false);
    other.postStatusBarMessage ("another window's", false);
    // The path is a copy of this window's own model path with just the flag changed, and it is
    // handed straight to the component. The flag alone therefore decides that the message is
    // dropped.
    ObjectPath loose = model->getPath();
    loose.isGlobal = false;
    component->handleMessage (loose, ApplicationModel::EventStatusBarMessage ("stray"));
    EXPECT_EQ (statusBar.getDisplayedText(), "mine");
}

TEST_F (MainComponentTest, CommandsGoToTheFocusedViewAndOpenOneAboutOrTunerWindow)
{
    placeVerse();
    auto& arrangement = *component->getArrangementView();
    auto& selection = ui().getArrangementViewModel()->getSelection();
    component->setVisible (true);
    // JUCE gives keyboard focus only to components that are showing on the desktop, so the grabs
    // below depend on this and on the visibility set above.
    component->addToDesktop (0);

    auto& editor = *component->getTrackEditor();
    auto& notes = ui().getEditorModel()->getSelection();

    // "Select All" goes to the view with the focus, and to none without it.
    fire (ApplicationCommands::editSelectAll);
    EXPECT_FALSE (selection.hasSelectedContent());
    EXPECT_FALSE (notes.hasSelectedContent());
    arrangement.getLanes().setWantsKeyboardFocus (true);
    arrangement.getLanes().grabKeyboardFocus();
    // Passing true counts focus held by a child, so the arrangement is focused while its lanes
    // hold the focus.
    ASSERT_TRUE (arrangement.hasKeyboardFocus (true));
    fire (ApplicationCommands::editSelectAll);
    EXPECT_EQ (selection.getSelectedGroupReferences().size(), 1u);
    EXPECT_FALSE (notes.hasSelectedContent());

    // A tool of the track editor reaches it wherever the focus is.
    fire (ApplicationCommands::viewDirectPitchEditing);
    // The arrangement still has the focus here, which is the case that shows the command does not
    // depend on it.
    EXPECT_TRUE (ui().getEditorModel()->getPianoRollModel().modeDirectPitchEditing);
    fire (ApplicationCommands::viewDirectPitchEditing);

    editor.getPianoRoll().setWantsKeyboardFocus (true);
    editor.getPianoRoll().grabKeyboardFocus();
    ASSERT_TRUE (editor.hasKeyboardFocus (true));
    fire (ApplicationCommands::editSelectAll);
    // Six is the size of the track's own group; the verse's four notes are not part of the
    // selection.
    EXPECT_EQ (notes.getSelectedNotes().size(), 6u);

    // "About" or the tuner twice leaves one such window; its close button deletes it.
    const auto windowsOf = [] (auto* kind) {
        // The argument serves only to name a type: callers pass a typed null pointer, and each
        // top-level desktop component that casts to that type is counted.
        int n = 0;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            n += dynamic_cast<decltype (kind)> (juce::Desktop::getInstance().getComponent (i)) != nullptr ? 1 : 0;
        return n;
    };
    const auto aboutWindows = [&] { return windowsOf ((AboutWindow*) nullptr); };
    fire (ApplicationCommands::miscAbout);
    fire (ApplicationCommands::miscAbout);
    EXPECT_EQ (aboutWindows(), 1);
    ASSERT_NE (component->getAboutWindow(), nullptr);
    component->getAboutWindow()->closeButtonPressed();
    // Closing destroys the window and clears the component's pointer at once, so a later command
    // can open a new one.
    EXPECT_EQ (component->getAboutWindow(), nullptr);
    EXPECT_EQ (aboutWindows(), 0);

    fire (ApplicationCommands::miscPerformanceTuner);
    fire (ApplicationCommands::miscPerformanceTuner);
    EXPECT_EQ (windowsOf ((PerformanceTuningWindow*) nullptr), 1);
    ASSERT_NE (component->getPerformanceTuningWindow(), nullptr);
    EXPECT_NE (dynamic_cast<PerformanceTuningComponent*> (component->getPerformanceTuningWindow()->getContentComponent()), nullptr);
    component->getPerformanceTuningWindow()->closeButtonPressed();
    EXPECT_EQ (windowsOf ((PerformanceTuningWindow*) nullptr), 0);

    // A panel command opens its panel and closes it again.
    fire (ApplicationCommands::viewLibraryPanel);
    EXPECT_TRUE (ui().getSidePanelContainer().hasItemOfType (LibraryPanelModel::itemType));
    fire (ApplicationCommands::viewLibraryPanel);
    EXPECT_FALSE (ui().getSidePanelContainer().hasItemOfType (LibraryPanelModel::itemType));
    component->removeFromDesktop();
}

TEST_F (MainComponentTest, OnlyAWindowStillOpenIsReportedAndListed)
{
    std::vector<MainComponent::DisplayInfo> reports;
    MainComponent::displayReporter = [&] (const MainComponent::DisplayInfo& info) { reports.push_back (info); };
    const auto reported = [&] (size_t n) { return ql::testing::runMessageLoopUntil ([&] { return reports.size() >= n; }); };
    // The first report comes from the component SetUp built. It is sent with a delay, so a
    // reporter installed only now still receives it.
    ASSERT_TRUE (reported (1));
    EXPECT_EQ (reports[0].width, 1280);
    EXPECT_EQ (reports[0].height, 720);

    // Declared before the components that use them, so the one still open at the end of the test
    // is destroyed before its model.
    ApplicationModel secondModel (false), thirdModel (false);
    // Closed before its report is due: its delayed report must not reach it.
    auto closed = std::make_unique<MainComponent> (&secondModel);
    // Instances are listed in the order they were made, and a destroyed one leaves the list
    // immediately, as the next check of the list shows.
    EXPECT_EQ (MainComponent::getInstances(), (juce::Array<MainComponent*> { component.get(), closed.get() }));
    closed.reset();
    auto open = std::make_unique<MainComponent> (&thirdModel);
    EXPECT_EQ (MainComponent::getInstances(), (juce::Array<MainComponent*> { component.get(), open.get() }));

    ASSERT_TRUE (reported (2));
    EXPECT_EQ (reports.size(), 2u);
}

TEST_F (MainComponentTest, HearsEventsAfterTheApplicationModelAndShowsTheStatusLine)
{
    EXPECT_EQ (TooltipSingleton::find (ui().getTooltipKey())->getParentComponent(), component.get());
    ui().setStatusBarShown (true);
    ASSERT_NE (component->getStatusBar(), nullptr);
    EXPECT_EQ (component->getStatusBar()->getModel(), &ui());

    // The model's own listeners see the status line before the window shows it.
    struct OrderProbe : ApplicationModel::Listener
    {
        // Records what the bar shows at the moment the listener is called. If the window had
        // handled the message first, the bar would already show the new text.
        explicit OrderProbe (StatusBar& b) : bar (b) {}
        void modelEventReceived (const ObjectPath&, const juce::Message&) override { shownBefore = bar.getDisplayedText(); }
        StatusBar& bar;
        juce::String shownBefore;
    } probe (*component->getStatusBar());
    model->addListener (&probe);
    postStatusBarMessage (model.get(), "Saved", 1, false);
    // This must come before the second message, which calls the probe again and overwrites the
    // record with "Saved".
    EXPECT_NE (probe.shownBefore, "Saved");
    EXPECT_EQ (component->getStatusBar()->getDisplayedText(), "Saved");
    postStatusBarMessage (model.get(), "Hover help", 0, false);
    EXPECT_EQ (component->getStatusBar()->getDisplayedText(), "Hover help");
    // The probe is a local that refers to the status bar, so it is detached before the bar is
    // hidden and destroyed below.
    model->removeListener (&probe);

    ui().setStatusBarShown (false);
    EXPECT_EQ (component->getStatusBar(), nullptr);
}

TEST_F (MainComponentTest, TheFocusedWindowsApplicationModelReceivesInput)
{
    EXPECT_EQ (component->getApplicationModel(), model.get());

    juce::Component panel, editor, stray;
    component->addAndMakeVisible (panel);
    panel.addAndMakeVisible (editor);
    // The search climbs from the editor through the panel to the main component and takes the
    // model found there; a component with no such parent, or a null pointer, gives null.
    EXPECT_EQ (findApplicationModelAbove (&editor), model.get());
    EXPECT_EQ (findApplicationModelAbove (component.get()), model.get());
    EXPECT_EQ (findApplicationModelAbove (&stray), nullptr);
    EXPECT_EQ (findApplicationModelAbove (nullptr), nullptr);

    juce::Component::unfocusAllComponents();
    EXPECT_EQ (getFocusedApplicationModel(), nullptr);

    // The focus is published for the MIDI thread, which must not walk the components itself.
    component->globalFocusChanged (&editor);
    EXPECT_EQ (ApplicationModel::getFocusedModel(), model.get());
    // Focus moving to a component outside the window withdraws the published model, so it does not
    // linger from the earlier focus.
    component->globalFocusChanged (&stray);
    EXPECT_EQ (ApplicationModel::getFocusedModel(), nullptr);
    // The panel and editor are locals while the main component belongs to the fixture, so they are
    // detached before they go out of scope.
    component->removeChildComponent (&panel);
}
