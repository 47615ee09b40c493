// The side-panel docks of the real window, worked as a user works them: the launch bar's buttons
// and the panels' headers under synthesized mouse events through the window's peer, the panel
// commands by their keys, and the layout of a closed window back in the next one.
#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "appmodel/ApplicationCommands.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "tools/testing/MessageLoop.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/arrangement/tests/PeerMouse.h"
#include "model/NoteGroup.h"
#include "model/Track.h"
#include "ui/panels/NotePropertiesPanel.h"
#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/SidePanelLaunchBar.h"
#include "ui/panels/models/SidePanelKinds.h"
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
        folder.getFile().createDirectory();
        scope = std::make_unique<ApplicationPaths::ScopedApplicationFolder> (folder.getFile());
        ApplicationSettings::deleteInstance();
        openWindow();
    }
    void TearDown() override
    {
        closeWindow();
        ApplicationSettings::deleteInstance();
        SharedAudioObjects::deleteInstance();
        scope.reset();
        folder.getFile().deleteRecursively();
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
    static void settle()
    {
        int turns = 0;
        ql::testing::runMessageLoopUntil ([&] { return ++turns > 5; }, 1000);
    }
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
        auto& viewport = frame.getContentViewport();
        const auto inContent = viewport.getViewedComponent()->getLocalPoint (&control, juce::Point<int>());
        viewport.setViewPosition (0, juce::jmax (0, inContent.y - 60));
        settle();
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

TEST_F (SidePanelDocks, TheNotePanelEditsTheSelectedNotesTimingAndPhonemesOneUndoStepEach)
{
    const auto notes = addNotes();
    auto& selection = model->getBlickBasedEditorModel()->getSelection();
    selection.selectNote (notes[1]);
    auto& panel = openNotePanel();
    settle();
    ASSERT_EQ (panel.getShownNote(), notes[1]);
    ASSERT_TRUE (panel.getPhonemeEditor().isEnabled());
    auto& undo = model->getUndoManager();

    // Phonemes typed into the panel's editor and confirmed with return.
    mouse->click (shown (panel, panel.getPhonemeEditor()));
    pressKey (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    type ("l aa");
    pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (notes[1]->phonemes, "l aa");
    toolkit_test::saveScreenshot (toolkit_test::paint (main()), "note-properties-panel");
    undo.undo();
    settle();
    EXPECT_EQ (notes[1]->phonemes, "");
    undo.redo();
    EXPECT_EQ (notes[1]->phonemes, "l aa");

    // Escape puts the shown text back and changes nothing.
    const auto transactions = undo.getNumberOfUnitsTakenUpByStoredCommands();
    mouse->click (shown (panel, panel.getPhonemeEditor()));
    type ("x");
    pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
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
