// The installer wizard and its worker, driven as the user drives them: versions land under their
// names, a chosen folder is linked from the voices folder, every hostile or damaged package is
// refused before anything on disk changes, and an entry that lies about its size leaves no part
// of itself behind.
#include "formats/tests/HostileJson.h"
#include "render/runtimes/DatabaseRuntimeManager.h"
#include "services/packages/VoiceInstallation.h"
#include "ui/packages/VoiceInstallerPanel.h"
#include "ui/packages/tests/PackageTestFixture.h"

#include <atomic>
#include <thread>

namespace
{
using namespace package_test;

// Runs the real wizard against the scratch folders, so a test needs just a package and perhaps a
// destination, and judges by the page reached, the error text and what lies on disk.
struct VoiceInstaller : PackageFixture
{
    struct Outcome
    {
        int page = -1;
        juce::String error;
        bool completed = false, succeeded = false;
    };

    // Writes the package over the last one, then walks the wizard by waiting for page changes on
    // the message loop. The notes and destination pages are clicked through when they come up, so
    // the same helper serves packages refused during the scan, updates that have no folder to
    // choose, and fresh installations. An empty destination keeps the folder the wizard offers.
    Outcome install (const PackageBuilder& builder, const juce::File& destination = {})
    {
        const auto file = builder.write (root.getFile().getChildFile ("package.qlpk"));
        auto panel = std::make_unique<VoiceInstallerPanel> (parent, std::make_unique<SignedPackage> (file));
        Outcome outcome;
        panel->onComplete = [&outcome] (bool ok) {
            outcome.completed = true;
            outcome.succeeded = ok;
        };
        // triggerClick only posts the click, so the page is read beforehand and the message loop
        // runs until it differs; going on at once would look at the old page.
        const auto click = [&panel] (juce::Button& button) {
            const auto before = panel->getPage();
            button.triggerClick();
            EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return panel->getPage() != before; }));
        };
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return panel->getPage() != VoiceInstallerPanel::scanning; }));
        if (panel->getPage() == VoiceInstallerPanel::notes)
            click (panel->getNextButton());
        if (panel->getPage() == VoiceInstallerPanel::destination)
        {
            if (destination != juce::File())
                panel->getDestinationEditor().setText (destination.getFullPathName());
            click (panel->getNextButton());
        }
        // The comparison lets a failure end the wait as well as a success, which needs both end
        // pages to sort after the working ones in the panel's enumeration.
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return panel->getPage() >= VoiceInstallerPanel::finished; }));
        // Page and error are read before the closing click, while the wizard still shows how the
        // work ended.
        outcome.page = panel->getPage();
        outcome.error = panel->getErrorText();
        panel->getNextButton().triggerClick();
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return outcome.completed; }));
        EXPECT_EQ (panel->getParentComponent(), nullptr);
        return outcome;
    }

    // ASSERT needs a function returning void, and when it fails it leaves this helper alone: the
    // calling test carries on.
    void installed (const juce::String& name, const juce::String& version)
    {
        ASSERT_EQ (install (PackageBuilder::voice (name, version)).page, VoiceInstallerPanel::finished);
    }
};

