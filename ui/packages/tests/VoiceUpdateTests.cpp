// The voice update panel: a delta update merges into a copy that replaces the installed container
// (kept as a backup), a full update keeps the old container under its versioned name, and a
// damaged, hostile or mismatched update leaves the installed voice as it was.
#include "formats/tests/HostileJson.h"
#include "ui/packages/VoiceUpdatePanel.h"
#include "ui/packages/tests/PackageTestFixture.h"

#include "engine/container/container.h"
#include "engine/container/filestream.h"
#include "engine/container/memstream.h"
#include "render/runtimes/VoiceDatabaseNames.h"

namespace
{
using namespace package_test;

// Writes the entries into a container held in memory and returns its bytes, so a test can use them
// as an installed voice file or as the container inside a package.
std::string containerOf (const std::map<std::string, std::string>& entries)
{
    nofs::container container (std::make_unique<nofs::memstream> (4096), true);
    for (const auto& [name, content] : entries)
        container.write_file (name, content);
    return nofs::stream_to_string (*container.release_stream());
}

// Opens the file anew at each call, so the answer is what is on disk at that moment. A missing
// entry reads as "(none)", which keeps a deleted entry distinct from one that is there but empty.
std::string entryOf (const juce::File& file, const std::string& name)
{
    nofs::container container (std::make_unique<nofs::filestream> (file.getFullPathName().toStdString(), false), false);
    return container.exists (name) ? container.read_file (name) : std::string ("(none)");
}

// Starts each test with Aria version 1 installed. "marker" tells the old container from the new,
// while "keep" and "drop" show what a merge leaves alone and what it removes.
struct VoiceUpdate : PackageFixture
{
    void SetUp() override
    {
        PackageFixture::SetUp();
        namespace names = VoiceDatabaseNames;
        const auto bytes = containerOf ({ { names::nameEntry, "Aria" }, { names::versionEntry, "1" }, { "marker", "Aria 1" },
                                          { "keep", "k" }, { "drop", "d" } });
        installedFile.getParentDirectory().createDirectory();
        installedFile.replaceWithData (bytes.data(), bytes.size());
        // The file was written without the manager's knowledge, so it has to look again. If Aria
        // is still not found, the fatal assertion keeps the test body from running.
        DatabaseManager::getInstance()->rescan();
        ASSERT_NE (DatabaseManager::getInstance()->findModel ("Aria", "-1"), nullptr);
    }

    struct Run
    {
        bool completed = false, succeeded = false;
        juce::String message;
    };

    // Writes the package, opens it in a panel and pumps the message loop until the panel reports
    // back. run is declared before the panel, so it outlives the panel whose callback writes to
    // it.
    Run update (const PackageBuilder& builder)
    {
        Run run;
        InstallerTaskPanel::LaunchOptions options;
        options.onComplete = [&run] (bool ok) {
            run.completed = true;
            run.succeeded = ok;
        };
        auto panel = std::make_unique<VoiceUpdatePanel> (parent, std::make_unique<SignedPackage> (builder.write (root.getFile().getChildFile ("u.qlpk"))),
                                                         options);
        EXPECT_EQ (panel->getTitle(), "Voice Update");
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return run.completed; }));
        // The message box may still be waiting in the queue when completion is reported;
        // delivering what is queued first lets its text be collected.
        ql::testing::dispatchPostedMessages();
        run.message = dismissMessageBoxes();
        return run;
    }

    // A base version of 0 makes a full update in these tests, and another number makes a delta on
    // that version. The container must stay the last entry added, because the size test reaches it
    // as entries.back().
    static PackageBuilder updatePackage (const juce::String& name, int baseVersion, const std::map<std::string, std::string>& container)
    {
        PackageBuilder builder;
        builder.packageType = SignedPackage::updatePackage;
        builder.info (name, "2", 2, baseVersion);
        builder.add ("readme.txt", "new notes");
        builder.add (SignedPackage::containerEntry, containerOf (container));
        return builder;
    }

    // Initialised after the PackageFixture constructor but before SetUp, which already uses it.
    juce::File installedFile = voiceFolder ("Aria").getChildFile ("voice.qlv");
};

TEST_F (VoiceUpdate, ADeltaMergesIntoACopyAndKeepsTheOldContainer)
{
    // The delta does not mention "keep", so finding "k" afterwards proves that the old entries
    // were carried over into the new container.
    const auto run = update (updatePackage ("Aria", 1, { { VoiceDatabaseNames::versionEntry, "2" }, { "marker", "Aria 2" }, { "drop", "" } }));
    ASSERT_TRUE (run.succeeded);
    EXPECT_EQ (run.message, "Aria has been updated to version 002");
    EXPECT_EQ (entryOf (installedFile, "marker"), "Aria 2");
    EXPECT_EQ (entryOf (installedFile, "keep"), "k");
    EXPECT_EQ (entryOf (installedFile, "drop"), "(none)"); // an empty entry deletes
    EXPECT_EQ (entryOf (VoiceUpdatePanel::backupFileOf (installedFile), "marker"), "Aria 1");
    EXPECT_EQ (voiceFolder ("Aria").getChildFile ("readme.txt").loadFileAsString(), "new notes");
    // The test does no rescan here: the update itself must have made the manager see version 2.
    const auto model = DatabaseManager::getInstance()->findModel ("Aria", "-1");
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->getVersion().toString(), "2");
}

