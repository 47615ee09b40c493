/*
 * Exercises UpdateManager and ProgramUpdateCheck against an HTTP server on the loopback interface.
 * A test serves a reply at /updates, queues a voice and runs the message loop until an installer
 * launch or a message has been recorded. The manager owns the recording installers, but they write
 * into the fixture's members, so the results can be read there. Launched packages wait until the
 * test calls their onComplete, which is how it moves the queue forward by hand.
 */
#include "formats/tests/HostileJson.h"
#include "services/tests/LoopbackHttpServer.h"
#include "services/updates/ProgramUpdateCheck.h"
#include "services/updates/UpdateManager.h"
#include "tools/testing/MessageLoop.h"
#include "tools/testing/WaitBounds.h"
#include "tools/testing/Watchdog.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// Installers that record what they were given and answer as the test says.
struct RecordingInstallers : UpdateManager::Installers
{
    struct Launched
    {
        juce::String content;
        bool last;
        // The test calls this as the installer's end: true lets the queue go on, false leaves it
        // where it stands.
        std::function<void (bool)> onComplete;
    };

    std::vector<Launched>& launched;
    juce::StringArray& messages;
    juce::File downloads;
    juce::Array<juce::File>& revealed;
    // Read at each launch, so a test can still change it after the manager has taken ownership.
    Launch answer = Launch::started;

    RecordingInstallers (std::vector<Launched>& l, juce::StringArray& m, juce::File d, juce::Array<juce::File>& r)
        : launched (l), messages (m), downloads (d), revealed (r)
    {
    }

    Launch launchInstaller (const juce::File& package, const juce::String&, bool last, std::function<void (bool)> onComplete) override
    {
        // The content is read during the launch, so the checks don't depend on the package file
        // still existing later.
        launched.push_back ({ package.loadFileAsString(), last, std::move (onComplete) });
        return answer;
    }
    void showMessage (const juce::String& title, const juce::String& text) override { messages.add (title + ": " + text); }
    juce::File getDownloadsFolder() override { return downloads; }
    void revealToUser (const juce::File& file) override { revealed.add (file); }
};

juce::MemoryBlock textBlock (const juce::String& text)
{
    // The size counts UTF-8 bytes without the terminating null, so the served body holds just the
    // text.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

struct UpdateService : ::testing::Test
{
    LoopbackHttpServer server;
    juce::TemporaryFile scratch;
    // Only a unique path so far: the folder doesn't exist until a test or the manager creates it.
    // It is initialised from scratch, which therefore has to be declared first.
    juce::File downloads = scratch.getFile();
    std::vector<RecordingInstallers::Launched> launched;
    juce::StringArray messages;
    juce::Array<juce::File> revealed;
    // Not owned: it points into the object held by the manager and is valid only as long as that
    // manager lives.
    RecordingInstallers* installers = nullptr;
    std::unique_ptr<UpdateManager> manager;

    void SetUp() override
    {
        auto owned = std::make_unique<RecordingInstallers> (launched, messages, downloads, revealed);
        // Taken before the move below, after which owned is null.
        installers = owned.get();
        manager = std::make_unique<UpdateManager> (UpdateManager::Service { server.getAddress ("/updates"), "key", "k1" }, std::move (owned));
    }
    void TearDown() override
    {
        // The manager goes first, so that it can't be working in the folder while that is deleted.
        manager.reset();
        downloads.deleteRecursively();
    }

    // The service lists the files by name; each is served with its own name as content.
    void offer (const juce::StringArray& names, int totalSize)
    {
        juce::StringArray links;
        for (const auto& name : names)
        {
            server.serveContent ("/files/" + name, textBlock ("content of " + name));
            links.add ("\"" + server.getAddress ("/files/" + name) + "\"");
        }
        // The announced size is the caller's and need not match the files. The blank before and
        // the line break after the object check that surrounding white space is accepted.
        server.serveContent ("/updates", textBlock (" {\"totalSize\": " + juce::String (totalSize) + ", \"downloadLinks\": [" + links.joinIntoString (",") + "]}\n"));
    }

    // The count is a total since the vector was last cleared, not a number of further launches.
    bool awaitLaunches (size_t count)
    {
        return ql::testing::runMessageLoopUntil ([&] { return launched.size() >= count; });
    }
};
} // namespace

