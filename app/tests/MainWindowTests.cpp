#include "app/MainWindow.h"
#include "app/MainWindowList.h"
#include "app/SavedWindowPlacement.h"
#include "app/StudioDialogs.h"
#include "app/TelemetryPopup.h"
#include "app/dialogs/ModalDialogs.h"
#include "app/tests/EmptyWavFile.h"
#include "app/tests/MidiScoreFile.h"
#include "app/tests/DialogTestSupport.h"
#include "app/tests/HoldingWindowManager.h"
#include "app/tests/ManagedDesktop.h"
#include "ui/windowsystem/WindowMaximising.h"
#include "appmodel/ApplicationCommands.h"
#include "appmodel/StartupTaskListFactory.h"
#include "appmodel/StudioAnalyticsEnvironment.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "model/ProjectBounds.h"
#include "services/analytics/SessionAnalytics.h"
#include "services/packages/PackageSigningKey.h"
#include "tools/testing/MessageLoop.h"
#include "ui/arrangement/tests/PeerMouse.h"
#include "ui/toolkit/ApplicationTheme.h"
#include "ui/toolkit/CustomModalDialog.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using MainWindow = QLStudioApplication::MainWindow;
using window_test::writeMidiScore;

// Main windows over registered application models in a scratch application folder, with the
// questions answered by the test.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        toolkit_test::tolerateXErrors();
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        scope = ql::testing::beginScratchApplicationFolder (folder.getFile());
    }
    void TearDown() override
    {
        for (auto& window : windows)
            MainWindow::endSession (window.getComponent());
        ql::testing::endScratchApplicationFolder (scope, folder.getFile());
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    MainWindow& openWindow()
    {
        static int nextSessionId = 100;
        auto* model = ApplicationModel::getOrCreate (nextSessionId++);
        auto* window = new MainWindow ("Quillora Studio Pro", model);
        studioDialogsInstalled = dynamic_cast<StudioDialogs*> (&model->getDialogs()) != nullptr;
        model->setDialogs (std::make_unique<ql::testing::ScriptedDialogs> (answers));
        if (model->getProject() == nullptr)
            model->newProject();
        windows.add (window);
        return *window;
    }
    static void editSomething (ApplicationModel& model)
    {
        model.getProject()->newUndoRecord();
        model.getProject()->getTrack (0)->setName ("edited", true);
    }
    juce::String savedSettings() const { return ApplicationPaths::getSettingsFile().loadFileAsString(); }

    ApplicationTheme theme;
    juce::TemporaryFile folder;
    std::unique_ptr<ApplicationPaths::ScopedApplicationFolder> scope;
    std::shared_ptr<ql::testing::ScriptedDialogs::Log> answers = std::make_shared<ql::testing::ScriptedDialogs::Log>();
    juce::Array<juce::Component::SafePointer<MainWindow>> windows;
    bool studioDialogsInstalled = false;
};
} // namespace

TEST_F (MainWindowTest, OpensWithItsModelsMenuShortcutsAndDialogs)
{
    auto& window = openWindow();
    auto* model = window.getApplicationModel();
    EXPECT_TRUE (studioDialogsInstalled);
    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_TRUE (window.isVisible());
    EXPECT_EQ (window.getName(), "Quillora Studio Pro");
    EXPECT_NE (window.getMenuBarComponent(), nullptr);
    EXPECT_NE (window.getContentComponent(), nullptr);
    EXPECT_TRUE (window.isResizable());
    EXPECT_EQ (window.getConstrainer()->getMinimumWidth(), 640);
    EXPECT_EQ (window.getConstrainer()->getMinimumHeight(), 480);
    EXPECT_EQ (window.getWidth(), MainWindow::defaultWidth);
    EXPECT_EQ (window.getHeight(), MainWindow::defaultHeight);

    // The command table's key presses work wherever in the window the keyboard focus is.
    editSomething (*model);
    ASSERT_TRUE (model->canUndo());
    const auto undoKeys = model->getCommandManager()->getKeyMappings()->getKeyPressesAssignedToCommand (ApplicationCommands::editUndo);
    ASSERT_FALSE (undoKeys.isEmpty());
    juce::Component::unfocusAllComponents();
    window.getPeer()->handleKeyPress (undoKeys.getFirst());
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! model->canUndo(); }));
}

TEST_F (MainWindowTest, TheSavedSizeIsRestoredAndTheStateSavedWhenTheWindowGoes)
{
    struct Case
    {
        const char* windowState; // nullptr: none saved
        int width, height;
    };
    const Case cases[] = {
        { nullptr, 1280, 720 },
        { "10 20 900 600", 900, 600 },
        { "\"10\" 20 1000 700", 1000, 700 },
        { "10 20 x y", 1280, 720 }, // no size: as if none was saved
        { "10 20 1000 700 frame 24 1 1 1", 1000, 700 }, // saved under a window manager
        { "fs 10 20 900 600 frame 24 1 1 1", 900, 600 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.windowState != nullptr ? c.windowState : "(none)");
        auto layout = ApplicationSettings::getInstance().getUILayoutSection();
        layout.removeProperty ("windowState", nullptr);
        if (c.windowState != nullptr)
            layout.setProperty ("windowState", c.windowState, nullptr);
        auto& window = openWindow();
        EXPECT_EQ (window.getWidth(), c.width);
        EXPECT_EQ (window.getHeight(), c.height);
        const auto state = window.getWindowStateAsString();
        MainWindow::endSession (&window);
        EXPECT_EQ (layout.getProperty ("windowState").toString(), state);
    }
}