TEST_F (VoiceUpdate, AFullUpdateKeepsTheOldContainerUnderItsVersion)
{
    namespace names = VoiceDatabaseNames;
    // With nothing to merge into, the package's container has to carry the voice's name as well as
    // its version.
    const auto run = update (updatePackage ("Aria", 0, { { names::nameEntry, "Aria" }, { names::versionEntry, "2" }, { "marker", "Aria 2" } }));
    ASSERT_TRUE (run.succeeded);
    EXPECT_EQ (entryOf (installedFile, "marker"), "Aria 2");
    EXPECT_EQ (entryOf (installedFile.getSiblingFile ("voice.1.qlv"), "marker"), "Aria 1");
    EXPECT_EQ (DatabaseManager::getInstance()->getCollection ("Aria")->getVersionNumbers().size(), 2);
}

// The cases share one installed voice and one snapshot, so a case that altered something would
// also fail those after it.
TEST_F (VoiceUpdate, ARefusedUpdateLeavesTheVoiceAsItWas)
{
    const auto before = snapshot();
    const std::map<std::string, std::string> delta { { "marker", "Aria 2" } };
    struct Case
    {
        const char* what;
        PackageBuilder package;
        const char* message;
    };
    auto damaged = updatePackage ("Aria", 1, delta);
    damaged.flipArchiveByte = true;
    auto hostile = updatePackage ("Aria", 1, delta);
    hostile.add ("../escaped.txt", "x");
    auto link = updatePackage ("Aria", 1, delta);
    link.addLink ("readme2.txt", outside.getFullPathName());
    auto crowded = updatePackage ("Aria", 1, delta);
    // The bound is 4096, as the message below shows: at 4096 entries the loop still adds one and
    // stops at 4097, the smallest count above it.
    while ((int) crowded.entries.size() <= SignedPackage::maximumEntries)
        crowded.add ("part" + std::to_string (crowded.entries.size()) + ".txt", "x");
    const Case cases[] = {
        { "a changed archive", damaged, "The package is damaged or was not signed by its publisher." },
        { "an entry climbing out", hostile, "The package holds a file it may not install: ../escaped.txt" },
        { "a symbolic link entry", link, "The package holds a file it may not install: readme2.txt" },
        { "another base version", updatePackage ("Aria", 2, delta), "This update requires Aria (ver. 002)." },
        { "a voice not installed", updatePackage ("Nobody", 1, delta), "This update requires Nobody to be installed." },
        { "no voice named", updatePackage ("", 1, delta), "Package content is missing." },
        { "more entries than a voice holds", crowded, "The package holds 4097 files, more than a voice can hold (4096)." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = update (c.package);
        // A refusal must still call onComplete, or whoever launched the panel would not learn that
        // it has ended.
        EXPECT_TRUE (run.completed);
        EXPECT_FALSE (run.succeeded);
        EXPECT_EQ (run.message, c.message);
        EXPECT_EQ (snapshot(), before);
    }
}
TEST_F (VoiceUpdate, AnUpdateWhoseInformationNestsTooDeeplyFailsNamingIt)
{
    const auto before = snapshot();
    for (const auto& c : hostile_json::deeplyNestedDocuments())
    {
        SCOPED_TRACE (c.what);
        auto package = updatePackage ("Aria", 1, { { "marker", "Aria 2" } });
        package.infoText (c.text.toStdString());
        const auto run = update (package);
        EXPECT_FALSE (run.succeeded);
        const auto path = root.getFile().getChildFile ("u.qlpk").getFullPathName();
        EXPECT_TRUE (run.message.startsWith ("\"qlpk-info.json\" in \"" + path + "\" could not be read: it exceeds the studio's bound of 64 levels of nesting")) << run.message;
        EXPECT_EQ (snapshot(), before);
    }
}

TEST_F (VoiceUpdate, ADeltaOfAnotherSizeThanItDeclaresLeavesTheContainerAsItWas)
{
    for (const juce::int64 declares : { 10, 100000 })
    {
        SCOPED_TRACE (declares);
        auto package = updatePackage ("Aria", 1, { { "marker", "Aria 2" } });
        package.entries.back().declaredSize = declares;
        const auto run = update (package);
        EXPECT_FALSE (run.succeeded);
        EXPECT_EQ (run.message, "Failed to decompress.");
        EXPECT_EQ (entryOf (installedFile, "marker"), "Aria 1");
        // Only voice.qlv may match. A half-merged copy or a versioned container left behind under
        // a name starting with "voice." would raise the count.
        EXPECT_EQ (voiceFolder ("Aria").findChildFiles (juce::File::findFiles, false, "voice.*").size(), 1);
    }
}
} // namespace
