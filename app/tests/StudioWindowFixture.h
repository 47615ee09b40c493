// A main window of the studio as a user has it, in a scratch application folder with the
// questions answered by the test: mouse and keys go in through the window's peer, every model
// event reaches the views through the main component's own routing, and the test checks the
// document afterwards.
#pragma once

#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/tests/WindowSettling.h"
#include "appmodel/ApplicationCommands.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "formats/ImportSupport.h"
#include "model/Note.h"
#include "model/NoteGroup.h"
#include "model/Track.h"
#include "tools/testing/MessageLoop.h"
#include "tools/testing/ScreenPointer.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/arrangement/tests/ModalDialogDriving.h"
#include "ui/arrangement/tests/PeerMouse.h"
#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/SidePanelLaunchBar.h"
#include "ui/toolkit/ApplicationTheme.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/trackeditor/BlickBasedEditor.h"

#include <gtest/gtest.h>

namespace window_test
{
using MainWindow = QLStudioApplication::MainWindow;
using C = ApplicationCommands;
using Invocation = juce::ApplicationCommandTarget::InvocationInfo;
constexpr int64_t quarter = 705600000;

inline std::unique_ptr<Note> makeNote (int64_t onset, int64_t duration, int pitch)
{
    auto note = std::make_unique<Note>();
    note->onset = onset;
    note->duration = duration;
    note->pitch = pitch;
    note->lyrics = "la";
    return note;
}

// Fills the group up to `count` notes, a quarter each, one after the other from `firstQuarter`
// quarters on, in one pass as a file's reader loads a group: a hundred thousand of them cost a
// moment, and no view hears of them note by note.
inline void fillGroupTo (NoteGroup& group, int count, int64_t firstQuarter)
{
    ImportSupport::loadNotes (group, [&] (const auto& add) {
        for (auto n = group.getNumNotes(); n < count; ++n)
            add (makeNote ((firstQuarter + n) * quarter, quarter, 60));
    });
}

class StudioWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        toolkit_test::tolerateXErrors();
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        scope = ql::testing::beginScratchApplicationFolder (folder.getFile());
        // The test's mouse goes in through the window's peer; the real pointer stays off the
        // window, or the window system's news of it (an enter, a move, late on a loaded machine)
        // would move the mouse under the test's gestures.
        ql::testing::ScreenPointer().moveTo ({ 0, 0 });
        static int nextSessionId = 200;
        model = ApplicationModel::getOrCreate (nextSessionId++);
        window = new MainWindow ("Quillora Studio Pro", model);
        model->setDialogs (std::make_unique<ql::testing::ScriptedDialogs> (answers));
        if (model->getProject() == nullptr)
            model->newProject();
        model->addListener (&forwarded);
        mouse = std::make_unique<arrangement_test::PeerMouse> (*window);
        // Clicks give components the keyboard focus only inside the window that has the input
        // focus. The window system's news of it, read while asking whether the window has it,
        // is delivered before the test goes on, so it cannot later take the keyboard focus from
        // what a click gave; the test starts with the keyboard focus on the window itself.
        window->toFront (true);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([this] { return window->getPeer()->isFocused(); }));
        ASSERT_TRUE (ql::testing::dispatchPostedMessages());
        juce::Component::unfocusAllComponents();
        window->grabKeyboardFocus();
        ASSERT_TRUE (window->hasKeyboardFocus (false));
        settle();
    }
    void TearDown() override
    {
        mouse.reset();
        arrangement_test::dismissModalDialogs();
        // A test may have closed the window, and with it the model.
        if (window != nullptr)
        {
            model->removeListener (&forwarded);
            MainWindow::endSession (window.getComponent());
        }
        ql::testing::endScratchApplicationFolder (scope, folder.getFile());
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    Project& project() { return *model->getProject(); }
    Track& track (int index = 0) { return *project().getTrack (index); }
    MainComponent& main() { return *dynamic_cast<MainComponent*> (window->getContentComponent()); }
    ArrangementView& arrangement() { return *main().getArrangementView(); }
    BlickBasedEditor& editor() { return *main().getTrackEditor(); }
    BlickBasedEditorModel& editorModel() { return *model->getBlickBasedEditorModel(); }
    PianoRollComponent& pianoRoll() { return editor().getPianoRoll(); }
    juce::UndoManager& undoManager() { return model->getUndoManager(); }

    // A placement of the group on the track, `offset` blicks from its start.
    NoteGroupReference& place (NoteGroup& group, Track& on, int64_t offset)
    {
        auto reference = std::make_unique<NoteGroupReference> (&group, &on);
        reference->blickOffset = offset;
        return *on.getGroupReference (on.addGroupReference (std::move (reference), 0, false));
    }
    NoteGroup& addLibraryGroup (const juce::String& name)
    {
        return *project().getNoteGroup (project().addNoteGroup (std::make_unique<NoteGroup> (name), -1, false));
    }

    // The window opens with the editor's panels of its stored layout: closed, for tests that add
    // their own.
    void removeEditorPanels()
    {
        for (auto kind : { ResizableItemModel::ModeTLAttached, ResizableItemModel::ModeBRAttached })
            while (editorModel().getNumItems (kind) > 0)
                editorModel().removeItem (kind, 0);
        settle();
    }

    // Window coordinates of a point of a component inside it (its centre by default).
    juce::Point<int> inWindow (juce::Component& c) { return window->getLocalPoint (&c, c.getLocalBounds().getCentre()); }
    juce::Point<int> inWindow (juce::Component& c, juce::Point<int> p) { return window->getLocalPoint (&c, p); }

    // Keys as the window system hands them to the window.
    void pressKey (const juce::KeyPress& key)
    {
        window->getPeer()->handleKeyPress (key);
        settle();
    }
    // The keys that type the text.
    static juce::Array<juce::KeyPress> typedKeys (const juce::String& text)
    {
        juce::Array<juce::KeyPress> keys;
        for (auto c : text)
            keys.add (juce::KeyPress ((int) c, {}, c));
        return keys;
    }
    void pressKeys (const juce::Array<juce::KeyPress>& keys)
    {
        for (const auto& key : keys)
            pressKey (key);
    }
    // The first key the command is mapped to.
    void press (juce::CommandID command)
    {
        const auto keys = model->getCommandManager()->getKeyMappings()->getKeyPressesAssignedToCommand (command);
        ASSERT_FALSE (keys.isEmpty()) << command;
        pressKey (keys.getFirst());
    }
    // What a menu item (or, with `direct`, a view's own context menu) does with its command.
    void invoke (juce::CommandID command, Invocation::InvocationMethod method = Invocation::fromMenu)
    {
        Invocation info (command);
        info.invocationMethod = method;
        model->getCommandManager()->invoke (info, false);
        settle();
    }
    void clickAt (juce::Point<int> at, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        mouse->waitOutDoubleClick();
        mouse->click (at, button);
        settle();
    }
    void click (juce::Component& c) { clickAt (inWindow (c)); }
    void doubleClickAt (juce::Point<int> at)
    {
        mouse->waitOutDoubleClick();
        mouse->click (at);
        mouse->click (at);
        settle();
    }
    static void settle() { window_test::settle(); }
    void screenshot (juce::Component& c, const juce::String& name)
    {
        toolkit_test::saveScreenshot (c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f), name);
    }

    // Opens the side panel of the launch bar's button (registry order) unless it is open.
    template <typename Panel>
    Panel& openSidePanel (int launchButton, const SidePanelItemType& type)
    {
        if (findSidePanel (type) == nullptr)
            click (*main().getLaunchBar()->getButton (launchButton));
        auto* panel = dynamic_cast<Panel*> (findSidePanel (type));
        EXPECT_NE (panel, nullptr);
        return *panel;
    }
    SidePanelFrame* findSidePanel (const SidePanelItemType& type)
    {
        for (const auto& list : main().getSidePanels())
            for (const auto& component : list)
                if (auto* frame = dynamic_cast<SidePanelFrame*> (component.get()); frame != nullptr && &frame->getItemModel()->getItemType() == &type)
                    return frame;
        return nullptr;
    }
    // Scrolls a panel with the wheel, as a user does, until the control is in view; its centre
    // in the window.
    juce::Point<int> shownInPanel (SidePanelFrame& frame, juce::Component& control)
    {
        auto& viewport = frame.getContentViewport();
        const auto visible = [&] {
            return viewport.getLocalBounds().contains (viewport.getLocalArea (&control, control.getLocalBounds()));
        };
        const auto below = viewport.getLocalArea (&control, control.getLocalBounds()).getY() > 0;
        juce::MouseWheelDetails wheel { 0.0f, below ? -0.25f : 0.25f, false, false, false };
        for (int i = 0; i < 80 && ! visible(); ++i)
        {
            window->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, inWindow (viewport).toFloat(),
                                                 juce::Time::currentTimeMillis() + i, wheel);
            settle();
        }
        EXPECT_TRUE (visible());
        return inWindow (control);
    }

    static std::vector<juce::TextEditor*> modalFields() { return arrangement_test::modalFields(); }
    static void clickInModalDialog (const juce::String& buttonText) { arrangement_test::clickInModalDialog (buttonText); }

    ApplicationTheme theme;
    juce::TemporaryFile folder;
    std::unique_ptr<ApplicationPaths::ScopedApplicationFolder> scope;
    std::shared_ptr<ql::testing::ScriptedDialogs::Log> answers = std::make_shared<ql::testing::ScriptedDialogs::Log>();
    ql::testing::Forwarded forwarded; // what the model told the window (status texts)
    ApplicationModel* model = nullptr;
    juce::Component::SafePointer<MainWindow> window;
    std::unique_ptr<arrangement_test::PeerMouse> mouse;
};
} // namespace window_test