// Start after start with nothing moved by the user, the split between the arrangement and the
// editor comes back where it was saved; under a window manager the saved state names the frame.
TEST_F (MainWindowTest, TheSplitComesBackAsSavedStartAfterStart)
{
    auto layout = ApplicationSettings::getInstance().getUILayoutSection();
    std::vector<int> editorExtents;
    for (int start = 0; start < 3; ++start)
    {
        layout.setProperty ("windowState", "10 20 1000 700 frame 24 1 1 1", nullptr);
        auto& window = openWindow();
        ql::testing::dispatchPostedMessages();
        editorExtents.push_back (window.getApplicationModel()->getBlickBasedEditorModel()->getExtent());
        MainWindow::endSession (&window);
    }
    EXPECT_EQ (editorExtents[1], editorExtents[0]);
    EXPECT_EQ (editorExtents[2], editorExtents[0]);
}

// Drops through the window's peer: a kind the studio takes goes on whatever the case of its
// extension, and every refused drop or package says why in a box (the status bar may be hidden).
TEST_F (MainWindowTest, FileDropsAreTakenByKindWhateverTheCaseAndRefusalsSayWhy)
{
    auto& window = openWindow();
    auto* model = window.getApplicationModel();
    const auto score = writeMidiScore (folder.getFile().getChildFile ("Song.MID"));
    const auto wav = folder.getFile().getChildFile ("take.WAV");
    ASSERT_TRUE (window_test::writeEmptyWav (wav));
    // A package header a build without a signing key cannot check.
    const auto unchecked = folder.getFile().getChildFile ("Voice.QLPK");
    {
        juce::FileOutputStream out (unchecked);
        out.write ("QLPK", 4);
        out.writeInt (4);
        out.writeInt (0);
    }
    struct WithoutSigningKey
    {
        PackageSigningKey ofTheBuild = PackageSigningKey::get();
        WithoutSigningKey() { PackageSigningKey::use ({}); }
        ~WithoutSigningKey() { PackageSigningKey::use (ofTheBuild); }
    } withoutSigningKey;
    const juce::String tracksQuestion = "Import: Create new tracks for the imported project?";
    const auto missingPackage = folder.getFile().getChildFile ("voice.QLPK").getFullPathName();
    struct Case
    {
        juce::StringArray paths;
        juce::String question, box; // what the drop asked, and the box that then says why not
    };
    const Case cases[] = {
        { { score.getFullPathName() }, tracksQuestion, {} },
        { { folder.getFile().getChildFile ("a.mid").getFullPathName() }, tracksQuestion, {} },
        { { missingPackage }, {}, "Install Package: voice.QLPK cannot be read." }, // taken as a package, then read
        { { unchecked.getFullPathName() }, {},
          "Install Package: Voice.QLPK cannot be installed: this build of the studio names no key to check voice packages with." },
        { { folder.getFile().getChildFile ("notes.txt").getFullPathName() }, {}, "Open File: notes.txt is not a project, score, voice package or audio file." },
        { { score.getFullPathName(), missingPackage }, {}, "Open File: Drop one file at a time." },
        { { juce::String (juce::CharPointer_UTF8 ("/songs/\xe2\x82.mid")) }, {}, "Open File: The dropped file's name is not valid text." },
    };
    const auto dropOnWindow = [&] (const juce::StringArray& paths) {
        juce::ComponentPeer::DragInfo drop;
        drop.files = paths;
        drop.position = window.getLocalBounds().getCentre();
        EXPECT_TRUE (window.getPeer()->handleDragMove (drop));
        EXPECT_TRUE (window.getPeer()->handleDragDrop (drop));
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.paths.joinIntoString (", "));
        answers->questions.clear();
        answers->warnings.clear();
        answers->answer = 0;
        dropOnWindow (c.paths);
        EXPECT_TRUE (ql::testing::dispatchPostedMessages());
        EXPECT_EQ (answers->questions.joinIntoString ("\n"), c.question);
        EXPECT_EQ (answers->warnings.joinIntoString ("\n"), c.box);
    }

    // The studio's own box, as the user sees it.
    model->setDialogs (std::make_unique<StudioDialogs>());
    dropOnWindow ({ unchecked.getFullPathName() });
    auto* box = dialog_test::awaitModalDialog();
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (dialog_test::messageBoxesShown().joinIntoString ("\n").contains ("names no key")) << dialog_test::messageBoxesShown().joinIntoString ("\n");
    toolkit_test::saveScreenshot (toolkit_test::paint (*box), "refused-package-box");
    dialog_test::press (*box, "OK");

    // An audio file whatever the case of its extension becomes an instrumental track.
    const auto tracks = model->getProject()->getNumTracks();
    dropOnWindow ({ wav.getFullPathName() });
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return model->getProject()->getNumTracks() == tracks + 1; }));
}

TEST_F (MainWindowTest, ADroppedScoreAsksBeforeItReplacesTheProject)
{
    const auto score = writeMidiScore (folder.getFile().getChildFile ("dropped.mid"));
    // What the project went through before the drop: only a project that differs from its file
    // (whatever its history can undo) asks.
    enum History
    {
        untouched,
        edited,
        editedAndSaved,
        savedThenUndone
    };
    struct Case
    {
        int answer;
        History history;
        juce::StringArray questions;
        bool replaced;
    };
    const juce::String tracksQuestion = "Import: Create new tracks for the imported project?", discardQuestion = "Import...: Discard unsaved changes?";
    const Case cases[] = {
        { 0, untouched, { tracksQuestion }, false },
        { 2, untouched, { tracksQuestion }, true },
        { 2, edited, { tracksQuestion, discardQuestion }, true },
        { 2, editedAndSaved, { tracksQuestion }, true },
        { 2, savedThenUndone, { tracksQuestion, discardQuestion }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.answer) + " after history " + juce::String ((int) c.history));
        auto& window = openWindow();
        auto* model = window.getApplicationModel();
        if (c.history != untouched)
            editSomething (*model);
        if (c.history == editedAndSaved || c.history == savedThenUndone)
            model->saveProjectAs (folder.getFile().getChildFile ("saved.qlp").getFullPathName());
        if (c.history == savedThenUndone)
            model->getCommandManager()->invokeDirectly (ApplicationCommands::editUndo, false);
        answers->questions.clear();
        answers->answer = c.answer;
        const auto* before = model->getProject();
        window.filesDropped ({ score.getFullPathName() }, 0, 0);
        EXPECT_EQ (answers->questions, c.questions);
        EXPECT_EQ (ql::testing::runMessageLoopUntil ([&] { return model->getProject() != before; }, c.replaced ? ql::testing::eventTimeoutMs : 300), c.replaced);
    }
}

