// The side-panel docks of the real window, worked as a user works them: the launch bar's buttons
// and the panels' headers under synthesized mouse events through the window's peer, the panel
// commands by their keys, and the layout of a closed window back in the next one.
#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/tests/WindowSettling.h"
#include "appmodel/ApplicationCommands.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "formats/VoicePresetStore.h"
#include "tools/testing/MessageLoop.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/arrangement/tests/PeerMouse.h"
#include "model/NoteGroup.h"
#include "model/Track.h"
#include "ui/panels/NotePropertiesPanel.h"
#include "render/runtimes/DatabaseVersionCollection.h"
#include "render/runtimes/tests/VoiceFolderTestSupport.h"
#include "services/analytics/SessionAnalytics.h"
#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/VoicePanel.h"
#include "ui/panels/SidePanelLaunchBar.h"
#include "appmodel/panels/SidePanelKinds.h"
#include "ui/toolkit/ApplicationTheme.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using MainWindow = QLStudioApplication::MainWindow;
using C = ApplicationCommands;

class SidePanelDocks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        toolkit_test::tolerateXErrors();
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        scope = ql::testing::beginScratchApplicationFolder (folder.getFile());
        openWindow();
    }
    void TearDown() override
    {
        closeWindow();
        ql::testing::endScratchApplicationFolder (scope, folder.getFile());
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
    void openWindow()
    {
        static int nextSessionId = 400;
        model = ApplicationModel::getOrCreate (nextSessionId++);
        window = new MainWindow ("Quillora Studio Pro", model);
        model->setDialogs (std::make_unique<ql::testing::ScriptedDialogs> (answers));
        if (model->getProject() == nullptr)
            model->newProject();
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return model->getUIModel().isLayoutInitialised(); }));
        mouse = std::make_unique<arrangement_test::PeerMouse> (*window);
        settle();
    }
    void closeWindow()
    {
        mouse.reset();
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);
        MainWindow::endSession (window.getComponent());
    }
    static void settle() { window_test::settle(); }
    MainComponent& main() { return *dynamic_cast<MainComponent*> (window->getContentComponent()); }
    SidePanelContainerModel& docks() { return model->getUIModel().getSidePanelContainer(); }
    juce::Point<int> inWindow (juce::Component& c, juce::Point<int> at) { return window->getLocalPoint (&c, at); }
    juce::Point<int> centreOf (juce::Component& c) { return inWindow (c, c.getLocalBounds().getCentre()); }
    SidePanelFrame* frameOf (const SidePanelItemType& type)
    {
        for (const auto& list : main().getSidePanels())
            for (const auto& component : list)
                if (auto* frame = dynamic_cast<SidePanelFrame*> (component.get()); frame != nullptr && &frame->getItemModel()->getItemType() == &type)
                    return frame;
        return nullptr;
    }
    bool ticked (juce::CommandID id)
    {
        juce::ApplicationCommandInfo info (id);
        model->getCommandManager()->getTargetForCommand (id, info);
        return (info.flags & juce::ApplicationCommandInfo::isTicked) != 0;
    }
    void press (juce::CommandID command)
    {
        const auto keys = model->getCommandManager()->getKeyMappings()->getKeyPressesAssignedToCommand (command);
        ASSERT_FALSE (keys.isEmpty()) << command;
        window->getPeer()->handleKeyPress (keys.getFirst());
        settle();
    }
    void chooseFromMenu (juce::CommandID command)
    {
        juce::ApplicationCommandTarget::InvocationInfo info (command);
        info.invocationMethod = juce::ApplicationCommandTarget::InvocationInfo::fromMenu;
        model->getCommandManager()->invoke (info, true);
        settle();
    }
    // Drags a panel by the middle of its header to a point of the window.
    void dragHeader (SidePanelFrame& frame, juce::Point<int> to)
    {
        mouse->drag (inWindow (frame, { frame.getWidth() / 2, 25 }), to);
        settle();
    }

    // Four notes in the first track's own group, which the track editor shows.
    std::vector<Note*> addNotes()
    {
        auto& group = model->getProject()->getTrack (0)->mainGroup;
        for (int i = 0; i < 4; ++i)
        {
            auto note = std::make_unique<Note> (nullptr);
            note->onset = i * 705600000LL;
            note->duration = 705600000LL;
            note->pitch = 60 + i;
            note->lyrics = "la";
            group.addNote (std::move (note), -1, false);
        }
        settle();
        std::vector<Note*> notes;
        for (int i = 0; i < group.getNumNotes(); ++i)
            notes.push_back (group.getNote (i));
        return notes;
    }
    // Lets the lyrics processor finish converting the shown group, whose results the note
    // panel shows.
    void waitForLyrics()
    {
        ql::testing::runMessageLoopUntil ([&] {
            const auto* result = model->getLyricsResults().getGroupOf (&model->getProject()->getTrack (0)->mainRef);
            return result != nullptr && std::none_of (result->notes.begin(), result->notes.end(), [] (const auto& n) { return n.pending; });
        });
        settle();
    }
    // Clicks the component until it has the keyboard focus.
    bool clickToFocus (SidePanelFrame& panel, juce::Component& component)
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            mouse->waitOutDoubleClick();
            mouse->click (shown (panel, component));
            settle();
            if (component.hasKeyboardFocus (true))
                return true;
        }
        return false;
    }
    // Keys typed into the focused component with no turn of the message loop between them: on a
    // loaded machine the window system's late news that the window is focused would otherwise
    // hand the focus back to the window halfway through.
    void typeInOneGo (juce::Component& focused, std::initializer_list<juce::KeyPress> first, const juce::String& text, juce::KeyPress last)
    {
        focused.grabKeyboardFocus();
        auto* peer = window->getPeer();
        for (const auto& key : first)
            peer->handleKeyPress (key);
        for (auto c : text)
            peer->handleKeyPress (juce::KeyPress ((int) c, {}, c));
        peer->handleKeyPress (last);
        settle();
    }
    void type (const juce::String& text)
    {
        for (auto c : text)
            window->getPeer()->handleKeyPress (juce::KeyPress ((int) c, {}, c));
        settle();
    }
    void pressKey (const juce::KeyPress& key)
    {
        window->getPeer()->handleKeyPress (key);
        settle();
    }
    // An arrow key on a focused box, then the wait until the document holds the choice and the
    // panel has shown it (a box refilled before its choice is reported would report the old one).
    void stepBox (juce::ComboBox& box, int keyCode, const std::function<bool()>& stored)
    {
        box.grabKeyboardFocus();
        pressKey (juce::KeyPress (keyCode));
        ASSERT_TRUE (ql::testing::runMessageLoopUntil (stored));
        settle();
    }
    NotePropertiesPanel& openNotePanel()
    {
        if (frameOf (NotePropertiesModel::itemType) == nullptr)
        {
            mouse->click (centreOf (*main().getLaunchBar()->getButton (2)));
            settle();
        }
        return *dynamic_cast<NotePropertiesPanel*> (frameOf (NotePropertiesModel::itemType));
    }
    // Scrolls a control of a panel into view and returns its centre in the window.
    juce::Point<int> shown (SidePanelFrame& frame, juce::Component& control)
    {
        // The wheel over the panel, as a user scrolls it.
        auto& viewport = frame.getContentViewport();
        const auto visible = [&] {
            const auto area = viewport.getLocalArea (&control, control.getLocalBounds());
            return viewport.getLocalBounds().contains (area);
        };
        for (int i = 0; i < 40 && ! visible(); ++i)
        {
            const auto below = viewport.getLocalPoint (&control, juce::Point<int>()).y > 0;
            juce::MouseWheelDetails wheel { 0.0f, below ? -0.25f : 0.25f, false, false, false };
            window->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, centreOf (viewport).toFloat(),
                                                 juce::Time::currentTimeMillis() + i, wheel);
            settle();
        }
        EXPECT_TRUE (visible());
        return centreOf (control);
    }

    ApplicationTheme theme;
    juce::TemporaryFile folder;
    std::unique_ptr<ApplicationPaths::ScopedApplicationFolder> scope;
    std::shared_ptr<ql::testing::ScriptedDialogs::Log> answers = std::make_shared<ql::testing::ScriptedDialogs::Log>();
    ApplicationModel* model = nullptr;
    juce::Component::SafePointer<MainWindow> window;
    std::unique_ptr<arrangement_test::PeerMouse> mouse;
};
} // namespace

