// The studio's boxes on a desktop with a window manager, read from the X server as the manager
// sees them: each is owned by the window it belongs to (the window, or the box it blocks), stays
// above it when the user clicks the window, opens centred on it, and is answered by clicks the
// server sends to whatever lies under the pointer.
#include "app/CustomSplashScreen.h"
#include "app/StudioDialogs.h"
#include "app/dialogs/FileChoosers.h"
#include "app/tests/DialogTestSupport.h"
#include "app/tests/ManagedDesktop.h"
#include "app/tests/StudioWindowFixture.h"
#include "appmodel/StartupTaskListFactory.h"

namespace
{
using namespace window_test;

class BoxesOverTheirWindow : public StudioWindow
{
protected:
    static void SetUpTestSuite() { desktop = ManagedDesktop::start (failure); }
    static void TearDownTestSuite() { desktop.reset(); }

    void SetUp() override
    {
        ASSERT_NE (desktop, nullptr) << failure;
        StudioWindow::SetUp();
        // The window's own dialogs, as the studio has them.
        model->setDialogs (std::make_unique<StudioDialogs> (window.getComponent()));
    }

    // The modal box that comes up next (other than `besides`), once it shows; null when none does.
    static juce::Component* awaitShowingBox (const juce::Component* besides = nullptr)
    {
        juce::Component* box = nullptr;
        const auto shown = ql::testing::runMessageLoopUntil ([&] {
            box = juce::Component::getCurrentlyModalComponent();
            return box != besides && dynamic_cast<juce::TopLevelWindow*> (box) != nullptr && box->isShowing();
        });
        return shown ? box : nullptr;
    }

    // The box on the desktop with that title.
    static juce::Component* boxTitled (const juce::String& title)
    {
        auto& screen = juce::Desktop::getInstance();
        for (int i = 0; i < screen.getNumComponents(); ++i)
            if (auto* box = screen.getComponent (i); box->getName() == title && box->isShowing())
                return box;
        return nullptr;
    }

    static juce::Button* findButton (juce::Component& parent, const juce::String& caption)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == caption && b->isShowing())
                return b;
            if (auto* inner = findButton (*child, caption))
                return inner;
        }
        return nullptr;
    }

    // Clicks the box's button where the server shows it, and waits until the box has gone.
    void answerOnScreen (juce::Component& box, const juce::String& caption)
    {
        auto* button = findButton (box, caption);
        ASSERT_NE (button, nullptr) << caption;
        juce::Component::SafePointer<juce::Component> watched (&box);
        pointer.click (desktop->screenBoundsOf (box).getTopLeft() + box.getLocalArea (button, button->getLocalBounds()).getCentre());
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return watched == nullptr || ! watched->isShowing(); })) << caption;
        ASSERT_TRUE (desktop->awaitManager());
        settle();
    }

    void screenshotOfScreen (const juce::String& name) { screenshot (pointer.grab ({ 0, 0, 1280, 1024 }), name); }
    using StudioWindow::screenshot;
    void screenshot (const juce::Image& image, const juce::String& name) { toolkit_test::saveScreenshot (image, name); }

    static inline std::unique_ptr<ManagedDesktop> desktop;
    static inline juce::String failure;
    ql::testing::ScreenPointer pointer;
};

// A script that shows a box while the scripts are read again and then fails: its box and the
// error box above it belong to the window, and a click on the window buries neither, so both
// are answered where the user sees them.
TEST_F (BoxesOverTheirWindow, AScriptsBoxAndItsErrorStayAboveTheWindowTheUserClicks)
{
    const auto scripts = ApplicationPaths::getScriptsFolder();
    ASSERT_TRUE (scripts.createDirectory());
    ASSERT_TRUE (scripts.getChildFile ("greets-then-fails.js")
                     .replaceWithText ("QL.showMessageBoxAsync (\"Greeting\", \"Read while the scripts are scanned.\");\nnoSuchFunction ();\n"));
    invoke (C::scriptsRescan);
    juce::Component *greeting = nullptr, *error = nullptr;
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] {
        greeting = boxTitled ("Greeting");
        error = boxTitled ("Scripting Error");
        return greeting != nullptr && error != nullptr;
    }));
    ASSERT_TRUE (desktop->awaitManager());
    EXPECT_EQ (desktop->ownerOf (*greeting), ManagedDesktop::nativeWindowOf (*window));
    EXPECT_EQ (desktop->ownerOf (*error), ManagedDesktop::nativeWindowOf (*greeting));

    pointer.click (desktop->screenBoundsOf (*window).getBottomLeft() + juce::Point<int> (20, -20));
    ASSERT_TRUE (desktop->awaitManager());
    settle();
    ASSERT_TRUE (desktop->awaitManager());
    screenshotOfScreen ("script-boxes-over-their-window");
    const auto windowLevel = desktop->stackingIndexOf (*window);
    EXPECT_GT (desktop->stackingIndexOf (*greeting), windowLevel);
    EXPECT_GT (desktop->stackingIndexOf (*error), desktop->stackingIndexOf (*greeting));

    // The error's warning sign stays in the narrow band at the box's edge, clear of its text.
    const auto image = error->createComponentSnapshot (error->getLocalBounds(), true, 1.0f);
    int rightmostSignPixel = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getRed() > c.getGreen() + 60 && c.getRed() > c.getBlue() + 60)
                rightmostSignPixel = std::max (rightmostSignPixel, x);
    EXPECT_GE (rightmostSignPixel, 0);
    EXPECT_LT (rightmostSignPixel, 48);

    answerOnScreen (*error, "OK");
    answerOnScreen (*greeting, "OK");
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