TEST_F (MainWindowTest, AnImportedScoreShowsAsUnsavedAndClosingAsks)
{
    const auto score = writeMidiScore (folder.getFile().getChildFile ("imported.mid"));
    auto& window = openWindow();
    auto* model = window.getApplicationModel();
    const auto* before = model->getProject();
    answers->answer = 2; // replace the project
    window.filesDropped ({ score.getFullPathName() }, 0, 0);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return model->getProject() != before; }));
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return window.getName().endsWith ("*"); })) << window.getName();

    answers->questions.clear();
    answers->discard = false;
    window.closeButtonPressed();
    EXPECT_EQ (answers->questions, juce::StringArray ("Quit: Discard unsaved changes?"));
}

// A file handed over by a second start opens in the window as it stands: the same native window,
// where and as large as the user left it.
TEST_F (MainWindowTest, AHandOffKeepsTheWindowWhereAndAsItIs)
{
    const auto score = writeMidiScore (folder.getFile().getChildFile ("handed.mid"));
    auto& window = openWindow();
    window.setBounds (40, 60, 900, 600);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return window.getPeer() != nullptr && window.getPeer()->getBounds().getWidth() == 900; }));
    const auto* peer = window.getPeer();
    const auto bounds = window.getBounds();
    auto* model = window.getApplicationModel();
    const auto* before = model->getProject();
    answers->answer = 2; // replace the project
    EXPECT_TRUE (window.carryOutHandOff ("openProject", score));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return model->getProject() != before; }));
    EXPECT_EQ (window.getPeer(), peer);
    EXPECT_EQ (window.getBounds(), bounds);
}

TEST_F (MainWindowTest, StartUpOpensTheScoreOfTheCommandLine)
{
    const auto score = writeMidiScore (folder.getFile().getChildFile ("start.mid"));
    const auto capitals = folder.getFile().getChildFile ("START.MID");
    score.copyFileTo (capitals);
    struct Case
    {
        juce::File file;
        bool opened;
    };
    for (const auto& c : { Case { score, true }, Case { capitals, true }, Case { folder.getFile().getChildFile ("notes.txt"), false } })
    {
        SCOPED_TRACE (c.file.getFileName());
        auto& window = openWindow();
        auto* model = window.getApplicationModel();
        const auto* before = model->getProject();
        window.startup ({ c.file.getFullPathName() });
        EXPECT_EQ (ql::testing::runMessageLoopUntil ([&] { return model->getProject() != before; }, c.opened ? ql::testing::eventTimeoutMs : 300), c.opened);
    }
}

// A file the studio cannot open is described as it is, never as damaged: missing, a folder (with
// the name of a project or none) or a voice package chosen with File > Open.
TEST_F (MainWindowTest, AFileThatCannotBeOpenedIsDescribedAsItIs)
{
    const auto named = folder.getFile().getChildFile ("x.qlp"), songs = folder.getFile().getChildFile ("songs");
    ASSERT_TRUE (named.createDirectory());
    ASSERT_TRUE (songs.createDirectory());
    const auto package = folder.getFile().getChildFile ("voice.qlpk");
    ASSERT_TRUE (package.replaceWithText ("QLPK"));
    const juce::String missing = "it does not exist", aFolder = "it is a folder, not a file";
    // Answered before, so that the first start-up of the process, whichever window it is, asks
    // nothing but what it may say of the audio device.
    ApplicationSettings::getInstance().setTelemetryConsent (false);
    struct Case
    {
        juce::File file;
        bool byOpenCommand; // otherwise named on the command line
        juce::String reason;
    };
    const Case cases[] = {
        { folder.getFile().getChildFile ("missing.qlp"), false, missing },
        { folder.getFile().getChildFile ("missing.ust"), false, missing },
        { folder.getFile().getChildFile ("missing.txt"), false, missing },
        { named, false, aFolder },
        { songs, false, aFolder },
        { named, true, aFolder },
        { package, true, "it is a voice package, not a project" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName() + (c.byOpenCommand ? " by File > Open" : " on the command line"));
        auto& window = openWindow();
        auto* model = window.getApplicationModel();
        const auto* before = model->getProject();
        answers->warnings.clear();
        if (c.byOpenCommand)
        {
            answers->chosenPath = c.file.getFullPathName();
            model->getCommandManager()->invokeDirectly (ApplicationCommands::fileOpen, false);
        }
        else
            window.startup ({ c.file.getFullPathName() });
        EXPECT_TRUE (ql::testing::dispatchPostedMessages());
        // The first start-up of the process may also say that there is no audio device.
        juce::StringArray aboutTheFile;
        for (const auto& shown : answers->warnings)
            if (shown.contains (c.file.getFullPathName()))
                aboutTheFile.add (shown);
        ASSERT_EQ (aboutTheFile.size(), 1) << answers->warnings.joinIntoString ("\n");
        const auto& warning = aboutTheFile[0];
        EXPECT_TRUE (warning.contains ("\"" + c.file.getFullPathName() + "\": " + c.reason + ".\n")) << warning;
        EXPECT_FALSE (warning.contains ("damaged")) << warning;
        EXPECT_FALSE (warning.contains ("again")) << warning;
        EXPECT_EQ (model->getProject(), before);
    }
    EXPECT_TRUE (answers->warnings.joinIntoString ("\n").endsWith ("by dropping it on the studio's window, or by starting the studio with it: quillora-studio \"voice.qlpk\"."))
        << answers->warnings.joinIntoString ("\n");

    // The studio's own box, as the user sees it.
    auto& window = openWindow();
    window.getApplicationModel()->setDialogs (std::make_unique<StudioDialogs> (&window));
    window.startup ({ named.getFullPathName() });
    auto* box = dialog_test::awaitModalDialog();
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (dialog_test::messageBoxesShown().joinIntoString ("\n").contains ("it is a folder")) << dialog_test::messageBoxesShown().joinIntoString ("\n");
    toolkit_test::saveScreenshot (toolkit_test::paint (*box), "folder-named-as-project-box");
    dialog_test::press (*box, "OK");
}