TEST_F (SidePanelDocks, TheLaunchBarOpensPanelsIntoTheDocksWhichMoveAndComeBackAfterARestart)
{
    const auto w = main().getWidth(), h = main().getHeight();
    auto* bar = main().getLaunchBar();
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> (w - 48, 0, 48, h)) << "the launch bar ends the right dock";
    ASSERT_EQ (bar->getNumButtons(), 7);
    EXPECT_EQ (main().getArrangementView()->getWidth(), w - 48);

    // The first button opens the voice panel beside the bar; the command shows it ticked.
    mouse->click (centreOf (*bar->getButton (0)));
    settle();
    auto* voice = frameOf (VoicePanelModel::itemType);
    ASSERT_NE (voice, nullptr);
    EXPECT_EQ (voice->getBounds(), juce::Rectangle<int> (w - 48 - 220, 0, 220, h));
    EXPECT_TRUE (bar->getButton (0)->getToggleState());
    EXPECT_TRUE (ticked (C::viewVoicePanel));
    EXPECT_EQ (main().getArrangementView()->getWidth(), w - 48 - 220);

    // The note properties panel by its key, then dragged by its header to the left edge.
    press (C::viewNotePropertiesPanel);
    auto* notes = frameOf (NotePropertiesModel::itemType);
    ASSERT_NE (notes, nullptr);
    EXPECT_TRUE (bar->getButton (2)->getToggleState());
    dragHeader (*notes, { 10, 300 });
    EXPECT_EQ (docks().getChildKind (docks().findItemOfType (NotePropertiesModel::itemType)), ResizableItemModel::ModeTLAttached);
    EXPECT_EQ (notes->getBounds(), juce::Rectangle<int> (0, 0, 220, h));
    EXPECT_EQ (main().getArrangementView()->getX(), 220);

    // The voice panel dragged into the middle floats.
    dragHeader (*voice, { w / 2, 300 });
    EXPECT_EQ (docks().getChildKind (docks().findItemOfType (VoicePanelModel::itemType)), ResizableItemModel::ModeDetached);
    EXPECT_TRUE (voice->isDetached());
    EXPECT_EQ (main().getArrangementView()->getWidth(), w - 48 - 220);
    toolkit_test::saveScreenshot (toolkit_test::paint (main()), "side-panel-docks");
    const auto floatingAt = voice->getPosition();

    // A second click on an open panel's button closes it; the library panel opens and closes.
    mouse->click (centreOf (*bar->getButton (3)));
    settle();
    EXPECT_TRUE (ticked (C::viewLibraryPanel));
    mouse->click (centreOf (*bar->getButton (3)));
    settle();
    EXPECT_FALSE (ticked (C::viewLibraryPanel));
    EXPECT_EQ (frameOf (LibraryPanelModel::itemType), nullptr);
    EXPECT_FALSE (bar->getButton (3)->getToggleState());

    // The next window opens with the same docks.
    closeWindow();
    openWindow();
    ASSERT_NE (frameOf (NotePropertiesModel::itemType), nullptr);
    ASSERT_NE (frameOf (VoicePanelModel::itemType), nullptr);
    EXPECT_EQ (frameOf (NotePropertiesModel::itemType)->getBounds(), juce::Rectangle<int> (0, 0, 220, main().getHeight()));
    EXPECT_TRUE (frameOf (VoicePanelModel::itemType)->isDetached());
    EXPECT_EQ (frameOf (VoicePanelModel::itemType)->getPosition(), floatingAt);
    EXPECT_EQ (main().getLaunchBar()->getX(), main().getWidth() - 48);
    EXPECT_EQ (docks().getNumItems (ResizableItemModel::ModeBRAttached), 1);

    // Closing a floating panel by its command remembers it floats.
    chooseFromMenu (C::viewVoicePanel);
    EXPECT_EQ (frameOf (VoicePanelModel::itemType), nullptr);
    EXPECT_EQ (ApplicationSettings::getInstance().getSidePanelsSection ("VoicePanel")["preferredAttachment"].toString(), "ModeDetached");
    chooseFromMenu (C::viewVoicePanel);
    ASSERT_NE (frameOf (VoicePanelModel::itemType), nullptr);
    EXPECT_TRUE (frameOf (VoicePanelModel::itemType)->isDetached());
    EXPECT_EQ (frameOf (VoicePanelModel::itemType)->getPosition(), floatingAt);
}