// Start-up shows its boxes while the splash screen is still up, modal and on top: a file named on the
// command line that cannot be opened, the missing audio device. They belong to the main window,
// not to the splash, which goes half a second after the last step and would take their owner
// with it; and the splash, always on top, steps aside rather than cover them.
TEST_F (BoxesOverTheirWindow, BoxesShownAtStartUpBelongToTheMainWindowNotToTheSplash)
{
    // The process's first window has had the application's tasks: this test brings the one it means.
    StartupTaskListFactory::create (nullptr, nullptr, {});
    ApplicationSettings::getInstance().setTelemetryConsent (false);
    auto audioTasks = std::make_shared<StartupTaskList>();
    auto services = StartupTaskListFactory::servicesOf (*model);
    services.hasAudioDevice = [] { return false; };
    const auto missing = folder.getFile().getChildFile ("no-such-song.qlp");
    struct Case
    {
        const char* what;
        std::function<void()> show;
        juce::String message;
    };
    const Case cases[] = {
        { "file-named-on-the-command-line", [&] { window->startup ({ missing.getFullPathName() }); }, missing.getFullPathName() },
        { "missing-audio-device",
          [&] {
              StartupTaskListFactory::addApplicationTasks (audioTasks, model, &main(), services);
              audioTasks->runNextTask();
          },
          StartupTaskListFactory::missingAudioDeviceText },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::Component::SafePointer<CustomSplashScreen> splash;
        splash = new CustomSplashScreen ([&splash] (int step) {
            // Held after its first real step, as a slow start-up holds it, until the box is answered.
            if (step == 1)
                splash->waitBeforeNextStep();
        });
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return splash->getCurrentStep() == 2; }));
        ASSERT_TRUE (splash->isCurrentlyModal() && splash->isShowing());

        c.show();
        auto* box = awaitShowingBox (splash);
        ASSERT_NE (box, nullptr);
        ASSERT_TRUE (desktop->awaitManager());
        settle();
        EXPECT_TRUE (dialog_test::messageBoxesShown().joinIntoString ("\n").contains (c.message)) << dialog_test::messageBoxesShown().joinIntoString ("\n");
        // Still there to run its steps, but out of the way of the box it would cover.
        ASSERT_NE (splash, nullptr);
        EXPECT_FALSE (splash->isVisible());
        EXPECT_EQ (desktop->ownerOf (*box), ManagedDesktop::nativeWindowOf (*window));
        screenshot (*box, juce::String ("start-up-box-") + c.what);
        answerOnScreen (*box, "OK");

        splash->carryOn();
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return splash == nullptr; }));
    }
}

// The window's own questions and notes belong to it and open centred on it, time after time:
// "Discard unsaved changes?", and the bounce's question before it replaces a file and its note
// that it finished, a script's box; so does the built-in file chooser (where no desktop dialog
// can be had).
TEST_F (BoxesOverTheirWindow, TheWindowsBoxesOpenCentredOnIt)
{
    struct Edit : juce::UndoableAction
    {
        bool perform() override { return true; }
        bool undo() override { return true; }
    };
    undoManager().beginNewTransaction();
    undoManager().perform (new Edit());
    ASSERT_TRUE (model->hasUnsavedChanges());
    struct Case
    {
        const char* what;
        std::function<void()> open;
        const char* answer;
    };
    const auto wav = folder.getFile().getChildFile ("song_MixDown.wav").getFullPathName();
    Dialogs::isNativeFileChooserAvailable = [] { return false; };
    const juce::ScopeGuard restoreChooser { [] { Dialogs::isNativeFileChooserAvailable = [] { return juce::FileChooser::isPlatformDialogAvailable(); }; } };
    const Case cases[] = {
        { "discard-question", [&] { invoke (C::fileNew); }, "Cancel" },
        { "built-in-file-chooser", [&] { model->getDialogs().chooseFileToSave ("Save As...", {}, "qlp", [] (juce::String) {}); }, "Cancel" },
        { "bounce-replace-question",
          [&] { model->getDialogs().askOkCancel ("Bounce to Files", "This file exists already. Replace it?\n\n" + wav, "Replace", "Cancel", [] (int) {}); },
          "Cancel" },
        { "bounce-finished-note", [&] { model->getDialogs().showInformation ("Bounce to Files", "The bounce has finished. It wrote:\n\n" + wav); }, "OK" },
        { "script-text-box",
          [&] { model->getDialogs().getScriptDialogs().showTextInput ("Rename", "A new name for the track:", "Lead", [] (juce::String) {}, [] {}); },
          "Cancel" },
    };
    for (int attempt = 0; attempt < 3; ++attempt)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + " " + juce::String (attempt));
            c.open();
            auto* box = awaitShowingBox();
            ASSERT_NE (box, nullptr);
            ASSERT_TRUE (desktop->awaitManager());
            settle();
            EXPECT_EQ (desktop->ownerOf (*box), ManagedDesktop::nativeWindowOf (*window));
            // Where the server has it, and where the studio believes it is (clicks land by that).
            const auto windowArea = desktop->screenBoundsOf (*window), boxArea = desktop->screenBoundsOf (*box);
            EXPECT_LE (boxArea.getCentre().getDistanceFrom (windowArea.getCentre()), 2) << boxArea.toString() << " on " << windowArea.toString();
            EXPECT_EQ (box->getScreenBounds(), boxArea);
            if (attempt == 0)
                screenshot (*box, c.what);
            answerOnScreen (*box, c.answer);
        }
    EXPECT_TRUE (model->hasUnsavedChanges());
}