// A project one past a bound, named on the command line: its box names the bound and the number,
// and calls the file neither damaged nor to be made again.
TEST_F (MainWindowTest, AProjectOnePastABoundIsToldSoInItsBox)
{
    StartupTaskListFactory::create (nullptr, nullptr, {}); // the process's application tasks are not this test's
    const auto big = folder.getFile().getChildFile ("big.qlp");
    ASSERT_TRUE (big.replaceWithText (R"({"tracks":[{"mainGroup":{"notes":[)"
                                      + juce::String::repeatedString ("null,", ProjectBounds::maximumNotesPerGroup) + "null]}}]}"));
    auto& window = openWindow();
    auto* model = window.getApplicationModel();
    model->setDialogs (std::make_unique<StudioDialogs> (&window));
    const auto* before = model->getProject();
    window.startup ({ big.getFullPathName() });
    auto* box = dialog_test::awaitModalDialog();
    ASSERT_NE (box, nullptr);
    const auto text = dialog_test::messageBoxesShown().joinIntoString ("\n");
    EXPECT_TRUE (text.contains ("\"" + big.getFullPathName() + "\": A note group exceeds the studio's bound of 100,000 notes.\n")) << text;
    for (const auto* misleading : { "damaged", "again" })
        EXPECT_FALSE (text.contains (misleading)) << text;
    toolkit_test::saveScreenshot (toolkit_test::paint (*box), "project-beyond-a-bound-box");
    dialog_test::press (*box, "OK");
    EXPECT_EQ (model->getProject(), before);
}

TEST_F (MainWindowTest, APackageThatCannotBeInstalledLetsTheStartUpGoOn)
{
    auto& window = openWindow();
    struct Case
    {
        const char* name;
        bool writeJunk;
    };
    for (const Case& c : { Case { "missing.qlpk", false }, Case { "damaged.qlpk", true } })
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getFile().getChildFile (c.name);
        if (c.writeJunk)
            file.replaceWithText ("not a package");
        std::optional<bool> finished;
        window.launchPackageInstaller (file, [&] (bool installed) { finished = installed; });
        ASSERT_TRUE (finished.has_value());
        EXPECT_FALSE (*finished);
    }

    // Every package of the command line goes to the installer in turn, whatever its place, and
    // the score beside them opens; the start-up task that waits on a package runs the ones after it.
    const auto score = writeMidiScore (folder.getFile().getChildFile ("start.mid"));
    answers->warnings.clear();
    const auto* before = window.getApplicationModel()->getProject();
    window.startup ({ folder.getFile().getChildFile ("standard.qlpk").getFullPathName(), score.getFullPathName(),
                      folder.getFile().getChildFile ("ai.qlpk").getFullPathName() });
    ASSERT_NE (window.getStartupTasks(), nullptr);
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return window.getStartupTasks()->isEmpty(); }));
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return window.getApplicationModel()->getProject() != before; }));
    juce::StringArray installs;
    for (const auto& shown : answers->warnings)
        if (shown.startsWith ("Install Package: "))
            installs.add (shown);
    EXPECT_EQ (installs, juce::StringArray ({ "Install Package: standard.qlpk cannot be read.", "Install Package: ai.qlpk cannot be read." }));
}

//==============================================================================
TEST_F (MainWindowTest, TheCloseButtonEndsTheSessionAndTheLastOneQuitsOnce)
{
    int quits = 0;
    MainWindowList list ([&] { ++quits; });
    auto& first = openWindow();
    auto& second = openWindow();
    list.add (&first);
    list.add (&second);
    const auto firstId = first.getApplicationModel()->getSessionId();
    editSomething (*first.getApplicationModel());

    // "Cancel" on the discard question keeps the window and its session.
    answers->discard = false;
    first.closeButtonPressed();
    EXPECT_EQ (list.getMainWindows().size(), 2);
    EXPECT_NE (ApplicationModel::find (firstId), nullptr);

    answers->discard = true;
    first.closeButtonPressed();
    EXPECT_EQ (list.getMainWindows(), juce::Array<MainWindow*> { &second });
    EXPECT_EQ (ApplicationModel::find (firstId), nullptr);
    EXPECT_EQ (quits, 0);
    EXPECT_TRUE (savedSettings().contains ("windowState"));

    second.closeButtonPressed();
    EXPECT_TRUE (list.getMainWindows().isEmpty());
    // One end of the studio, although the last window closed itself and then quit.
    EXPECT_EQ (quits, 1);
    list.checkUnsavedChangesAndQuit();
    EXPECT_EQ (quits, 1);
}

