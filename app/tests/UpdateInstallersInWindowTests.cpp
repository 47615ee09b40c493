// The update manager with the studio's own installers: downloaded packages reach the window's
// package installer, a refused one ends the queue, and only a voice's last update says so.
#include "app/StudioUpdateInstallers.h"
#include "app/tests/DialogTestSupport.h"
#include "app/tests/StudioWindowFixture.h"
#include "render/runtimes/DatabaseManager.h"
#include "services/packages/tests/PackageBuilder.h"
#include "services/tests/LoopbackHttpServer.h"
#include "services/updates/ProgramUpdateCheck.h"
#include "ui/toolkit/CustomModalDialog.h"

#include <optional>

namespace
{
using namespace window_test;

// Puts an UpdateManager on the fixture's window: a loopback server plays the update service, and
// the studio's own installers act on that window. The voices folder and the signing key are set on
// process-wide objects, so TearDown has to reset both for the tests that follow. A test calls
// offer before queueUpdate, because the server's answer must be in place when the manager asks. It
// then runs the message loop until no task is left, and checks the files and message boxes that
// remain.
class StudioUpdates : public StudioWindow
{
protected:
    void SetUp() override
    {
        StudioWindow::SetUp();
        voices.createDirectory();
        DatabaseManager::getInstance()->setDatabasesFolder (voices);
        PackageSigningKey::use (package_test::testKey().publicKey);
        // The installers get a callback rather than a component, so the window is looked up when
        // an installer needs it.
        manager = std::make_unique<UpdateManager> (UpdateManager::Service { server.getAddress ("/updates"), {}, {} },
                                                   std::make_unique<StudioUpdateInstallers> ([this] { return window.getComponent(); }));
    }
    void TearDown() override
    {
        // The manager goes first, since its installers' callback reaches into the window that the
        // base class takes down last.
        manager.reset();
        DatabaseManager::getInstance()->setDatabasesFolder ({});
        PackageSigningKey::use ({});
        StudioWindow::TearDown();
    }

    // The service answers every voice with these files, served from the given bytes.
    void offer (const std::vector<std::pair<juce::String, juce::MemoryBlock>>& files)
    {
        juce::StringArray links;
        for (const auto& [name, bytes] : files)
        {
            // Served before the answer below names it, so a link never leads to a file the server
            // lacks.
            server.serveContent ("/files/" + name, bytes);
            links.add ("\"" + server.getAddress ("/files/" + name) + "\"");
        }
        // Names go into the JSON unescaped, so they must hold no quote or backslash. The total
        // size stays 1 whatever the files weigh.
        const juce::String answer ("{\"totalSize\": 1, \"downloadLinks\": [" + links.joinIntoString (",") + "]}");
        // The byte count leaves out the terminating zero, so the body ends with the closing brace.
        server.serveContent ("/updates", { answer.toRawUTF8(), answer.getNumBytesAsUTF8() });
    }

    static juce::MemoryBlock bytesOf (const package_test::PackageBuilder& builder, const juce::File& scratch)
    {
        juce::MemoryBlock bytes;
        // The bytes are read back into memory, which lets one scratch file serve several packages
        // in turn.
        builder.write (scratch).loadFileAsData (bytes);
        return bytes;
    }

    static juce::StringArray messageBoxesShown() { return dialog_test::messageBoxesShown(); }

    juce::File voices = folder.getFile().getChildFile ("databases");
    LoopbackHttpServer server;
    std::unique_ptr<UpdateManager> manager;
};

TEST_F (StudioUpdates, APackageTheWindowRefusesEndsTheQueueInsteadOfStallingIt)
{
    // 13 is the length of the text without its terminating zero.
    offer ({ { "broken.qlpk", juce::MemoryBlock ("not a package", 13) } });
    // Both voices are offered the same broken file, so the count reaches zero only if the second
    // task goes as well as the first.
    manager->queueUpdate ("Aria", 1);
    manager->queueUpdate ("Bria", 1);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return manager->getNumTasks() == 0; }, ql::testing::heavyWorkTimeoutMs));
    EXPECT_EQ (window->getPackageLauncher().getUpdatePanel(), nullptr);
    EXPECT_EQ (window->getPackageLauncher().getInstallerPanel(), nullptr);
}

TEST_F (StudioUpdates, OnlyTheLastUpdateOfAVoiceShowsItsSuccessMessage)
{
    // An installed voice's folder is its name followed by a middle dot (U+00B7).
    const auto installed = voices.getChildFile ("Aria" + juce::String::charToString (0x00B7)).getChildFile ("voice.qlv");
    installed.getParentDirectory().createDirectory();
    const auto container = package_test::voiceContainer ("Aria", "1");
    installed.replaceWithData (container.data(), container.size());
    // Version 1 was written straight to disk, so the manager has to scan the folder to know of it.
    DatabaseManager::getInstance()->rescan();

    const auto update = [] (int from, int to) {
        package_test::PackageBuilder builder;
        builder.packageType = SignedPackage::updatePackage;
        builder.info ("Aria", juce::String (to), to, from);
        builder.add (SignedPackage::containerEntry, package_test::voiceContainer ("Aria", juce::String (to)));
        return builder;
    };
    const auto scratch = folder.getFile().getChildFile ("scratch.qlpk");
    // Braced lists are evaluated left to right, so the first package is in memory before the
    // second is written to the same scratch file.
    offer ({ { "aria-2.qlpk", bytesOf (update (1, 2), scratch) }, { "aria-3.qlpk", bytesOf (update (2, 3), scratch) } });
    manager->queueUpdate ("Aria", 1);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return manager->getNumTasks() == 0; }, ql::testing::heavyWorkTimeoutMs));
    settle();
    // The second package updates from 2 to 3, so this marker needs both steps: 1 to 2, then 2 to
    // 3.
    EXPECT_EQ (package_test::markerOf (installed), "Aria 3");
    // The whole list is compared, so an extra message for version 2 would fail here. The number is
    // padded to three digits: 3 reads 003.
    EXPECT_EQ (messageBoxesShown(), juce::StringArray ("Aria has been updated to version 003"));
}
TEST_F (StudioUpdates, TheStudioAsksForANewerVersionOnlyWhileTheUserLetsIt)
{
    const juce::String none ("{\"downloadLinks\": []}");
    server.serveContent ("/updates", { none.toRawUTF8(), none.getNumBytesAsUTF8() });
    server.serveContent ("/marker", { none.toRawUTF8(), none.getNumBytesAsUTF8() });
    // The question mark ties the match to a request with a query on this path; the marker's
    // request cannot match.
    const auto asked = [&] {
        return server.getRequestLines().joinIntoString ("\n").contains ("GET /updates?");
    };

    ApplicationSettings::getInstance().setCheckUpdateOnStartup (false);
    main().checkUpdateAsync (*manager);
    // A request sent after the check would have been, answered: the check's own had come first.
    std::optional<bool> markerAnswered;
    ProgramUpdateCheck marker (juce::URL (server.getAddress ("/marker")), [&] (bool) { markerAnswered = true; });
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return markerAnswered.has_value(); }));
    EXPECT_FALSE (asked());

    ApplicationSettings::getInstance().setCheckUpdateOnStartup (true);
    main().checkUpdateAsync (*manager);
    EXPECT_TRUE (ql::testing::runMessageLoopUntil (asked));
}
} // namespace