// A floating panel's saved place may lie beyond this window (a larger screen's, or the window has
// shrunk since): it opens where the user can reach it, stays there while the window is small, and
// goes back to where it was put when the window grows again.
TEST_F (SidePanelDocks, AFloatingPanelIsAlwaysPlacedWhereTheUserCanReachIt)
{
    auto section = ApplicationSettings::getInstance().getSidePanelsSection ("VoicePanel");
    section.setProperty ("preferredAttachment", "ModeDetached", nullptr);
    section.setProperty ("x", 5000, nullptr);
    section.setProperty ("y", 4000, nullptr);
    section.setProperty ("length", 300, nullptr);
    const auto reachable = [this] (juce::Component& panel) { return main().getLocalBounds().contains (panel.getBounds()); };

    mouse->click (centreOf (*main().getLaunchBar()->getButton (0)));
    settle();
    auto* voice = frameOf (VoicePanelModel::itemType);
    ASSERT_NE (voice, nullptr);
    ASSERT_TRUE (voice->isDetached());
    EXPECT_TRUE (reachable (*voice)) << voice->getBounds().toString();
    EXPECT_TRUE (main().getLaunchBar()->getButton (0)->getToggleState());

    // Its header takes it to the middle; the window shrinks and grows again.
    dragHeader (*voice, { main().getWidth() / 2, 150 });
    ASSERT_TRUE (voice->isDetached());
    const auto placed = voice->getPosition();
    const auto size = window->getBounds();
    window->setSize (640, 480);
    settle();
    EXPECT_TRUE (reachable (*voice)) << voice->getBounds().toString() << " in " << main().getLocalBounds().toString();
    toolkit_test::saveScreenshot (toolkit_test::paint (main()), "floating-panel-in-a-small-window");
    window->setBounds (size);
    settle();
    EXPECT_EQ (voice->getPosition(), placed);
}

