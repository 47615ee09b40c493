/*
 * Checks answers of the application model that depend on state held elsewhere: where a paste goes,
 * how the time views move with the playhead, and what the voice menu offers. The paste and
 * playhead tests are tables of cases run through one loop. Settings and the voice database belong
 * to objects shared by the whole process, so a pass sets the values it depends on before it acts,
 * and the voice test resets its folder at the end.
 */
#include "appmodel/ArrangementViewModel.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "appmodel/ParameterPanelModel.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "model/tests/ProjectTestSupport.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/tests/VoiceFolderTestSupport.h"
#include "tools/testing/MessageLoop.h"
#include "tools/testing/XErrors.h"

using ql::testing::ApplicationModelFixture;

namespace
{
constexpr int64_t quarter = Blicks::perQuarter;

// A view of a parameter panel: the keyboard focus sits in a child of it.
struct PanelView : juce::Component, ParameterPanelModel::Holder
{
    // Focus goes to the inner component, which is not a Holder itself. The panel can therefore
    // only be recognised through a parent of the focused component.
    PanelView()
    {
        inner.setWantsKeyboardFocus (true);
        addAndMakeVisible (inner);
        setBounds (0, 0, 100, 100);
        inner.setBounds (10, 10, 50, 50);
    }
    const ParameterPanelModel* getParameterPanelModel() const override { return &model; }

    ParameterPanelModel model;
    juce::Component inner;
};

// Twenty quarters wide, starting at the given time; the limits leave room on both sides.
void showTwentyQuarters (CoordinateState& view, double left)
{
    // The view is 800 wide at 40 per quarter, which makes 800 / 40 = 20 quarters. The limits run
    // from 0 to 1000 quarters, far beyond the times used in these tests.
    view.setTimeLimits (0.0, 1000.0 * (double) quarter);
    view.setWidth (800.0);
    view.setTimeScale (40.0 / (double) quarter);
    view.setTimeLeft (left);
}

// Focuses a component on the desktop, waiting for the window system to hand the focus over.
bool focus (juce::Component& window, juce::Component& target)
{
    ql::testing::tolerateXErrors();
    window.addToDesktop (0);
    window.setVisible (true);
    // The window system may need a while before the window can take the focus, so the grab is
    // repeated on each poll. Passing false asks for the focus on the target itself, not on one of
    // its children.
    return ql::testing::runMessageLoopUntil ([&] {
        if (! target.hasKeyboardFocus (false))
            target.grabKeyboardFocus();
        return target.hasKeyboardFocus (false);
    });
}
} // namespace

