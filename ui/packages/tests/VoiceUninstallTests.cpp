// The uninstall panel: after "Yes" a version or the whole voice goes, the catalogue forgets it,
// and only folders the installer could have made are ever deleted, whatever a link file says.
#include "ui/packages/VoiceInstallerPanel.h"
#include "ui/packages/VoiceUninstallPanel.h"
#include "ui/packages/tests/PackageTestFixture.h"

#include "render/runtimes/VoiceDatabaseNames.h"

namespace
{
using namespace package_test;

struct VoiceUninstall : PackageFixture
{
    // Writes a container straight into the folder without the installer, so a test can set up any
    // mix of files. The catalogue does not hear of it until the rescan in uninstall.
    void addVersion (const juce::File& folder, const juce::String& file, const juce::String& version)
    {
        const auto bytes = voiceContainer ("Aria", version);
        folder.createDirectory();
        folder.getChildFile (file).replaceWithData (bytes.data(), bytes.size());
    }

    struct Run
    {
        bool completed = false, succeeded = false;
        juce::String message;
    };

    // Opens the panel for one version, or for the whole voice when the text is "-1", and presses
    // the button with the given label. After "No" the run keeps its defaults: not completed, not
    // succeeded.
    Run uninstall (const juce::String& versionText, const juce::String& answer = "Yes")
    {
        DatabaseManager::getInstance()->rescan();
        Run run;
        InstallerTaskPanel::LaunchOptions options;
        options.onComplete = [&run] (bool ok) {
            run.completed = true;
            run.succeeded = ok;
        };
        auto panel = std::make_unique<VoiceUninstallPanel> (parent, "Aria", options, versionText);
        CustomModalDialog* question = nullptr;
        // The condition also stores the dialog it finds, so the pointer is set once the wait
        // succeeds.
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] {
            return (question = dynamic_cast<CustomModalDialog*> (juce::Component::getCurrentlyModalComponent())) != nullptr;
        }));
        // A failed EXPECT does not stop the function, so a question that never came up has to be
        // caught here before its buttons are used.
        if (question == nullptr)
            return run;
        for (int i = 0; i < question->getNumButtons(); ++i)
            if (question->getButton (i)->getButtonText() == answer)
                question->getButton (i)->triggerClick();
        // Only "Yes" leads to onComplete. After "No" the sign that the panel is done is that it
        // has left its parent; waiting for completion would run into the timeout.
        if (answer == "Yes")
            EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return run.completed; }));
        else
            EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return panel->getParentComponent() == nullptr; }));
        // The box with the result may still be waiting in the message queue when onComplete is
        // called, so the queue is emptied before the box is read and closed.
        ql::testing::dispatchPostedMessages();
        run.message = dismissMessageBoxes();
        return run;
    }
};

TEST_F (VoiceUninstall, OneVersionOrTheWholeVoiceGoes)
{
    const auto folder = voiceFolder ("Aria");
    addVersion (folder, "voice.qlv", "2");
    addVersion (folder, "voice.1.qlv", "1");

    EXPECT_FALSE (uninstall ("1", "No").completed);
    EXPECT_TRUE (folder.getChildFile ("voice.1.qlv").existsAsFile());

    auto run = uninstall ("1");
    EXPECT_TRUE (run.succeeded);
    EXPECT_EQ (run.message, "Aria (version 1) has been successfully uninstalled.");
    EXPECT_FALSE (folder.getChildFile ("voice.1.qlv").exists());
    // Version 2 has to remain listed: removing one of two versions leaves the folder and the voice
    // in place.
    EXPECT_EQ (DatabaseManager::getInstance()->getCollection ("Aria")->getVersionNumbers().size(), 1);

    // A version that is not installed must report an error, and the step after it shows the voice
    // can still be removed.
    run = uninstall ("3");
    EXPECT_FALSE (run.succeeded);
    EXPECT_EQ (run.message, "An error occurred when trying to uninstall Aria (version 3).");

    run = uninstall ("-1");
    EXPECT_TRUE (run.succeeded);
    EXPECT_EQ (run.message, "Aria has been successfully uninstalled.");
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (DatabaseManager::getInstance()->getCollection ("Aria"), nullptr);
}

TEST_F (VoiceUninstall, TheOnlyListedVersionGoesWithEverythingLeftOfTheVoice)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> arrange;
    };
    const Case cases[] = {
        // What installing version 1 and updating it by a delta leave.
        { "beside the container a delta update replaced",
          [this] (const juce::File& folder) {
              addVersion (folder, "voice.qlv", "2");
              addVersion (folder, "voice.qlv.backup", "1");
              folder.getChildFile ("qlpk-info.json").replaceWithText ("{\"name\": \"Aria\", \"version\": \"2\"}");
              folder.getChildFile ("release.txt").replaceWithText ("notes");
          } },
        { "alone", [this] (const juce::File& folder) { addVersion (folder, "voice.qlv", "2"); } },
    };
    // A container kept as voice.qlv.backup is no version of the voice. With 2 gone nothing listed
    // is left, so the whole folder has to go, with the backup, the package information and the
    // notes.
    const auto folder = voiceFolder ("Aria");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.arrange (folder);
        const auto run = uninstall ("2");
        EXPECT_TRUE (run.succeeded);
        EXPECT_EQ (run.message, "Aria (version 2) has been successfully uninstalled.");
        EXPECT_FALSE (folder.exists()) << "a voice with no version left stays as a greyed entry nobody can remove";
        EXPECT_EQ (DatabaseManager::getInstance()->getCollection ("Aria"), nullptr);
        // Clears what a failed case left behind, so that the next one starts without it.
        folder.deleteRecursively();
    }
}

TEST_F (VoiceUninstall, OnlyFoldersOfTheInstallersShapeAreDeleted)
{
    const auto entry = voiceFolder ("Aria");
    const auto link = entry.getChildFile (VoiceDatabaseNames::redirectFile);
    // Installed elsewhere by the installer: both folders go.
    const auto placed = outside.getChildFile (entry.getFileName());
    addVersion (placed, "voice.qlv", "1");
    entry.createDirectory();
    link.replaceWithText (placed.getFullPathName());
    EXPECT_TRUE (uninstall ("-1").succeeded);
    EXPECT_FALSE (placed.exists());
    EXPECT_FALSE (entry.exists());

    // A link file that names some other folder with voices in it: nothing is deleted.
    const auto precious = outside.getChildFile ("precious");
    addVersion (precious, "voice.qlv", "1");
    entry.createDirectory();
    link.replaceWithText (precious.getFullPathName());
    // Both folders lie below the scratch root, so one comparison covers the link file as well as
    // the container it leads to.
    const auto before = snapshot();
    EXPECT_FALSE (uninstall ("-1").succeeded);
    EXPECT_EQ (snapshot(), before);
}
} // namespace