TEST_F (MainWindowTest, QuitAsksWindowByWindowAndCancelKeepsTheRestOpen)
{
    int quits = 0;
    MainWindowList list ([&] { ++quits; });
    auto& saved = openWindow();
    auto& unsaved = openWindow();
    auto& last = openWindow();
    for (auto* window : { &saved, &unsaved, &last })
        list.add (window);
    editSomething (*unsaved.getApplicationModel());

    answers->discard = false;
    list.checkUnsavedChangesAndQuit();
    EXPECT_EQ (answers->questions, juce::StringArray { "Quit: Discard unsaved changes?" });
    EXPECT_EQ (list.getMainWindows(), (juce::Array<MainWindow*> { &unsaved, &last }));
    EXPECT_EQ (quits, 0);

    answers->discard = true;
    list.checkUnsavedChangesAndQuit();
    EXPECT_TRUE (list.getMainWindows().isEmpty());
    EXPECT_EQ (quits, 1);
}

// With the "Quit" box up, a close or a quit coming any way (the window's close button, the window
// system's close request of its frame's button or Alt+F4, the studio's quit from the framework's
// command or the desktop) stacks no second box; "Cancel" keeps the window and a later close asks
// again; "Discard" answers for the quit asked meanwhile, which goes on to its end.
TEST_F (MainWindowTest, ACloseOrAQuitWhileTheQuitBoxIsUpStacksNoSecondBox)
{
    int quits = 0;
    MainWindowList list ([&] { ++quits; });
    auto& window = openWindow();
    juce::Component::SafePointer<MainWindow> alive (&window);
    list.add (&window);
    window.getApplicationModel()->setDialogs (std::make_unique<StudioDialogs> (&window));
    editSomething (*window.getApplicationModel());
    const auto boxes = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); };
    const auto answer = [] (const juce::String& button) {
        auto* box = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE (box, nullptr);
        juce::Component::SafePointer<juce::Component> asked (box);
        for (auto* child : box->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == button)
                arrangement_test::PeerMouse (*box).click (b->getBounds().getCentre());
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return asked == nullptr; })) << button;
    };

    struct Way
    {
        const char* what;
        std::function<void()> close;
    };
    const Way ways[] = {
        { "the window's close button", [&] { window.closeButtonPressed(); } },
        { "the window system's close request", [&] { window.getPeer()->handleUserClosingWindow(); } },
        { "the studio's quit", [&] { list.checkUnsavedChangesAndQuit(); } },
    };
    for (const auto& first : ways)
    {
        SCOPED_TRACE (first.what);
        first.close();
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return boxes() == 1; }));
        for (const auto& then : ways)
        {
            SCOPED_TRACE (juce::String ("then ") + then.what);
            then.close();
            EXPECT_TRUE (ql::testing::dispatchPostedMessages());
            EXPECT_EQ (boxes(), 1);
        }
        answer ("Cancel");
        ASSERT_NE (alive, nullptr);
        EXPECT_EQ (boxes(), 0);
    }

    ways[0].close();
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return boxes() == 1; }));
    ways[2].close();
    answer ("Discard");
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return alive == nullptr; }));
    EXPECT_EQ (boxes(), 0);
    EXPECT_EQ (quits, 1);
}

TEST_F (MainWindowTest, ShutdownEndsTheSessionsOfWindowsStillOpen)
{
    auto& window = openWindow();
    const auto id = window.getApplicationModel()->getSessionId();
    auto* commands = window.getApplicationModel()->getCommandManager();
    commands->getKeyMappings()->addKeyPress (juce::StandardApplicationCommandIDs::undo, juce::KeyPress ('u', juce::ModifierKeys::altModifier, 0));
    editSomething (*window.getApplicationModel());

    juce::Component::SafePointer<juce::Component> dialog (new juce::DialogWindow ("Question", juce::Colours::grey, true));
    dialog->addToDesktop (0);

    MainWindowList::closeAllTopLevelWindows();
    EXPECT_EQ (dialog, nullptr);
    EXPECT_TRUE (windows.getFirst() == nullptr);
    // Without a question, and yet the session's settings, key mappings and state are written.
    EXPECT_TRUE (answers->questions.isEmpty());
    EXPECT_EQ (ApplicationModel::find (id), nullptr);
    const auto settings = savedSettings();
    EXPECT_TRUE (settings.contains ("windowState"));
    EXPECT_TRUE (settings.contains ("keyMapping"));
}