TEST_F (VoiceInstaller, EachVersionLandsUnderItsName)
{
    struct Case
    {
        std::vector<const char*> before;
        const char* version;
        std::map<std::string, std::string> containers; // file name -> marker
        const char* extra;                              // the plain file afterwards
    };
    // The newest plain version owns voice.qlv and the others carry their number. Installing 2 over
    // 1 moves the old container to voice.1.qlv; installing 1 beside 2 puts the newcomer there and
    // keeps the plain file of 2. A version such as 2a1 does not take voice.qlv even when it is the
    // highest, yet its plain file replaces that of 1. Installing 1 over itself leaves one
    // container, under its versioned name, with the new bytes.
    const Case cases[] = {
        { {}, "1", { { "voice.qlv", "Solo Aria 1" } }, "1" },
        { {}, "1a2", { { "voice.1a2.qlv", "Solo Aria 1a2" } }, "1a2" },
        { { "1" }, "2", { { "voice.1.qlv", "Solo Aria 1" }, { "voice.qlv", "Solo Aria 2" } }, "2" },
        { { "2" }, "1", { { "voice.1.qlv", "Solo Aria 1" }, { "voice.qlv", "Solo Aria 2" } }, "2" },
        { { "1" }, "2a1", { { "voice.2a1.qlv", "Solo Aria 2a1" }, { "voice.qlv", "Solo Aria 1" } }, "2a1" },
        { { "1" }, "1", { { "voice.1.qlv", "again" } }, "1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.version) + " after " + juce::String (c.before.size()));
        for (const auto* version : c.before)
            installed ("Solo Aria", version);
        auto builder = PackageBuilder::voice ("Solo Aria", c.version);
        builder.add ("extra.txt", c.version);
        // Both packages of a reinstallation would carry the same marker, so the second gets
        // "again"; otherwise an installer that kept the old bytes would pass. This relies on the
        // container being the builder's second entry.
        if (c.before.size() == 1 && juce::String (c.before[0]) == c.version)
            builder.entries[1].content = voiceContainer ("Solo Aria", c.version, "again");
        // Plants the plain file as the earlier version would have left it, so the outcome tells
        // whether the new package overwrote it: version 1 after 2 has to leave "2" in place.
        for (const auto* version : c.before)
            voiceFolder ("Solo_Aria").getChildFile ("extra.txt").replaceWithText (version);
        EXPECT_EQ (install (builder).page, VoiceInstallerPanel::finished);

        const auto folder = voiceFolder ("Solo_Aria");
        std::map<std::string, std::string> containers;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.qlv"))
            containers[file.getFileName().toStdString()] = markerOf (file);
        EXPECT_EQ (containers, c.containers);
        EXPECT_EQ (folder.getChildFile ("extra.txt").loadFileAsString(), c.extra);
        // A voice placed directly in the voices folder needs no link file.
        EXPECT_FALSE (folder.getChildFile ("redirect.txt").exists());
        // SetUp runs once for the whole test, not for each case, so the folder is emptied here and
        // the catalogue rescanned; otherwise the next case would install beside this one's
        // versions.
        databases.deleteRecursively();
        databases.createDirectory();
        DatabaseManager::getInstance()->rescan();
    }
}

// The wizard closed while its worker installs (held back here by a runtime of the installed
// version still in use, let go as the wizard closes): what the worker uses outlives it, and the
// installation it was making ends whole.
TEST_F (VoiceInstaller, ClosingTheWizardWhileItInstallsLetsTheWorkerEndFirst)
{
    installed ("Solo Aria", "1");
    auto& runtimes = LRS::DatabaseRuntimeManager::getInstance();
    // As long as this runtime is held the worker cannot get past letting go of the voice, which
    // gives the test a fixed point at which to close the wizard.
    auto held = runtimes.getRuntime ("Solo Aria", "-1");
    ASSERT_NE (held, nullptr);

    const auto file = PackageBuilder::voice ("Solo Aria", "2").write (root.getFile().getChildFile ("package.qlpk"));
    auto panel = std::make_unique<VoiceInstallerPanel> (parent, std::make_unique<SignedPackage> (file));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return panel->getPage() != VoiceInstallerPanel::scanning; }));
    if (panel->getPage() == VoiceInstallerPanel::notes)
        panel->getNextButton().triggerClick(); // an installed voice goes where it is: no folder to choose
    ASSERT_EQ (panel->getPage(), VoiceInstallerPanel::installing);
    // Closing any earlier could catch the worker before it waits for the held voice, and the test
    // would then pass without reaching the situation it is about.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return panel->getStatusText().startsWith ("Terminating"); }))
        << "the worker waiting for the voice to be let go";

    std::atomic<bool> closing { false };
    // The release has to come from a second thread: the main thread is inside the panel's
    // destructor while the worker waits for the voice, so a release placed after the reset would
    // never be reached.
    std::thread renderer ([&] {
        while (! closing)
            std::this_thread::yield();
        held.reset();
    });
    // The flag goes up before the reset, so the voice is let go around the time the destructor
    // runs. The containers are read right after it, with no further waiting, so they are complete
    // only if the destructor has waited for the worker.
    closing = true;
    panel.reset();
    renderer.join();

    std::map<std::string, std::string> containers;
    for (const auto& container : voiceFolder ("Solo_Aria").findChildFiles (juce::File::findFiles, false, "*.qlv"))
        containers[container.getFileName().toStdString()] = markerOf (container);
    EXPECT_EQ (containers, (std::map<std::string, std::string> { { "voice.1.qlv", "Solo Aria 1" }, { "voice.qlv", "Solo Aria 2" } }));
    // The runtime manager is one instance for the whole process and outlives the fixture, so its
    // state is put back here for the tests that follow.
    runtimes.restoreVoice ("Solo Aria");
    runtimes.clear();
}