TEST_F (SidePanelDocks, TheNotePanelEditsTheSelectedNotesTimingAndPhonemesOneUndoStepEach)
{
    const auto notes = addNotes();
    auto& selection = model->getBlickBasedEditorModel()->getSelection();
    selection.selectNote (notes[1]);
    auto& panel = openNotePanel();
    waitForLyrics();
    ASSERT_EQ (panel.getShownNote(), notes[1]);
    ASSERT_TRUE (panel.getPhonemeEditor().isEnabled());
    auto& undo = model->getUndoManager();

    // Phonemes typed into the panel's editor and confirmed with return.
    ASSERT_TRUE (clickToFocus (panel, panel.getPhonemeEditor()));
    typeInOneGo (panel.getPhonemeEditor(), { juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0) }, "l aa",
                 juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (notes[1]->phonemes, "l aa");
    waitForLyrics();
    toolkit_test::saveScreenshot (toolkit_test::paint (main()), "note-properties-panel");
    undo.undo();
    waitForLyrics();
    EXPECT_EQ (notes[1]->phonemes, "");
    undo.redo();
    EXPECT_EQ (notes[1]->phonemes, "l aa");
    waitForLyrics();
    // The panel shows what the lyrics processor made of the note, once it has.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return panel.getPhonemeEditor().getText() == "l aa"; }));

    // Escape puts the shown text back and changes nothing.
    const auto transactions = undo.getNumberOfUnitsTakenUpByStoredCommands();
    ASSERT_TRUE (clickToFocus (panel, panel.getPhonemeEditor()));
    typeInOneGo (panel.getPhonemeEditor(), {}, "x", juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return panel.getPhonemeEditor().getText() == "l aa"; }));
    EXPECT_EQ (notes[1]->phonemes, "l aa");
    EXPECT_EQ (undo.getNumberOfUnitsTakenUpByStoredCommands(), transactions);

    // A drag of the note offset over two selected notes is one undo step for both.
    selection.selectNote (notes[2]);
    settle();
    EXPECT_EQ (panel.getShownNote(), nullptr) << "two notes show no phonemes";
    auto& offset = panel.getAttributeSlider ("tNoteOffset");
    shown (panel, offset);
    const auto thumb = inWindow (offset, offset.getThumbBounds().getCentre().toInt());
    mouse->drag (thumb, thumb + juce::Point<int> (offset.getWidth() / 3, 0));
    settle();
    const auto moved = notes[1]->attributes.tNoteOffset;
    EXPECT_GT (moved, 0.0f);
    EXPECT_EQ (notes[2]->attributes.tNoteOffset, moved);
    EXPECT_TRUE (std::isnan (notes[0]->attributes.tNoteOffset));
    undo.undo();
    settle();
    EXPECT_TRUE (std::isnan (notes[1]->attributes.tNoteOffset));
    EXPECT_TRUE (std::isnan (notes[2]->attributes.tNoteOffset));

    // NEXT moves the selection on; a deleted shown note is never read.
    selection.clearNotes (true);
    selection.selectNote (notes[1]);
    settle();
    mouse->click (shown (panel, panel.getNextButton()));
    EXPECT_EQ (selection.getSelectedNoteArray(), std::vector<Note*> { notes[2] });
    settle();
    ASSERT_EQ (panel.getShownNote(), notes[2]);
    model->getProject()->getTrack (0)->mainGroup.removeNote (2, false);
    EXPECT_EQ (panel.getShownNote(), nullptr);
    if (auto* alt = panel.getAltButton (0))
        toolkit_test::paint (*alt);
}