TEST_F (UpdateService, AsksForTheVoiceThenInstallsItsPackagesInLinkOrderOneAfterTheOther)
{
    // "content of " has 11 characters and "a.qlpk" has 6, so each file is 17 bytes long and the
    // three make 51.
    offer ({ "a.qlpk", "b.qlpk", "c.qlpk" }, 3 * 17); // "content of a.qlpk" and its likes
    manager->queueUpdate ("Voice A", 104);
    manager->queueUpdate ("Voice A", 105); // started already: ignored
    manager->queueUpdate ("Voice B", 200);
    manager->queueUpdate ("Voice B", 201); // still waiting: takes the later version
    EXPECT_TRUE (manager->getUpdateStatus ("Voice B").pending);

    ASSERT_TRUE (awaitLaunches (1));
    const auto request = server.getRequestLines()[0];
    // The blank in the name must arrive as %20, and the blank after "linux" shows that no further
    // parameter follows.
    EXPECT_TRUE (request.startsWith ("GET /updates?key=k1&product=Voice%20A&current-version=104&platform=linux ")) << request;
    EXPECT_EQ (launched[0].content, "content of a.qlpk");
    EXPECT_FALSE (launched[0].last);
    const auto status = manager->getUpdateStatus ("Voice A");
    EXPECT_TRUE (status.installing);
    // All 51 bytes are there at the first launch, so the packages are downloaded completely before
    // the first one is installed.
    EXPECT_EQ (status.downloadedBytes, 3 * 17);

    launched[0].onComplete (true);
    launched[1].onComplete (true);
    // The message loop hasn't run since the first launch, so each successful completion starts the
    // next package within the call itself.
    ASSERT_EQ (launched.size(), 3u);
    EXPECT_EQ (launched[2].content, "content of c.qlpk");
    EXPECT_TRUE (launched[2].last); // only the task's last package shows the success message

    // A failed installer stalls the queue where it is.
    launched[2].onComplete (false);
    // Voice A, whose last package failed, still counts, and Voice B waits behind it.
    EXPECT_EQ (manager->getNumTasks(), 2);

    // Reporting success afterwards through the same callback ends Voice A's task. The fourth
    // launch is then the first package of Voice B, which gets the same reply.
    launched[2].onComplete (true);
    ASSERT_TRUE (awaitLaunches (4));
    EXPECT_TRUE (server.getRequestLines().contains ("GET /updates?key=k1&product=Voice%20B&current-version=201&platform=linux HTTP/1.1"));
}

TEST_F (UpdateService, MovesOtherDownloadsIntoTheDownloadsFolderAndGoesOn)
{
    offer ({ "notes.zip", "a.qlpk" }, 0);
    ASSERT_TRUE (downloads.createDirectory());
    // A file of the same name is already there, so the check below shows that the download
    // replaces it.
    downloads.getChildFile ("notes.zip").replaceWithText ("older");

    manager->queueUpdate ("Voice A", 1);
    ASSERT_TRUE (awaitLaunches (1));
    EXPECT_EQ (downloads.getChildFile ("notes.zip").loadFileAsString(), "content of notes.zip");
    ASSERT_EQ (revealed.size(), 1);
    // The zip comes first in the links, yet the first launch is the package: the zip was moved and
    // revealed, not installed.
    EXPECT_EQ (launched[0].content, "content of a.qlpk");
    // No size announced: neither downloading nor installing.
    const auto status = manager->getUpdateStatus ("Voice A");
    EXPECT_FALSE (status.downloading || status.installing);
}