TEST_F (MainWindowTest, TheConsentAnswerIsStoredBeforeAnythingIsReported)
{
    struct Recorder : juce::AnalyticsDestination
    {
        explicit Recorder (juce::StringArray& log) : names (log) {}
        void logEvent (const AnalyticsEvent& event) override { names.add (event.name); }
        juce::StringArray& names;
    };
    for (const auto accept : { false, true })
    {
        SCOPED_TRACE (accept ? "accept" : "decline");
        ApplicationSettings::deleteInstance();
        ApplicationPaths::getSettingsFile().deleteFile(); // unanswered again
        juce::StringArray sent;
        SessionAnalytics::Environment environment;
        environment.consent = StudioAnalyticsEnvironment::storedConsent;
        environment.makeDestination = [&sent] { return std::make_unique<Recorder> (sent); };
        SessionAnalytics::setEnvironment (environment);
        SessionAnalytics::getInstance();

        auto& window = openWindow();
        auto& main = *window.getContentComponent();
        int answers = 0;
        bool answer = ! accept;
        TelemetryPopup popup (main, [&] (bool accepted) { ++answers; answer = accepted; });
        EXPECT_TRUE (popup.isCurrentlyModal());
        EXPECT_EQ (popup.getWidth(), TelemetryPopup::popupWidth);
        EXPECT_TRUE (main.getLocalBounds().contains (popup.getBounds()));

        // A click elsewhere in the window does nothing while the question is open.
        arrangement_test::PeerMouse mouse (window);
        mouse.click ({ 5, 5 });
        EXPECT_EQ (answers, 0);
        const auto& button = accept ? popup.getAcceptButton() : popup.getDeclineButton();
        mouse.click (window.getLocalPoint (&button, button.getLocalBounds().getCentre()));
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return answers > 0; }));
        EXPECT_EQ (answers, 1);
        EXPECT_EQ (answer, accept);
        EXPECT_EQ (ApplicationSettings::getInstance().getTelemetryConsent(), accept ? ApplicationSettings::accepted : ApplicationSettings::declined);
        EXPECT_EQ (popup.getParentComponent(), nullptr);
        EXPECT_EQ (sent, accept ? juce::StringArray ({ "startup", "setTelemetryConsent" }) : juce::StringArray());

        SessionAnalytics::deleteInstance();
        juce::Analytics::getInstance()->getDestinations().clear();
        MainWindow::endSession (&window);
        // A window closed after the analytics are gone does not bring them back with the answer
        // of that moment, which would leave nothing held for the next question.
        EXPECT_EQ (SessionAnalytics::getInstanceWithoutCreating(), nullptr);
    }
    SessionAnalytics::setEnvironment ({});
}

// The start-up questions may appear before the window has its final place and size (its saved
// state is restored a moment later; a window manager may maximise it): they stay centred on the
// window, whichever window is active, until the user moves them.
TEST_F (MainWindowTest, StartUpQuestionsStayCentredOnTheWindowWhileItGetsItsPlace)
{
    auto& window = openWindow();
    window.setBounds (20, 40, 800, 600);
    auto& main = *window.getContentComponent();
    const auto centredIn = [] (juce::Component& inner, juce::Component& outer) {
        return inner.getScreenBounds().getCentre().getDistanceFrom (outer.getScreenBounds().getCentre()) <= 1;
    };

    // The box of a missing output device, from the window's own dialogs, while another window
    // is the active one.
    auto& other = openWindow();
    other.setBounds (600, 300, 640, 480);
    other.toFront (true);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return juce::TopLevelWindow::getActiveTopLevelWindow() == &other; }));
    StudioDialogs (&window).showWarning ({}, "No audio output device was found.", {});
    juce::Component::SafePointer<CustomModalDialog> box;
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] {
        box = dynamic_cast<CustomModalDialog*> (juce::Component::getCurrentlyModalComponent());
        return box != nullptr;
    }));
    EXPECT_TRUE (centredIn (*box, window));
    window.setBounds (200, 150, 1000, 800);
    EXPECT_TRUE (centredIn (*box, window));
    box->getButton (0)->triggerClick();
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return box == nullptr; }));

    // The telemetry question inside the window.
    window.setBounds (20, 40, 800, 600);
    TelemetryPopup popup (main, [] (bool) {});
    EXPECT_TRUE (centredIn (popup, main));
    window.setBounds (0, 0, 1280, 1000);
    EXPECT_TRUE (centredIn (popup, main));
    // Dragged by its title, it stays where the user put it.
    arrangement_test::PeerMouse mouse (window);
    const auto title = window.getLocalPoint (&popup, juce::Point<int> (200, 15));
    mouse.drag (title, title + juce::Point<int> (-100, -60));
    const auto placed = popup.getBounds();
    EXPECT_FALSE (centredIn (popup, main));
    window.setBounds (0, 0, 1200, 960);
    EXPECT_EQ (popup.getPosition(), placed.getPosition());
    popup.exitModalState (1);
}

// A window closed while its start-up waits (on a box, which holds the tasks until it is
// answered): the answer that comes after the window went starts none of the tasks left, which
// would use the window's ended session.
TEST_F (MainWindowTest, AStartUpStepEndingAfterItsWindowWentStartsNoneOfTheRest)
{
    auto& window = openWindow();
    window.startup ({});
    ASSERT_NE (window.getStartupTasks(), nullptr);
    auto held = window.getStartupTasks()->shared_from_this(); // as a box's answer holds the tasks
    bool ran = false;
    held->addTask (0, [&ran] { ran = true; });
    window.closeButtonPressed();
    ASSERT_TRUE (windows.getFirst() == nullptr);
    held->runNextTask();
    EXPECT_FALSE (ran);
}

namespace
{
// The main window on a desktop with a window manager (openbox), started for the suite.
class WindowPlacement : public MainWindowTest
{
protected:
    static void SetUpTestSuite() { desktop = window_test::ManagedDesktop::start (failure); }
    static void TearDownTestSuite() { desktop.reset(); }
    void SetUp() override
    {
        ASSERT_NE (desktop, nullptr) << failure;
        MainWindowTest::SetUp();
    }

    static inline std::unique_ptr<window_test::ManagedDesktop> desktop;
    static inline juce::String failure;
};
} // namespace