TEST_F (SidePanelDocks, ManualNotesBackToSingKeepTheirPitchUnderTheProgressWindowInOneUndoStep)
{
    ApplicationSettings::getInstance().setResetPitchFromManualToSingMode (false);
    const auto notes = addNotes();
    auto& selection = model->getBlickBasedEditorModel()->getSelection();
    for (int i = 0; i < 3; ++i)
    {
        notes[i]->setInstantMode (false);
        selection.selectNote (notes[i]);
    }
    auto& panel = openNotePanel();
    settle();

    mouse->click (shown (panel, *panel.getPitchModeButtons().getButton (0)));
    auto* progress = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (progress, nullptr);
    EXPECT_EQ (progress->getName(), "Project Conversion");
    // Without a pitch model no job is queued: the window goes by itself at once.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (notes[i]->isInstantMode()) << i;
    model->getUndoManager().undo();
    settle();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (notes[i]->isInstantMode()) << i;
}

TEST_F (SidePanelDocks, TheVoicePanelChoosesTheTracksVoiceAndVersionOneUndoStepEach)
{
    voice_folder_test::VoiceFolder voices;
    voices.addVersion ("aria", "aria-1.qlv", "Aria", "1");
    voices.addVersion ("aria", "aria-1.2.qlv", "Aria", "1.2");
    voices.addVersion ("bel", "bel-1.qlv", "Bel", "1");
    DatabaseManager::getInstance()->setDatabasesFolder (voices.getFolder());
    settle();

    mouse->click (centreOf (*main().getLaunchBar()->getButton (0)));
    settle();
    auto* panel = dynamic_cast<VoicePanel*> (frameOf (VoicePanelModel::itemType));
    ASSERT_NE (panel, nullptr);
    auto& track = *model->getProject()->getTrack (0);
    auto& undo = model->getUndoManager();
    auto& box = panel->getDatabaseBox();
    EXPECT_EQ (panel->getCurrentDatabaseLabel(), "Current database (track)");
    EXPECT_EQ (box.getText(), "(not set)");
    EXPECT_EQ (panel->getRenderModeBox().getText(), "N/A");
    EXPECT_EQ (panel->getTuningText().getText(), "Key: C, A4 = 440 Hz");

    // Arrow keys on the focused box walk its voices; each choice is stored at once.
    box.grabKeyboardFocus();
    pressKey (juce::KeyPress (juce::KeyPress::downKey));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return track.mainRef.database.name == "Aria"; }));
    settle();
    EXPECT_EQ (box.getText(), "Aria");
    EXPECT_EQ (panel->getVersionBox().getText(), "1.2") << "the voice's current version";
    toolkit_test::saveScreenshot (toolkit_test::paint (main()), "voice-panel");
    undo.undo();
    settle();
    EXPECT_EQ (track.mainRef.database.name, "");
    EXPECT_EQ (box.getText(), "(not set)");
    undo.redo();
    settle();

    auto& versions = panel->getVersionBox();
    juce::StringArray listed;
    for (int i = 0; i < versions.getNumItems(); ++i)
        listed.add (versions.getItemText (i));
    EXPECT_EQ (listed.joinIntoString (","), "1,1.2");
    versions.grabKeyboardFocus();
    pressKey (juce::KeyPress (juce::KeyPress::upKey));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return track.mainRef.database.version == "1"; }));
    undo.undo();
    settle();
    EXPECT_EQ (track.mainRef.database.name, "Aria");
    EXPECT_EQ (track.mainRef.database.version, "1.2");

    // A drag of Key Shift is one undo step, and the tuning follows.
    auto& keyShift = panel->getSlider ("Key Shift");
    shown (*panel, keyShift);
    const auto thumb = inWindow (keyShift, keyShift.getThumbBounds().getCentre().toInt());
    mouse->drag (thumb, thumb + juce::Point<int> (keyShift.getWidth() / 4, 0));
    settle();
    const auto semitones = track.mainRef.voice.transposeSemitones;
    EXPECT_GE (semitones, 1.0f);
    EXPECT_TRUE (panel->getTuningText().getText().startsWith ("Key: " + juce::MidiMessage::getMidiNoteName (60 + (int) semitones, true, false, 4) + ","));
    undo.undo();
    settle();
    EXPECT_TRUE (std::isnan (track.mainRef.voice.transposeSemitones));

    // Reset on the track's own reference unsets its values at once, as one step.
    undo.redo();
    settle();
    mouse->click (shown (*panel, *panel->getStack().getSection (0)->getRow (5)->components[0]));
    EXPECT_TRUE (std::isnan (track.mainRef.voice.transposeSemitones));
    undo.undo();
    settle();
    EXPECT_EQ (track.mainRef.voice.transposeSemitones, semitones);

    DatabaseManager::getInstance()->setDatabasesFolder ({});
}