TEST_F (VoiceInstaller, AVoiceInstalledElsewhereIsFoundThroughItsLink)
{
    const auto elsewhere = root.getFile().getChildFile ("elsewhere");
    elsewhere.createDirectory();
    auto builder = PackageBuilder::voice ("Solo Aria", "1");
    builder.add ("docs/", {}); // a folder entry, as many archivers write them
    builder.add ("docs/readme.txt", "read me");
    ASSERT_EQ (install (builder, elsewhere).page, VoiceInstallerPanel::finished);
    // The chosen folder is not filled directly: the voice gets a folder of its own inside it,
    // named as it would be in the voices folder, with the space turned into an underscore and the
    // middle dot at the end.
    const auto data = elsewhere.getChildFile (juce::String ("Solo_Aria") + juce::String::charToString (0x00B7));
    EXPECT_TRUE (data.getChildFile ("voice.qlv").existsAsFile());
    EXPECT_EQ (data.getChildFile ("docs/readme.txt").loadFileAsString(), "read me");
    // The link file holds nothing but the full path of the data folder. The catalogue has to
    // follow it, so the model's file is the container elsewhere and not one below the voices
    // folder.
    EXPECT_EQ (voiceFolder ("Solo_Aria").getChildFile ("redirect.txt").loadFileAsString(), data.getFullPathName());
    const auto model = DatabaseManager::getInstance()->findModel ("Solo Aria", "-1");
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->getFile(), data.getChildFile ("voice.qlv"));
}

TEST_F (VoiceInstaller, AFreshInstallationWithoutItsVoicesFolderYetInstallsIntoIt)
{
    databases.deleteRecursively(); // as on a first start: the wizard still offers it
    const auto outcome = install (PackageBuilder::voice ("Solo Aria", "1"));
    EXPECT_EQ (outcome.page, VoiceInstallerPanel::finished) << outcome.error << dismissMessageBoxes();
    EXPECT_TRUE (voiceFolder ("Solo_Aria").getChildFile ("voice.qlv").existsAsFile());
}