// Start-up boxes come one after another, each owned by the window: the box of a project named on
// the command line that is missing, then the missing audio device; the boxes of two scripts the
// start-up scan reads. None is stacked on another, and none is owned by the box answered before
// it, which goes right after its answer.
TEST_F (BoxesOverTheirWindow, StartUpBoxesComeOneAfterAnotherEachOwnedByTheWindow)
{
    // The process's first window has had the application's tasks: this test brings the one it means.
    StartupTaskListFactory::create (nullptr, nullptr, {});
    ApplicationSettings::getInstance().setTelemetryConsent (false);
    const auto scripts = ApplicationPaths::getScriptsFolder();
    const auto missing = folder.getFile().getChildFile ("no-such-song.qlp");
    auto audioTasks = std::make_shared<StartupTaskList>();
    auto services = StartupTaskListFactory::servicesOf (*model);
    services.hasAudioDevice = [] { return false; };
    struct Case
    {
        const char* what;
        std::function<void()> start;
        juce::StringArray texts; // of the boxes, in the order they must come
    };
    const Case cases[] = {
        { "missing-project-then-no-audio-device",
          [&] {
              scripts.deleteRecursively();
              window->startup ({ missing.getFullPathName() });
              StartupTaskListFactory::addApplicationTasks (audioTasks, model, &main(), services);
              audioTasks->runNextTask();
          },
          { missing.getFullPathName(), StartupTaskListFactory::missingAudioDeviceText } },
        { "two-scripts-scanned",
          [&] {
              scripts.deleteRecursively();
              ASSERT_TRUE (scripts.createDirectory());
              ASSERT_TRUE (scripts.getChildFile ("a.js").replaceWithText ("QL.showMessageBoxAsync ('First', 'The first script greets.');\n"
                                                                          "function getClientInfo() { return { name: 'First' }; }\n"));
              ASSERT_TRUE (scripts.getChildFile ("b.lua").replaceWithText ("QL:showMessageBoxAsync ('Second', 'The second script greets.')\n"
                                                                           "function getClientInfo() return { name = 'Second' } end\n"));
              window->startup ({});
          },
          { "The first script greets.", "The second script greets." } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.start();
        for (const auto& text : c.texts)
        {
            SCOPED_TRACE (text);
            auto* box = awaitShowingBox();
            ASSERT_NE (box, nullptr);
            ASSERT_TRUE (desktop->awaitManager());
            settle();
            ASSERT_TRUE (desktop->awaitManager());
            // The only box on the screen, and the window's.
            int boxesShowing = 0;
            auto& screen = juce::Desktop::getInstance();
            for (int i = 0; i < screen.getNumComponents(); ++i)
                if (auto* shown = screen.getComponent (i); shown != window.getComponent() && shown->isShowing()
                                                           && dynamic_cast<juce::TopLevelWindow*> (shown) != nullptr)
                    ++boxesShowing;
            EXPECT_EQ (boxesShowing, 1);
            EXPECT_TRUE (dialog_test::messageBoxesShown().joinIntoString ("\n").contains (text)) << dialog_test::messageBoxesShown().joinIntoString ("\n");
            EXPECT_EQ (desktop->ownerOf (*box), ManagedDesktop::nativeWindowOf (*window));
            screenshot (*box, juce::String ("start-up-in-turn-") + c.what + "-" + juce::String (c.texts.indexOf (text)));
            answerOnScreen (*box, "OK");
        }
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    }
    scripts.deleteRecursively();
}
} // namespace