TEST_F (UpdateService, FailedAnswersAndDownloadsReportOnceAndEmptyTheQueue)
{
    struct Case
    {
        const char* name;
        juce::String answer;
        bool serveFile;
        // Rows without a reason expect the message to end after its first sentence.
        const char* reason = "";
    };
    const Case cases[] = {
        { "not JSON", "<html>", true, "\n\nThe update service's reply could not be read: '{' or '[' was expected (line 1, column 1)." },
        { "no links", "{\"totalSize\": 10}", true },
        { "empty links", "{\"totalSize\": 10, \"downloadLinks\": []}", true },
        { "a missing file", "{\"totalSize\": 10, \"downloadLinks\": [\"" + server.getAddress ("/gone/a.qlpk") + "\"]}", false },
    };
    server.answerWith ({ 404 });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        messages.clear();
        server.serveContent ("/updates", textBlock (c.answer));
        manager->queueUpdate ("Voice A", 1);
        // The second voice is there to be dropped: with it queued, a count of 0 shows that one
        // failure also removes the tasks still waiting.
        manager->queueUpdate ("Voice B", 1);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! messages.isEmpty(); }));
        EXPECT_EQ (messages[0], "Update: The update of \"Voice A\" could not be completed." + juce::String (c.reason));
        EXPECT_EQ (manager->getNumTasks(), 0);
        EXPECT_TRUE (launched.empty());
    }
}

TEST_F (UpdateService, RepliesTooDeepOrTooLongAreRefusedWithTheirReasonWhileQuotesAndEscapesRead)
{
    std::vector<hostile_json::Case> cases = hostile_json::deeplyNestedDocuments();
    // 1048576 blanks and "{}" make 1048578 bytes, two over the bound. Blanks are valid JSON white
    // space, so only the length can be the ground for refusal.
    cases.push_back ({ "over 1 MiB long", juce::String::repeatedString (" ", 1 << 20) + "{}" });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        messages.clear();
        server.serveContent ("/updates", textBlock (c.text));
        manager->queueUpdate ("Voice A", 1);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! messages.isEmpty(); }));
        // The expected reason hangs on the text of the case's name, so renaming the case added
        // above means changing this comparison too.
        const auto reason = juce::String (c.what) == "over 1 MiB long" ? "it exceeds the studio's bound of 1 MB" : "it exceeds the studio's bound of 64 levels of nesting";
        EXPECT_TRUE (messages[0].startsWith ("Update: The update of \"Voice A\" could not be completed.\n\nThe update service's reply could not be read: "
                                             + juce::String (reason)))
            << messages[0];
        EXPECT_EQ (manager->getNumTasks(), 0);

        std::optional<bool> told;
        // The program check reads the same reply but has no message to show: an unreadable answer
        // simply counts as no newer version.
        ProgramUpdateCheck check (manager->makeRequest ("Quillora Studio", 1), [&] (bool n) { told = n; });
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return told.has_value(); }));
        EXPECT_FALSE (*told);
    }

    server.serveContent ("/files/a.qlpk", textBlock ("content of a.qlpk"));
    // Writes each slash as \/, a legal JSON escape, so the download succeeds only if the reader
    // undoes it.
    const auto link = server.getAddress ("/files/a.qlpk").replace ("/", "\\/");
    // The link stands in single quotes, which strict JSON doesn't allow but this reader has to
    // accept, and the note holds escaped double quotes.
    server.serveContent ("/updates", textBlock ("{\"note\": \"say \\\"hi\\\"\", \"totalSize\": 17, \"downloadLinks\": ['" + link + "']}"));
    manager->queueUpdate ("Voice A", 1);
    ASSERT_TRUE (awaitLaunches (1));
    EXPECT_EQ (launched[0].content, "content of a.qlpk");
    EXPECT_TRUE (launched[0].last);
}