TEST_F (VoiceInstaller, HostileAndDamagedPackagesAreRefusedBeforeAnythingChanges)
{
    installed ("Aria", "1");
    const auto ariaFolder = voiceFolder ("Aria");
    // Both links lead to a folder that lies below the scratch root as well, so a file written
    // through either of them shows up in the snapshot. They are made before it is taken and so
    // count as part of the unchanged state.
    juce::File::createSymbolicLink (ariaFolder.getChildFile ("sub"), outside.getFullPathName(), true);
    juce::File::createSymbolicLink (voiceFolder ("Evil"), outside.getFullPathName(), true);
    const auto before = snapshot();

    const auto withEntry = [] (const char* name) {
        return [name] (PackageBuilder& b) { b.add (name, "escaped"); };
    };
    const juce::String refusedEntry ("The package holds a file it may not install: ");
    const juce::String damaged ("The package is damaged or was not signed by its publisher.");
    const auto refusedName = [] (const char* name) { return "The package names its voice \"" + juce::String (name) + "\", which no folder can be named."; };
    struct Case
    {
        const char* what;
        std::function<void (PackageBuilder&)> change;
        juce::String message;
        // Cases that leave this out aim at the voice already installed, so a refusal also has to
        // spare an existing version.
        const char* voiceName = "Aria";
    };
    // The entry cases name the entry in their message. "a/../../x" begins harmlessly, but one step
    // down and two up end one level above the voice's folder. The last four share one message,
    // whether the archive, the digest, the key or the bytes after the digest are at fault.
    const Case cases[] = {
        { "an entry climbing out", withEntry ("../x"), refusedEntry + "../x" },
        { "an entry climbing out from below", withEntry ("a/../../x"), refusedEntry + "a/../../x" },
        { "an absolute entry", withEntry ("/tmp/x"), refusedEntry + "/tmp/x" },
        { "a backslash entry", withEntry ("..\\x"), refusedEntry + "..\\x" },
        { "an entry posing as the link file", withEntry ("redirect.txt"), refusedEntry + "redirect.txt" },
        { "a symbolic link entry", [this] (PackageBuilder& b) { b.addLink ("link", outside.getFullPathName()); }, refusedEntry + "link" },
        { "an entry through a linked folder", withEntry ("sub/x"), refusedEntry + "sub/x" },
        { "a voice name climbing out", {}, refusedName ("../Evil"), "../Evil" },
        { "a voice name holding a folder", {}, refusedName ("a/b"), "a/b" },
        { "a voice folder that is a link", {}, "The voice's folder could not be made: " + voiceFolder ("Evil").getFullPathName(), "Evil" },
        { "a changed archive", [] (PackageBuilder& b) { b.flipArchiveByte = true; }, damaged },
        { "a digest of other bytes", [] (PackageBuilder& b) { b.wrongDigest = true; }, damaged },
        { "signed with a weak key", [] (PackageBuilder& b) { b.key = &weakKey(); }, damaged },
        { "bytes after the digest", [] (PackageBuilder& b) { b.bytesAfterDigest = "x"; }, damaged },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto builder = PackageBuilder::voice (c.voiceName, "2");
        // The cases about the voice's name alter nothing else and leave the function empty;
        // calling an empty std::function throws.
        if (c.change)
            c.change (builder);
        const auto outcome = install (builder);
        EXPECT_EQ (outcome.page, VoiceInstallerPanel::failed);
        EXPECT_FALSE (outcome.succeeded);
        EXPECT_EQ (outcome.error, c.message);
        // The snapshot passes over .qlpk files, which is why the package written anew for each
        // case does not count as a change.
        EXPECT_EQ (snapshot(), before);
        // Unchanged files are not enough: the catalogue, too, must still lead to version 1 after
        // the refusal.
        const auto aria = DatabaseManager::getInstance()->findModel ("Aria", "-1");
        ASSERT_NE (aria, nullptr);
        EXPECT_EQ (markerOf (aria->getFile()), "Aria 1");
    }
}