namespace
{
// Counts the usage events that leave the studio while telemetry is accepted.
struct AnalyticsRecorder : juce::AnalyticsDestination
{
    explicit AnalyticsRecorder (std::shared_ptr<juce::StringArray> log) : names (std::move (log)) {}
    void logEvent (const AnalyticsEvent& event) override { names->add (event.name); }
    std::shared_ptr<juce::StringArray> names;
};

// The picked entry of the popup menu on screen, chosen with the keys a user presses in it: down
// to the entry (separators skipped), right into a submenu, return.
void pressInMenu (int keyCode)
{
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    juce::Component::getCurrentlyModalComponent()->getPeer()->handleKeyPress (juce::KeyPress (keyCode));
}
void chooseInMenu (int position, bool intoSubmenu = false)
{
    for (int i = 0; i <= position; ++i)
        pressInMenu (juce::KeyPress::downKey);
    pressInMenu (intoSubmenu ? juce::KeyPress::rightKey : juce::KeyPress::returnKey);
    if (! intoSubmenu)
    {
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    }
}
} // namespace

TEST_F (SidePanelDocks, TheVoicePanelSetsLanguageVocalModesAndPresetsOneUndoStepEach)
{
    auto sent = std::make_shared<juce::StringArray>();
    SessionAnalytics::Environment environment;
    environment.consent = [] { return SessionAnalytics::Consent::accepted; };
    environment.makeDestination = [sent] { return std::make_unique<AnalyticsRecorder> (sent); };
    SessionAnalytics::deleteInstance();
    SessionAnalytics::setEnvironment (environment);
    // The process's preset store, kept in this test's folder.
    auto& presets = VoicePresetStore::getInstance();
    const auto presetsBefore = presets;
    presets = VoicePresetStore (folder.getFile().getChildFile ("voice-presets.json"));
    const juce::ScopeGuard restore { [&] {
        SessionAnalytics::deleteInstance();
        juce::Analytics::getInstance()->getDestinations().clear();
        SessionAnalytics::setEnvironment ({});
        presets = presetsBefore;
        DatabaseManager::getInstance()->setDatabasesFolder ({});
    } };

    voice_folder_test::VoiceFolder voices;
    voices.addVersion ("aria", "aria-1.qlv", "Aria", "1", {},
                       { { ".language", "english" }, { ".phoneset", "arpabet" }, { ".languages", "english japanese" }, { ".vocal-modes", "Soft Power" } });
    DatabaseManager::getInstance()->setDatabasesFolder (voices.getFolder());
    auto& track = *model->getProject()->getTrack (0);
    ASSERT_TRUE (assignVoice (track.mainRef, *DatabaseManager::getInstance()->getCollection ("Aria")));
    model->getUndoManager().clearUndoHistory();
    settle();

    mouse->click (centreOf (*main().getLaunchBar()->getButton (0)));
    settle();
    auto& panel = *dynamic_cast<VoicePanel*> (frameOf (VoicePanelModel::itemType));
    auto& undo = model->getUndoManager();
    const auto itemsOf = [] (juce::ComboBox& box) {
        juce::StringArray items;
        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i) + (box.isItemEnabled (box.getItemId (i)) ? "" : " (off)"));
        return items.joinIntoString (",");
    };

    // The language: the voice's default first, then its languages; relaxed consonants go with
    // English's phoneme set and are on while nothing sets them.
    auto& languages = panel.getLanguageBox();
    EXPECT_EQ (itemsOf (languages), "English (default),English,Japanese");
    EXPECT_EQ (languages.getSelectedId(), 1);
    EXPECT_TRUE (panel.getRelaxedToggle().isEnabled());
    EXPECT_TRUE (panel.getRelaxedToggle().getToggleState());
    const auto language = [&] { return track.mainRef.database.languageOverride; };
    stepBox (languages, juce::KeyPress::downKey, [&] { return language() == "english"; });
    stepBox (languages, juce::KeyPress::downKey, [&] { return language() == "japanese"; });
    EXPECT_EQ (track.mainRef.database.phonesetOverride, "romaji");
    EXPECT_EQ (languages.getText(), "Japanese");
    EXPECT_FALSE (panel.getRelaxedToggle().isEnabled());
    // English was chosen on the way: each choice is one undo step.
    undo.undo();
    settle();
    EXPECT_EQ (track.mainRef.database.languageOverride, "english");
    EXPECT_EQ (track.mainRef.database.phonesetOverride, "arpabet");
    undo.undo();
    settle();
    EXPECT_EQ (track.mainRef.database.languageOverride, "");
    EXPECT_EQ (languages.getSelectedId(), 1);

    // Unticking the relaxed consonants stores an explicit "no".
    mouse->click (shown (panel, panel.getRelaxedToggle()));
    EXPECT_EQ (track.mainRef.voice.relaxedPronunciation, VoiceInfo::triFalse);
    settle();
    EXPECT_FALSE (panel.getRelaxedToggle().getToggleState());

    // A vocal mode chosen in the preset box is the only one, at 100 %.
    auto& modes = panel.getVocalModePresetBox();
    ASSERT_EQ (panel.getVocalModeSliders().size(), 2);
    EXPECT_EQ (itemsOf (modes), "(default),Soft,Power");
    EXPECT_EQ (panel.getVocalModeSliders()[1]->getLabel(), "Power");
    shown (panel, modes);
    const auto preset = [&] { return track.mainRef.voice.vocalModePreset; };
    stepBox (modes, juce::KeyPress::downKey, [&] { return preset() == "Soft"; });
    stepBox (modes, juce::KeyPress::downKey, [&] { return preset() == "Power"; });
    EXPECT_FALSE (track.mainRef.voice.vocalModeInherited);
    EXPECT_EQ (track.mainRef.voice.vocalModeParams, (std::map<juce::String, float> { { "Power", 100.0f } }));
    EXPECT_EQ (panel.getVocalModeSliders()[1]->getValue(), 100.0);

    // Moving another mode's slider makes the mix "Customized".
    auto& soft = *panel.getVocalModeSliders()[0];
    shown (panel, soft);
    const auto thumb = inWindow (soft, soft.getThumbBounds().getCentre().toInt());
    mouse->drag (thumb, thumb + juce::Point<int> (soft.getWidth() / 4, 0));
    settle();
    EXPECT_GT (track.mainRef.voice.vocalModeParams["Soft"], 0.0f);
    EXPECT_EQ (track.mainRef.voice.vocalModeParams["Power"], 100.0f);
    EXPECT_EQ (track.mainRef.voice.vocalModePreset, "Customized");
    EXPECT_EQ (modes.getText(), "Customized");
    EXPECT_EQ (itemsOf (modes), "(default),Soft,Power,Customized (off)");
    toolkit_test::saveScreenshot (toolkit_test::paint (main()), "voice-panel-vocal-modes");
    const auto customized = track.mainRef.voice;

    // Saved as a new preset, the settings come back with "Load" after a reset.
    answers->text = "Bright";
    mouse->click (shown (panel, panel.getPresetsButton()));
    chooseInMenu (0);
    settle();
    ASSERT_EQ (presets.getPresets ("Aria").size(), 1u);
    EXPECT_EQ (presets.getPresets ("Aria")[0].presetName, "Bright");
    EXPECT_EQ (presets.getPresets ("Aria")[0].voice.paramLoudness, 0.0f) << "saved with what the group inherits";
    mouse->click (shown (panel, panel.getResetButton()));
    EXPECT_TRUE (track.mainRef.voice.vocalModeParams.empty());
    mouse->click (shown (panel, panel.getPresetsButton()));
    chooseInMenu (0, true);
    pressInMenu (juce::KeyPress::returnKey);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return track.mainRef.voice.vocalModePreset == "Customized"; }));
    EXPECT_EQ (track.mainRef.voice.vocalModeParams, customized.vocalModeParams);
    undo.undo();
    settle();
    EXPECT_TRUE (track.mainRef.voice.vocalModeParams.empty()) << "loading is one undo step";

    // "(default)" inherits the vocal modes again.
    undo.redo();
    settle();
    stepBox (modes, juce::KeyPress::upKey, [&] { return preset() == "Power"; });
    stepBox (modes, juce::KeyPress::upKey, [&] { return preset() == "Soft"; });
    stepBox (modes, juce::KeyPress::upKey, [&] { return track.mainRef.voice.vocalModeInherited; });
    EXPECT_TRUE (track.mainRef.voice.vocalModeParams.empty());

    // A Loudness curve marks its slider with the curve icon and, at the playhead, with the curve's
    // value on top of the voice's offset; with its points gone, both go.
    auto& loudness = panel.getSlider ("Loudness");
    EXPECT_FALSE (loudness.hasIcon());
    track.mainRef.voice.paramLoudness = 1.5f;
    auto& curve = *track.mainGroup.getParameter ({ ParameterType::loudness, {} });
    curve.addPoints ({ { 0, 2.0f }, { 4 * Blicks::perQuarter, 6.0f } }, true);
    settle();
    EXPECT_TRUE (loudness.hasIcon());
    EXPECT_FALSE (panel.getSlider ("Tension").hasIcon());
    EXPECT_FALSE (panel.getVocalModeSliders()[0]->hasIcon());
    EXPECT_EQ (loudness.getShownReferenceValue(), std::optional<double> (3.5));
    model->getPlaybackModel().seek (true, true, model->getProject()->getTimeAxis().getSecondsFromBlick (2 * Blicks::perQuarter));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return loudness.getShownReferenceValue() != std::optional<double> (3.5); }));
    EXPECT_NEAR (*loudness.getShownReferenceValue(), 5.5, 1e-4);
    shown (panel, loudness);
    toolkit_test::saveScreenshot (toolkit_test::paint (main()), "voice-panel-curve-marks");
    curve.removeAll (true);
    settle();
    EXPECT_FALSE (loudness.hasIcon());
    EXPECT_FALSE (loudness.getShownReferenceValue().has_value());

    SessionAnalytics::deleteInstance(); // sends what is still being folded
    for (auto name : { "voicePanelRelaxedPronunciation", "voicePanelManagePresets", "sidePanelOperation" })
        EXPECT_TRUE (sent->contains (name)) << name;
    EXPECT_EQ (std::count (sent->begin(), sent->end(), "voicePanelRelaxedPronunciation"), 1);
}