// Start after start, as the studio restores it: the window comes up centred at its saved size and
// is given its saved state right after. The manager has framed it by then and the window may not
// have heard of the frame yet, or it has; the state was saved under this manager (naming its
// frame) or without one. Each start the window's own area is where it was saved, stays there
// once the manager is done, and what the end saves is what was restored.
TEST_F (WindowPlacement, ARestoredWindowStaysAtItsSavedGeometryAndSavesItUnchanged)
{
    auto layout = ApplicationSettings::getInstance().getUILayoutSection();
    const auto open = [&] (const juce::String& state) {
        layout.setProperty ("windowState", state, nullptr);
        return &openWindow();
    };
    const auto settle = [&] {
        EXPECT_TRUE (desktop->awaitManager());
        EXPECT_TRUE (ql::testing::dispatchPostedMessages());
    };
    // The frame this manager gives the window.
    auto* first = open ("161 160 1000 700");
    settle();
    const auto frame = first->getWindowStateAsString().fromFirstOccurrenceOf (" frame ", true, false);
    MainWindow::endSession (first);
    ASSERT_TRUE (frame.isNotEmpty());

    const juce::Rectangle<int> saved (161, 160, 1000, 700);
    for (const auto* text : { "161 160 1000 700", "161 160 1000 700 frame" })
        for (const bool frameHeard : { false, true })
        {
            auto state = juce::String (text).replace (" frame", frame);
            SCOPED_TRACE (state + (frameHeard ? ", the frame heard of" : ", the frame not heard of yet"));
            for (int start = 0; start < 3; ++start)
            {
                SCOPED_TRACE (start);
                auto* window = open (state);
                EXPECT_TRUE (desktop->awaitManager());
                if (frameHeard)
                {
                    EXPECT_TRUE (ql::testing::dispatchPostedMessages());
                }
                window->restoreWindowState (state);
                EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return desktop->screenBoundsOf (*window) == saved; }))
                    << desktop->screenBoundsOf (*window).toString();
                settle();
                EXPECT_EQ (desktop->screenBoundsOf (*window), saved);
                EXPECT_EQ (window->getBounds(), saved);
                MainWindow::endSession (window);
                EXPECT_EQ (layout.getProperty ("windowState").toString(), saved.toString() + frame);
                state = layout.getProperty ("windowState").toString();
            }
        }
}

// Start after start in one process, as a user leaves the window and starts the studio again: each
// start the window's frame is mapped where the window's own area was left (centred the first
// time), maximised when it was left maximised, and nothing moves it after, neither the manager
// nor the state the start-up restores into it. Nor does a box shown as the start begins, before
// the manager has framed the window (the crashed-session offer, the audio device's warning),
// which is centred on the window. Between starts the user moves, resizes, maximises and
// unmaximises the window through the manager.
TEST_F (WindowPlacement, AWindowAppearsWhereItWasLeftAndStaysThere)
{
    auto layout = ApplicationSettings::getInstance().getUILayoutSection();
    layout.removeProperty ("windowState", nullptr);
    layout.removeProperty ("windowMaximised", nullptr);
    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const juce::Rectangle<int> centred (userArea.getCentreX() - MainWindow::defaultWidth / 2, userArea.getCentreY() - MainWindow::defaultHeight / 2,
                                        MainWindow::defaultWidth, MainWindow::defaultHeight);
    const juce::Rectangle<int> moved (161, 160, 1280, 720), resized (203, 101, 900, 600), movedAgain (150, 120, 900, 600);
    const auto settle = [&] {
        EXPECT_TRUE (desktop->awaitManager());
        EXPECT_TRUE (ql::testing::dispatchPostedMessages());
    };
    const auto moveTo = [&] (MainWindow& window, juce::Rectangle<int> area) {
        desktop->moveThroughManager (window, area);
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return window.getBounds() == area; })) << window.getBounds().toString();
        settle();
    };
    const auto maximise = [&] (MainWindow& window, bool maximised) {
        const auto before = window.getBounds();
        desktop->maximiseThroughManager (window, maximised);
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return windowsystem::isMaximised (window) == maximised && window.getBounds() != before; }));
        settle();
    };
    struct Start
    {
        const char* whatTheUserDoes;
        std::optional<juce::Rectangle<int>> appearsAt; // none: maximised
        std::function<void (MainWindow&)> act;
    };
    const Start starts[] = {
        { "moves it", centred, [&] (MainWindow& w) { moveTo (w, moved); } },
        { "moves and resizes it", moved, [&] (MainWindow& w) { moveTo (w, resized); } },
        { "maximises it", resized, [&] (MainWindow& w) { maximise (w, true); } },
        { "unmaximises it, moves it, maximises and unmaximises it", std::nullopt,
          [&] (MainWindow& w) {
              maximise (w, false);
              EXPECT_EQ (w.getBounds(), resized) << "unmaximised, the window goes back where it was before it was maximised";
              moveTo (w, movedAgain);
              maximise (w, true);
              maximise (w, false);
          } },
        { "leaves it", movedAgain, [] (MainWindow&) {} },
        { "leaves it", movedAgain, [] (MainWindow&) {} },
    };
    int number = 0;
    for (const auto& start : starts)
    {
        SCOPED_TRACE ("start " + juce::String (++number) + ", then the user " + start.whatTheUserDoes);
        desktop->watchAppearances();
        auto* window = &openWindow();
        juce::Component::SafePointer<CustomModalDialog> box (
            CustomModalDialog::createOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Audio", "No audio device is available.", "OK", {}).release());
        Dialogs::showModalDialogAsync (box, [] (int) {});
        EXPECT_TRUE (desktop->awaitManager());
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return static_cast<bool> (window->getPeer()->getFrameSizeIfPresent()); }));
        // The start-up's last step, once the window is framed.
        window->restoreWindowState (layout.getProperty ("windowState").toString());
        settle();

        const auto appearance = desktop->appearanceOf (*window);
        const auto area = desktop->screenBoundsOf (*window);
        EXPECT_EQ (windowsystem::isMaximised (*window), ! start.appearsAt.has_value());
        EXPECT_EQ (area, start.appearsAt.value_or (area)) << area.toString();
        EXPECT_EQ (window->getBounds(), area) << window->getBounds().toString();
        EXPECT_EQ (appearance.whenMapped, area) << "the window was mapped at " << appearance.whenMapped.toString();
        EXPECT_EQ (appearance.changesAfterMapping, 0) << "the window moved after it was mapped";
        ASSERT_NE (box, nullptr);
        const auto boxAppearance = desktop->appearanceOf (*box);
        const auto boxArea = desktop->screenBoundsOf (*box);
        // A window the manager maximises as it maps it gets its area from the manager: the box,
        // centred before, follows it there.
        if (start.appearsAt.has_value())
        {
            EXPECT_EQ (boxAppearance.whenMapped, boxArea) << "the box was mapped at " << boxAppearance.whenMapped.toString();
            EXPECT_EQ (boxAppearance.changesAfterMapping, 0) << "the box moved after it was mapped";
        }
        EXPECT_LE (boxArea.getCentre().getDistanceFrom (area.getCentre()), 1) << boxArea.toString();

        box->exitModalState (0);
        EXPECT_TRUE (ql::testing::dispatchPostedMessages());
        start.act (*window);
        MainWindow::endSession (window);
    }
}