TEST_F (ApplicationModelFixture, PasteOptionsFollowThePasteBehaviourAndTheFocusedPanel)
{
    CoordinateState view (CoordinateState::linkEverything);
    // The odd 1000.75 blicks show how the left edge becomes a whole time: the cases expect 1000,
    // so the fraction is dropped and not rounded up to 1001.
    showTwentyQuarters (view, 40.0 * (double) quarter + 1000.75);
    view.setSnapping (4);
    // 20.9 quarters at 120 per minute: the nearest sixteenth is 21, the one before 20.75.
    model->getPlaybackModel().seek (true, false, 10.45);

    PanelView panel;
    // A vocal mode is named by type and mode together; both have to arrive in the paste options.
    panel.model.editParameterType = ParameterType::vocalMode;
    panel.model.editVocalMode = "Soft";
    // Takes the focus in the cases outside a panel. It has no Holder above it, so no target
    // parameter may be found.
    juce::Component elsewhere;
    elsewhere.setWantsKeyboardFocus (true);
    elsewhere.setBounds (200, 0, 100, 100);

    // Stored and answer use the same numbers: 1 is at the playhead, 2 the same place on screen,
    // and 0 not chosen or, as an answer, dismissed. Questions and calls count how often the user
    // is asked and how often the options are delivered.
    struct Case
    {
        const char* name;
        int stored;
        int answer; // to the paste question
        bool focusInPanel;
        int questions;
        int calls;
        int32_t mode;
        int64_t time;
    };
    constexpr int32_t atTime = Clipboard::PasteOptions::earliestAtTime, onScreen = Clipboard::PasteOptions::keepRelativeToVisibleRange;
    const Case cases[] = {
        { "at the playhead: nearest grid line", 1, 0, false, 0, 1, atTime, 21 * quarter },
        { "same place on screen: left edge, whole blicks", 2, 0, false, 0, 1, onScreen, 40 * quarter + 1000 },
        { "not chosen, answered at the playhead", 0, 1, false, 1, 1, atTime, 21 * quarter },
        { "not chosen, answered same place", 0, 2, false, 1, 1, onScreen, 40 * quarter + 1000 },
        { "not chosen, dismissed", 0, 0, false, 1, 0, 0, 0 },
        { "in a parameter panel, at the playhead", 1, 0, true, 0, 1, atTime, 21 * quarter },
        { "in a parameter panel, same place", 2, 0, true, 0, 1, onScreen, 40 * quarter + 1000 },
        { "in a parameter panel, not chosen", 0, 1, true, 1, 1, atTime, 21 * quarter },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.focusInPanel ? focus (panel, panel.inner) : focus (elsewhere, elsewhere));
        // The setting, the prepared answer and the counter are all set again, so no case depends
        // on what an earlier one left behind.
        ApplicationSettings::getInstance().setEditorPasteBehavior (c.stored);
        dialogs->pastePreference = c.answer;
        dialogs->pasteQuestions = 0;

        // Collecting the calls in a list shows a missing call as well as a repeated one. The list
        // is read right after getPasteOptions returns, so the callback has to have run by then.
        std::vector<Clipboard::PasteOptions> calls;
        model->getPasteOptions (view, [&] (Clipboard::PasteOptions o) { calls.push_back (o); });

        EXPECT_EQ (dialogs->pasteQuestions, c.questions);
        ASSERT_EQ ((int) calls.size(), c.calls);
        // A dismissed question delivers nothing and leaves the setting unchosen.
        if (c.calls == 0)
        {
            EXPECT_EQ (ApplicationSettings::getInstance().getEditorPasteBehavior(), ApplicationSettings::notChosen);
            continue;
        }
        EXPECT_EQ (calls[0].mode, c.mode);
        EXPECT_EQ (calls[0].time, c.time);
        EXPECT_EQ (calls[0].hasTargetParameter, c.focusInPanel);
        // Outside a panel the target has to be a default ParameterType, so nothing is left over
        // from the panel's vocal mode.
        const auto expectedType = c.focusInPanel ? ParameterType { ParameterType::vocalMode, "Soft" } : ParameterType {};
        EXPECT_EQ (calls[0].targetParameter, expectedType);
    }
}

