/*
 * Checks the save and open dialogs by driving JUCE's own chooser box as a user would, and checks
 * the file name rule on its own with a table. The fixture swaps global hooks in Dialogs and the
 * current logger, then puts the logger and the availability hook back. A chooser answers through a
 * callback, so each dialog test opens it, runs the message loop until the box is modal, presses a
 * button and runs the loop again until an answer is in.
 */
#include "app/dialogs/FileChoosers.h"
#include "tools/testing/MessageLoop.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct LineLogger : juce::Logger
{
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

// Searches depth first, testing a child before that child's own children, so the first match in
// that order wins. The parent itself is not tested, and the result is null when nothing fits.
template <typename Type>
Type* findChild (juce::Component& parent, const std::function<bool (Type&)>& wanted = [] (Type&) { return true; })
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && wanted (*typed))
            return typed;
        if (auto* found = findChild<Type> (*child, wanted))
            return found;
    }
    return nullptr;
}

// Without a desktop dialog the framework's own chooser opens; these tests drive it.
class FileChoosers : public toolkit_test::ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        toolkit_test::tolerateXErrors();
        Dialogs::isNativeFileChooserAvailable = [] { return false; };
        // This flag outlives a single test; clearing it lets the save test count exactly one
        // warning whatever ran before.
        Dialogs::builtInChooserAnnounced = false;
        juce::Logger::setCurrentLogger (&logger);
        // TemporaryFile only picks an unused name, so the folder has to be created here.
        folder.getFile().createDirectory();
    }
    void TearDown() override
    {
        // JUCE keeps a plain pointer to the logger, which is a member of this fixture, so it must
        // be detached before the fixture is destroyed.
        juce::Logger::setCurrentLogger (nullptr);
        Dialogs::isNativeFileChooserAvailable = [] { return juce::FileChooser::isPlatformDialogAvailable(); };
        ThemedTest::TearDown();
    }

    // Null when the wait ends with no chooser as the topmost modal component, so callers assert on
    // the result.
    juce::FileChooserDialogBox* awaitChooser()
    {
        juce::FileChooserDialogBox* box = nullptr;
        ql::testing::runMessageLoopUntil ([&] {
            box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
            return box != nullptr;
        });
        return box;
    }

    void press (juce::FileChooserDialogBox& box, const juce::String& caption)
    {
        auto* button = findChild<juce::TextButton> (box, [&] (juce::TextButton& b) { return b.getButtonText() == caption; });
        ASSERT_NE (button, nullptr) << caption;
        // triggerClick only posts the click; nothing happens until the caller runs the message
        // loop.
        button->triggerClick();
    }

    LineLogger logger;
    juce::TemporaryFile folder;
};
} // namespace

TEST (FileChooserExtensions, SavedNamesCarryTheWantedExtension)
{
    struct Case
    {
        const char* chosen;
        const char* extension;
        const char* expected;
    };
    // A known ending is replaced (song.mp3 becomes song.wav), while an unknown one such as .take1
    // is kept and extended. The wanted extension matches in either case, yet .MP3 in capitals
    // counts as unknown. An empty path stays empty.
    const Case cases[] = {
        { "/tmp/song", "wav", "/tmp/song.wav" },          { "/tmp/song.mp3", "wav", "/tmp/song.wav" },
        { "/tmp/song.WAV", "wav", "/tmp/song.WAV" },      { "/tmp/song.take1", "wav", "/tmp/song.take1.wav" },
        { "/tmp/song.MP3", "wav", "/tmp/song.MP3.wav" },  { "/tmp/project.qla", "qlp", "/tmp/project.qlp" },
        { "/tmp/a.b/song", "ust", "/tmp/a.b/song.ust" },  { "", "wav", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        EXPECT_EQ (Dialogs::ensureSaveExtension (c.chosen, c.extension), c.expected);
    }
}

TEST_F (FileChoosers, WithoutADesktopDialogTheBuiltInChooserSavesAndSaysSo)
{
    juce::Component window;
    window.setBounds (0, 0, 200, 100);
    window.addToDesktop (0);
    juce::StringArray answers;
    Dialogs::chooseFileToSave ("Convert to WAV", folder.getFile().getChildFile ("song"), "wav", true,
                               [&] (juce::String path) { answers.add (path); });
    auto* box = awaitChooser();
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (window.isCurrentlyBlockedByAnotherModalComponent());
    EXPECT_EQ (logger.lines.size(), 1);
    EXPECT_TRUE (logger.lines[0].startsWith ("WARNING: ")) << logger.lines[0];
    toolkit_test::saveScreenshot (toolkit_test::paint (*box), "built-in-save-chooser");

    auto* browser = findChild<juce::FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    // The typed ending differs from the wanted one, so the answer below also shows that the
    // extension rule is applied to the dialog's result.
    browser->setFileName ("song.mp3");
    press (*box, "Save");
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! answers.isEmpty(); }));
    EXPECT_EQ (answers, juce::StringArray (folder.getFile().getChildFile ("song.wav").getFullPathName()));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "input reaches the windows again";
    EXPECT_FALSE (window.isCurrentlyBlockedByAnotherModalComponent());
    EXPECT_EQ (window.getNumChildComponents(), 0) << "the input blocker is gone";
}

TEST_F (FileChoosers, CancelAnswersWithAnEmptyPathAndAnEmptyFilterShowsEveryFile)
{
    folder.getFile().getChildFile ("notes.txt").replaceWithText ("x");
    juce::StringArray answers;
    Dialogs::chooseFileToOpen ("Open...", {}, [&] (juce::String path) { answers.add (path); });
    auto* box = awaitChooser();
    ASSERT_NE (box, nullptr);
    auto* browser = findChild<juce::FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    EXPECT_TRUE (browser->isFileSuitable (folder.getFile().getChildFile ("notes.txt")));
    press (*box, "Cancel");
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! answers.isEmpty(); }));
    // An array holding one empty string, not an empty array: the callback ran once, with an empty
    // path.
    EXPECT_EQ (answers, juce::StringArray (juce::String()));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}