namespace
{
// The main window on a desktop whose manager holds each window the studio asks to map, unframed,
// until the test frames it.
class HeldFraming : public MainWindowTest
{
protected:
    static void SetUpTestSuite() { manager = window_test::HoldingWindowManager::start (failure); }
    static void TearDownTestSuite() { manager.reset(); }
    void SetUp() override
    {
        ASSERT_NE (manager, nullptr) << failure;
        MainWindowTest::SetUp();
    }

    static inline std::unique_ptr<window_test::HoldingWindowManager> manager;
    static inline juce::String failure;
};
} // namespace

// A quit right after the start, before the manager has framed the window, the start's last step
// (restoring the saved state) already run: what is saved is the place the window holds, and the
// next start, framed soon, the window stays at that place. Also for a saved place on a display
// that is gone, where the window holds another place than the settings named.
TEST_F (HeldFraming, AQuitBeforeTheWindowIsFramedSavesThePlaceTheWindowHolds)
{
    auto layout = ApplicationSettings::getInstance().getUILayoutSection();
    layout.setProperty ("windowMaximised", false, nullptr);
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const auto savedPlace = [&] {
        const auto state = SavedWindowPlacement::parse (layout.getProperty ("windowState").toString());
        return state.has_value() ? state->bounds : juce::Rectangle<int>();
    };
    for (const auto* saved : { "161 160 1000 700 frame 20 1 5 1", "3000 160 1000 700 frame 20 1 5 1" })
    {
        SCOPED_TRACE (saved);
        layout.setProperty ("windowState", saved, nullptr);
        auto* window = &openWindow();
        const auto request = manager->awaitMapRequest (*window);
        ASSERT_TRUE (request.has_value());
        EXPECT_TRUE (request->keepsOwnArea) << "framed, the window would be set down by its frame's size";
        window->restoreWindowState (saved);
        const auto held = manager->ownAreaOf (*window);
        EXPECT_EQ (request->area, held) << request->area.toString() << " at the request, " << held.toString() << " now";
        EXPECT_TRUE (screen.contains (held)) << held.toString();
        MainWindow::endSession (window);
        EXPECT_EQ (savedPlace(), held) << savedPlace().toString();

        window = &openWindow();
        ASSERT_TRUE (manager->awaitMapRequest (*window).has_value());
        const auto movesBefore = manager->movesAfterFraming();
        manager->frame (*window, { 25, 3, 4, 3 });
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] {
            manager->handlePending();
            return static_cast<bool> (window->getPeer()->getFrameSizeIfPresent());
        }));
        window->restoreWindowState (layout.getProperty ("windowState").toString());
        EXPECT_TRUE (ql::testing::dispatchPostedMessages());
        EXPECT_EQ (manager->ownAreaOf (*window), held) << manager->ownAreaOf (*window).toString();
        EXPECT_EQ (window->getBounds(), held);
        EXPECT_EQ (manager->movesAfterFraming(), movesBefore);
        MainWindow::endSession (window);
        EXPECT_EQ (savedPlace(), held) << savedPlace().toString();
    }
}

// A window the user maximised through the manager comes back maximised at the next start, not
// only at the maximised size; one left unmaximised comes back unmaximised.
TEST_F (WindowPlacement, AMaximisedWindowComesBackMaximised)
{
    auto layout = ApplicationSettings::getInstance().getUILayoutSection();
    layout.setProperty ("windowState", "161 160 1000 700", nullptr);
    layout.removeProperty ("windowMaximised", nullptr);
    auto* window = &openWindow();
    EXPECT_TRUE (desktop->awaitManager());
    window->restoreWindowState (layout.getProperty ("windowState"));
    EXPECT_TRUE (desktop->awaitManager());
    EXPECT_FALSE (windowsystem::isMaximised (*window));
    // The manager's maximise button asks the manager just so.
    windowsystem::maximise (*window);
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return windowsystem::isMaximised (*window); }));
    EXPECT_TRUE (desktop->awaitManager());
    MainWindow::endSession (window);
    EXPECT_TRUE ((bool) layout.getProperty ("windowMaximised"));

    for (const bool maximisedBefore : { true, false })
    {
        SCOPED_TRACE (maximisedBefore ? "saved maximised" : "saved unmaximised");
        layout.setProperty ("windowMaximised", maximisedBefore, nullptr);
        window = &openWindow();
        EXPECT_TRUE (desktop->awaitManager());
        window->restoreWindowState (layout.getProperty ("windowState"));
        EXPECT_TRUE (desktop->awaitManager());
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return windowsystem::isMaximised (*window) == maximisedBefore; }));
        MainWindow::endSession (window);
        EXPECT_EQ ((bool) layout.getProperty ("windowMaximised"), maximisedBefore);
    }
}