TEST_F (VoiceInstaller, AnEntryOfAnotherSizeThanItDeclaresStopsTheInstallationAndLeavesNoPartOfIt)
{
    installed ("Aria", "1");
    const auto before = snapshot();
    struct Case
    {
        const char* what;
        int compression;
        size_t holds;
        juce::int64 declares;
        const char* message;
    };
    // Compression 0 stores the bytes as they are and 9 deflates them, so the limit is tried on
    // both ways of reading. With 3000 bytes under a declared 1000 the entry runs over; with 1000
    // under a declared 3000 it ends early.
    const Case cases[] = {
        { "inflating beyond its size", 9, 3000, 1000, "The package entry is larger than it declares: " },
        { "stored beyond its size", 0, 3000, 1000, "The package entry is larger than it declares: " },
        { "cut short", 9, 1000, 3000, "The package entry is shorter than it declares: " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto builder = PackageBuilder::voice ("Aria", "2");
        builder.entries.insert (builder.entries.begin(), { "extra.txt", std::string (c.holds, 'x'), {}, c.compression, c.declares });
        const auto outcome = install (builder);
        EXPECT_EQ (outcome.page, VoiceInstallerPanel::failed);
        // The error names the target file, and the snapshot then proves that this very file is
        // gone again and that version 1 kept its container.
        EXPECT_EQ (outcome.error, c.message + voiceFolder ("Aria").getChildFile ("extra.txt").getFullPathName());
        EXPECT_EQ (snapshot(), before);
        const auto aria = DatabaseManager::getInstance()->findModel ("Aria", "-1");
        ASSERT_NE (aria, nullptr);
        EXPECT_EQ (markerOf (aria->getFile()), "Aria 1");
    }
}

TEST_F (VoiceInstaller, APackageThatDeclaresMoreThanTheDiskHoldsIsRefusedBeforeAnythingIsMade)
{
    // An entry can declare up to 4 GiB: enough of them outweigh whatever the disk has free.
    constexpr juce::int64 declared = 0xF0000000;
    // The division rounds down, so one more entry already exceeds the free space and the second is
    // a margin. Each entry declares 3.75 GiB: with 100 GiB free the quotient is 26, and 28 entries
    // declare 105 GiB. Each really holds one byte, so the package itself stays small.
    const auto entries = databases.getBytesFreeOnVolume() / declared + 2;
    if (entries > 60000)
        GTEST_SKIP() << "more free space than an archive can declare";
    auto builder = PackageBuilder::voice ("Aria", "1");
    for (int i = 0; i < entries; ++i)
        builder.entries.push_back ({ "part" + juce::String (i), "x", {}, 9, declared });
    const auto before = snapshot();
    const auto outcome = install (builder);
    EXPECT_EQ (outcome.page, VoiceInstallerPanel::failed);
    EXPECT_TRUE (outcome.error.startsWith ("There is not enough free space for the voice in " + voiceFolder ("Aria").getFullPathName()))
        << outcome.error;
    EXPECT_EQ (snapshot(), before);
    // The snapshot lists files and links but no empty folders, so a voice folder made too early
    // has to be looked for separately.
    EXPECT_FALSE (voiceFolder ("Aria").exists());
}

TEST_F (VoiceInstaller, APackageWithMoreEntriesThanAVoiceHoldsIsRefusedBeforeAnythingIsWritten)
{
    installed ("Aria", "1");
    const auto before = snapshot();
    auto builder = PackageBuilder::voice ("Aria", "2");
    // Stops at one entry over the limit, 4097 for a limit of 4096, counting those the builder put
    // in itself. The current size in the name keeps the added names distinct.
    while ((int) builder.entries.size() <= SignedPackage::maximumEntries)
        builder.entries.push_back ({ "part" + juce::String ((int) builder.entries.size()), "x", {}, 0 });
    const auto outcome = install (builder);
    EXPECT_EQ (outcome.page, VoiceInstallerPanel::failed);
    EXPECT_EQ (outcome.error, "The package holds 4097 files, more than a voice can hold (4096).");
    EXPECT_EQ (snapshot(), before);
}

// What the process has read and written so far: calls and bytes, from its own I/O counters.
struct IoWork
{
    double calls = 0, bytes = 0;

    // Adds reads and writes together, for calls and for bytes. The counters run for the whole
    // process and never start over, so a single reading means nothing: callers subtract two.
    // Without the file everything stays zero, which is why the test checks for it first.
    static IoWork now()
    {
        IoWork work;
        juce::StringArray lines;
        lines.addLines (juce::File ("/proc/self/io").loadFileAsString());
        for (const auto& line : lines)
        {
            const auto value = line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
            if (line.startsWith ("syscr:") || line.startsWith ("syscw:"))
                work.calls += value;
            else if (line.startsWith ("rchar:") || line.startsWith ("wchar:"))
                work.bytes += value;
        }
        return work;
    }
};

TEST_F (VoiceInstaller, InstallingCostsTheSameWorkPerEntryForAFewEntriesAsForAsManyAsAVoiceHolds)
{
    if (! juce::File ("/proc/self/io").existsAsFile())
        GTEST_SKIP() << "no I/O counters to read";
    // Counted, not timed: a walk over every entry for each entry (re-reading the archive's index,
    // looking entries up in a list) would make the work per entry grow with their number.
    const auto workPerEntry = [this] (int entries) {
        auto builder = PackageBuilder::voice ("Choir " + juce::String (entries), "1");
        // The builder's own entries count towards the total, so the package holds exactly the
        // number asked for. Stored and deflated parts alternate, so both kinds weigh alike at
        // either size.
        for (int i = 0; (int) builder.entries.size() < entries; ++i)
            builder.entries.push_back ({ "samples/part" + juce::String (i) + ".bin", std::string (512, (char) i), {}, i % 2 == 0 ? 0 : 9 });
        const auto file = builder.write (root.getFile().getChildFile ("package.qlpk"));

        // The first reading comes after the package is written, so building it is not counted.
        // Opening, checking the digest and installing are, and they run on this thread without the
        // wizard, whose own work would blur the figures.
        const auto before = IoWork::now();
        SignedPackage package (file);
        EXPECT_TRUE (package.verifyArchiveDigest (nullptr));
        VoiceInstallation installation (package, nullptr, databases, databases);
        const auto outcome = installation.run ({ [] (double) {}, [] (const juce::String&) {} });
        const auto after = IoWork::now();
        EXPECT_TRUE (outcome.wasOk()) << outcome.getErrorMessage();
        EXPECT_EQ (voiceFolder ("Choir_" + juce::String (entries)).findChildFiles (juce::File::findFiles, true).size(), entries);
        return IoWork { (after.calls - before.calls) / entries, (after.bytes - before.bytes) / entries };
    };
    // A walk over all entries for each entry would raise the work per entry about fourfold from
    // 1000 to 4096. The bound of 1.5 lies well below that and still leaves room for noise; fixed
    // costs, spread over fewer entries, only make the smaller run look dearer.
    const auto few = workPerEntry (1000), most = workPerEntry (SignedPackage::maximumEntries);
    EXPECT_LT (most.calls, few.calls * 1.5) << few.calls << " calls per entry for 1000 entries, " << most.calls << " for 4096";
    EXPECT_LT (most.bytes, few.bytes * 1.5) << few.bytes << " bytes per entry for 1000 entries, " << most.bytes << " for 4096";
}

TEST_F (VoiceInstaller, APackageWithoutAVoiceFailsAtOnce)
{
    PackageBuilder noContainer;
    // The package carries its information and no container, so it can be read but offers nothing
    // to install.
    noContainer.info ("Aria", "1", 1, 0);
    const auto outcome = install (noContainer);
    EXPECT_EQ (outcome.page, VoiceInstallerPanel::failed);
    EXPECT_EQ (outcome.error, "The package holds no voice.");
    EXPECT_TRUE (databases.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
}

TEST_F (VoiceInstaller, APackageWhoseInformationNestsTooDeeplyFailsAtOnceNamingIt)
{
    for (const auto& c : hostile_json::deeplyNestedDocuments())
    {
        SCOPED_TRACE (c.what);
        auto builder = PackageBuilder::voice ("Aria", "1");
        builder.infoText (c.text.toStdString());
        const auto outcome = install (builder);
        EXPECT_EQ (outcome.page, VoiceInstallerPanel::failed);
        const auto package = root.getFile().getChildFile ("package.qlpk").getFullPathName();
        EXPECT_TRUE (outcome.error.startsWith ("\"qlpk-info.json\" in \"" + package + "\" could not be read: it exceeds the studio's bound of 64 levels of nesting"))
            << outcome.error;
    }
    // Folders are searched for as well as files, so even an empty voice folder left by one of the
    // documents would fail the test.
    EXPECT_TRUE (databases.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
}
} // namespace