TEST_F (UpdateService, DownloadsLargerThanTheyDeclareOrThanAnUpdateCanBeAreRefusedAndNotKept)
{
    constexpr juce::int64 limit = 65536;
    // Downloads land in the temporary folder; what lies there when the failure is told is kept.
    const auto temporary = downloads.getSiblingFile (downloads.getFileName() + "-temporary");
    temporary.createDirectory();
    const auto previousTemporary = juce::SystemStats::getEnvironmentVariable ("TMPDIR", {});
    setenv ("TMPDIR", temporary.getFullPathName().toRawUTF8(), 1);
    // Lists the folder at the moment the failure is shown, so a refused file must be gone by then
    // and not merely some time later.
    struct Listing : RecordingInstallers
    {
        using RecordingInstallers::RecordingInstallers;
        juce::File folder;
        juce::StringArray leftovers;
        void showMessage (const juce::String& title, const juce::String& text) override
        {
            for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
                leftovers.add (file.getFileName());
            RecordingInstallers::showMessage (title, text);
        }
    };
    auto owned = std::make_unique<Listing> (launched, messages, downloads, revealed);
    owned->folder = temporary;
    // Moving the unique_ptr leaves the object where it is, so this reference stays good until the
    // manager is reset.
    auto& listing = *owned;
    // Replacing the manager destroys the one from SetUp along with its installers, so from here on
    // the test uses listing and not the fixture's installers pointer.
    manager = std::make_unique<UpdateManager> (UpdateManager::Service { server.getAddress ("/updates"), {}, {} }, std::move (owned), limit);

    struct Case
    {
        const char* what;
        juce::int64 size;
        bool declared;
        const char* problem; // empty: installed
    };
    // The first row is one byte over and says so up front. The second sends 131072 bytes without
    // declaring a length, so the excess can only show while the data arrives. The third has
    // exactly 65536 bytes and passes, which makes the bound inclusive.
    const Case cases[] = {
        { "declared larger than an update can be", limit + 1, true, "The download of a.qlpk is larger than an update can be (65536 bytes)." },
        { "undeclared and larger", 2 * limit, false, "The download of a.qlpk is larger than an update can be (65536 bytes)." },
        { "undeclared within the bound", limit, false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        messages.clear();
        launched.clear();
        listing.leftovers.clear();
        server.serveContent ("/files/a.qlpk", textBlock (juce::String::repeatedString ("x", (int) c.size)), c.declared);
        server.serveContent ("/updates", textBlock ("{\"totalSize\": " + juce::String (c.size) + ", \"downloadLinks\": [\"" + server.getAddress ("/files/a.qlpk") + "\"]}"));
        manager->queueUpdate ("Voice A", 1);
        // Waits for either outcome, so a row that goes the wrong way fails at once with its
        // message instead of running into the time-out.
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! messages.isEmpty() || ! launched.empty(); }));
        if (juce::String (c.problem).isEmpty())
        {
            ASSERT_EQ (launched.size(), 1u) << messages.joinIntoString ("\n");
            EXPECT_EQ ((juce::int64) launched[0].content.length(), limit);
            // Ends the task; a voice left installing would have its next queueUpdate ignored.
            launched[0].onComplete (true);
            continue;
        }
        ASSERT_TRUE (launched.empty());
        EXPECT_EQ (messages[0], "Update: The update of \"Voice A\" could not be completed.\n\n" + juce::String (c.problem));
        EXPECT_EQ (listing.leftovers, juce::StringArray()) << "the refused download is not kept";
        EXPECT_EQ (manager->getNumTasks(), 0);
    }
    // The manager has to be gone before the variable changes back and its temporary folder is
    // deleted.
    manager.reset();
    setenv ("TMPDIR", previousTemporary.toRawUTF8(), 1);
    // setenv can't restore the unset state, so the variable is removed when there was no earlier
    // value.
    if (previousTemporary.isEmpty())
        unsetenv ("TMPDIR");
    temporary.deleteRecursively();
}