TEST_F (ApplicationModelFixture, ThePlayheadIsFollowedInTheEditorAndTheArrangement)
{
    auto& playback = model->getPlaybackModel();
    CoordinateState& editor = model->getBlickBasedEditorModel()->getCoordinateSystem();
    CoordinateState& arrangement = model->getArrangementViewModel()->getCoordinateSystem();

    // Both views show quarters [40, 60); at 120 per minute a second is two quarters.
    struct Case
    {
        bool playing;
        bool follow;
        double seconds;
        double left; // in quarters, in both views; the right edge is 20 quarters on
    };
    // The times are 20, 50 and 70 quarters: before, inside and after the view. While stopped, the
    // view moves whatever the follow setting: to 20 on the left, or just far enough that 70 is the
    // right edge (left 50). While playing, it moves only when following, and turns the page so
    // that 70 becomes the left edge. At 30 s the playhead is at 60, the right edge: a stopped view
    // stays at 40, a playing one turns to 60.
    const Case cases[] = {
        { false, false, 10.0, 20.0 }, { false, false, 25.0, 40.0 }, { false, false, 35.0, 50.0 },
        { false, true, 10.0, 20.0 },  { false, true, 25.0, 40.0 },  { false, true, 35.0, 50.0 },
        { true, false, 10.0, 40.0 },  { true, false, 25.0, 40.0 },  { true, false, 35.0, 40.0 },
        { true, true, 10.0, 20.0 },   { true, true, 25.0, 40.0 },   { true, true, 35.0, 70.0 },
        // The right edge itself is outside the view.
        { false, true, 30.0, 40.0 },  { true, true, 30.0, 60.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.playing ? "playing" : "stopped") + (c.follow ? ", following" : ", not following") + ", playhead at "
                      + juce::String (c.seconds) + " s");
        // Stopped before the views are reset, so playback from the last case cannot move them
        // again.
        playback.stop();
        ApplicationSettings::getInstance().setPlayheadFollowStatus (c.follow);
        showTwentyQuarters (editor, 40.0 * (double) quarter);
        showTwentyQuarters (arrangement, 40.0 * (double) quarter);
        if (c.playing)
            playback.play (false, false);
        // Makes sure the case really runs in the state it names, since the seek below is judged by
        // it.
        ASSERT_EQ (playback.getStatus() == PlaybackModel::stopped, ! c.playing);

        playback.seek (true, true, c.seconds);

        for (const auto* view : { &editor, &arrangement })
        {
            SCOPED_TRACE (view == &editor ? "track editor" : "arrangement");
            const auto [left, right] = view->getTimeViewRange();
            EXPECT_DOUBLE_EQ (left / (double) quarter, c.left);
            EXPECT_DOUBLE_EQ (right / (double) quarter, c.left + 20.0);
        }
    }
    playback.stop();
}

TEST_F (ApplicationModelFixture, SetVoiceListsTheInstalledVoicesAndSetsTheCurrentVersion)
{
    voice_folder_test::VoiceFolder voices;
    // Two versions of one voice and a second voice: the menu should list Aria once, and choosing
    // it has to settle on a version.
    voices.addVersion ("aria", "aria-1.qlv", "Aria", "1");
    voices.addVersion ("aria", "aria-1.2.qlv", "Aria", "1.2");
    voices.addVersion ("bea", "bea-1.qlv", "Bea", "1");
    DatabaseManager::getInstance()->setDatabasesFolder (voices.getFolder());

    auto& track = *project().getTrack (0);
    // Only the name is set, without a version, and the entry is still expected to be ticked.
    track.mainRef.database.name = "Aria";
    track.addGroupReference (project_test::placeAt (project_test::addLibraryGroup (project(), "Verse", 100), 0), -1, false);
    auto& placed = *track.getGroupReference (1);

    // Asks for a new menu each time, so the ticks show the reference's present voice.
    const auto itemsOf = [&] (NoteGroupReference& reference) {
        juce::StringArray items;
        const auto menu = model->getSetVoiceMenu (&reference);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.add (it.getItem().text + (it.getItem().isTicked ? " (x)" : ""));
        return items.joinIntoString (", ");
    };
    // The main reference has no entry for inheriting, as it holds the track defaults itself. The
    // placed group starts out on that entry.
    EXPECT_EQ (itemsOf (track.mainRef), "Aria (x), Bea");
    EXPECT_EQ (itemsOf (placed), "(inherit track defaults) (x), Aria, Bea");

    const auto menu = model->getSetVoiceMenu (&placed);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Aria")
            it.getItem().action();
    EXPECT_EQ (placed.database.name, "Aria");
    // Of versions 1 and 1.2 the higher one is taken.
    EXPECT_EQ (placed.database.version, "1.2");
    EXPECT_EQ (itemsOf (placed), "(inherit track defaults), Aria (x), Bea");

    // A single undo takes the choice back, and the group again has no voice of its own.
    model->getUndoManager().undo();
    EXPECT_TRUE (placed.database.name.isEmpty());
    DatabaseManager::getInstance()->setDatabasesFolder ({});
}