TEST_F (UpdateService, RefusedPackagesCancelEveryTask)
{
    offer ({ "a.qlpk" }, 18);
    // The launch is still recorded, since the recorder stores the package before it returns this
    // answer. That is why the wait below can succeed while both tasks are dropped.
    installers->answer = UpdateManager::Installers::Launch::cancelQueue;
    manager->queueUpdate ("Voice A", 1);
    manager->queueUpdate ("Voice B", 1);
    ASSERT_TRUE (awaitLaunches (1));
    EXPECT_EQ (manager->getNumTasks(), 0);
}

TEST (UpdateManager, WithoutAServiceNothingIsFetched)
{
    // Null installers will do here, because no task is ever accepted that could need them.
    UpdateManager manager ({}, nullptr);
    manager.queueUpdate ("Voice A", 1);
    EXPECT_EQ (manager.getNumTasks(), 0);
    EXPECT_EQ (UpdateManager::Service::fromBuildConfiguration().address, juce::String());
}

TEST (UpdateManager, DeletingItWhileARequestHangsEndsPromptly)
{
    // A listener that never answers, and a connection time-out longer than the test runs: the
    // request hangs until it is cancelled. Were the deletion waiting for it, a watchdog would
    // end the request by closing the connection.
    juce::StreamingSocket silent;
    // Port 0 lets the system choose a free one, which getBoundPort then tells.
    ASSERT_TRUE (silent.createListener (0, "127.0.0.1"));
    auto manager = std::make_unique<UpdateManager> (
        UpdateManager::Service { "http://127.0.0.1:" + juce::String (silent.getBoundPort()) + "/updates", {}, {} }, nullptr,
        UpdateManager::maximumDownloadSize, ql::testing::heavyWorkTimeoutMs);
    manager->queueUpdate ("Voice A", 1);
    // Waits for the connection to arrive, so that the deletion below meets a request already under
    // way and not one still to start.
    ASSERT_EQ (silent.waitUntilReady (true, ql::testing::eventTimeoutMs), 1);
    // Held open without an answer until the end of the test; closing it earlier would end the
    // request by itself.
    const std::unique_ptr<juce::StreamingSocket> client (silent.waitForNextConnection());
    ASSERT_NE (client, nullptr);

    // The first function is the one under test, the second the watchdog's way out; the result
    // tells whether the second was needed.
    const auto rescued = ql::testing::neededRescue ([&] { manager.reset(); }, [&] { client->close(); });
    EXPECT_FALSE (rescued) << "the deletion waited for the request";
}

TEST_F (UpdateService, TheProgramCheckTellsWhetherTheServiceOffersANewerVersion)
{
    // Any offered link means a newer version, and the link itself is not fetched. An empty list
    // and an unreadable reply both give false.
    for (const auto& [answer, newer] : { std::pair { juce::String ("{\"downloadLinks\": [\"http://127.0.0.1/studio.tar.xz\"]}"), true },
                                         std::pair { juce::String ("{\"downloadLinks\": []}"), false },
                                         std::pair { juce::String ("not json"), false } })
    {
        SCOPED_TRACE (answer);
        server.serveContent ("/updates", textBlock (answer));
        std::optional<bool> told;
        // The callback writes to told, which is declared first so that it outlives the check. The
        // optional keeps "not answered yet" apart from an answer of false.
        ProgramUpdateCheck check (manager->makeRequest ("Quillora Studio", 67840), [&] (bool n) { told = n; });
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return told.has_value(); }));
        EXPECT_EQ (*told, newer);
    }
    EXPECT_TRUE (server.getRequestLines()[0].contains ("product=Quillora%20Studio&current-version=67840"));

    // Without a service nothing is asked.
    EXPECT_TRUE (UpdateManager ({}, nullptr).makeRequest ("Quillora Studio", 1).isEmpty());
}
