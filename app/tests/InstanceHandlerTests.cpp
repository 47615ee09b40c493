/*
 * Checks how a second start of the studio passes its file to the one already running, and when
 * that is refused. Except for the command-line test at the end, each test builds a
 * PrimaryInstance, whose handler listens on a socket in a temporary folder and whose target
 * records what it is handed. Senders run on another thread or in a forked process while the test's
 * thread runs the message loop, because hand-offs are carried out there; one test holds the loop
 * still on purpose to see a request expire. Another calls the handler's broadcast callback
 * directly, without the socket.
 */
#include "app/InstanceHandler.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

namespace
{
struct HandOff
{
    juce::String command;
    juce::File file;
    // EXPECT_EQ on vectors of hand-offs compares them through this.
    bool operator== (const HandOff& other) const { return command == other.command && file == other.file; }
};

// A primary instance of its own application id, listening on a socket in a temporary folder.
struct PrimaryInstance
{
    PrimaryInstance()
    {
        // The call is recorded before accept is returned, so a declined hand-off shows up in
        // received as well. The lambda holds this, so the object must stay where it was built.
        handler.setHandOffTarget ([this] (const juce::String& command, const juce::File& file) {
            received.push_back ({ command, file });
            return accept;
        });
    }

    // Sends from another thread, as a second process would, while the message loop runs here.
    bool sendFromElsewhere (const juce::String& message)
    {
        // The send blocks until it is answered or times out, so on this thread it would keep the
        // loop from running the very hand-off it waits for. The zero wait below only polls the
        // future between messages.
        auto sent = std::async (std::launch::async, [this, message] { return LocalHandOffChannel::send (socket(), message, ql::testing::eventTimeoutMs); });
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return sent.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }));
        return sent.get();
    }

    // TemporaryFile by itself removes a file or an empty folder, not one that still holds the
    // socket and the lock.
    ~PrimaryInstance() { folder.getFile().deleteRecursively(); }

    juce::File socket() const { return folder.getFile().getChildFile ("hand-off.socket"); }

    // A fresh id for each instance keeps tests apart from one another and from a studio that is
    // running. Members are initialised in the order they are declared: handler needs id and,
    // through socket(), folder, so both must stay above it. The members after handler are reached
    // only by the target, which the constructor's body sets once they exist.
    juce::String id = "QLStudio_Test_" + juce::Uuid().toString();
    juce::TemporaryFile folder;
    bool folderMade = folder.getFile().createDirectory().wasOk(); // before the handler listens there
    QLStudioApplication::InstanceHandler handler { id, socket() };
    std::vector<HandOff> received;
    bool accept = true;
};
} // namespace

TEST (InstanceHandler, ThePrimaryCarriesOutHandOffsOfItsOwnUserWithAbsolutePaths)
{
    PrimaryInstance primary;
    ASSERT_TRUE (primary.handler.isPrimary());
    EXPECT_EQ (primary.handler.getInstanceId().length(), 32);
    EXPECT_TRUE (primary.handler.getInstanceId().containsOnly ("0123456789abcdef"));

    // acknowledged and received are checked apart: a declined hand-off reaches the target but is
    // not acknowledged, while a refused message never reaches it.
    struct Case
    {
        const char* what;
        juce::String message;
        bool accept, acknowledged;
        std::vector<HandOff> received;
    };
    // A message is the application id, the command and the path, separated by slashes. An absolute
    // path brings its own slash, hence the double one: "openProject//tmp/a.qlp" is the command
    // openProject with /tmp/a.qlp, whereas "openProject/a.qlp" leaves the relative a.qlp.
    const auto prefix = primary.id + "/";
    const Case cases[] = {
        { "a project, slashes and blanks kept", prefix + "openProject//home/me/my songs/a.qlp", true, true,
          { { "openProject", juce::File ("/home/me/my songs/a.qlp") } } },
        { "a package", prefix + "installVDB//tmp/voice.qlpk", true, true, { { "installVDB", juce::File ("/tmp/voice.qlpk") } } },
        { "the window could not take it", prefix + "openProject//tmp/a.qlp", false, false, { { "openProject", juce::File ("/tmp/a.qlp") } } },
        { "a relative path", prefix + "openProject/a.qlp", true, false, {} },
        { "another application", "Other/openProject//tmp/a.qlp", true, false, {} },
        { "not a hand-off", prefix + "boot/0123", true, false, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        primary.received.clear();
        primary.accept = c.accept;
        EXPECT_EQ (primary.sendFromElsewhere (c.message), c.acknowledged);
        EXPECT_EQ (primary.received, c.received);
    }
}

namespace
{
// What a peer that is not the studio could write to the channel: any bytes, then a line end.
std::string sendBytes (const juce::File& socketFile, const std::string& bytes)
{
    // A raw socket, because LocalHandOffChannel::send takes a juce::String and these bytes are not
    // always text.
    const auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = socketFile.getFullPathName().toStdString();
    // Copies at most one byte less than sun_path holds, so the zeroed array stays terminated. A
    // longer path would be cut and the connection would fail.
    std::memcpy (address.sun_path, path.c_str(), std::min (path.size(), sizeof (address.sun_path) - 1));
    std::string reply;
    if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0
        && ::write (fd, bytes.data(), bytes.size()) == (ssize_t) bytes.size())
    {
        char buffer[64];
        for (ssize_t got; (got = ::read (fd, buffer, sizeof (buffer))) > 0 && reply.find ('\n') == std::string::npos;)
            reply.append (buffer, (size_t) got);
    }
    ::close (fd);
    // Empty when connecting or writing failed, which matches neither "ok\n" nor "no\n", so a
    // broken channel cannot pass for a refusal.
    return reply;
}
} // namespace

TEST (InstanceHandler, BytesThatAreNotUtf8AreRefusedBeforeTheyBecomeText)
{
    PrimaryInstance primary;
    const auto prefix = primary.id.toStdString() + "/openProject//tmp/";
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* reply;
        std::vector<HandOff> received;
    };
    // \xf0 announces four bytes and \xe2 three, and neither gets them; \x80 can only continue a
    // character. The first three cases carry a valid id and command, so the encoding alone is at
    // fault, and the last shows that non-ASCII names do get through. "\x80" and "a.qlp" are
    // separate literals because a is a hex digit and would be read into the escape.
    const Case cases[] = {
        { "a four-byte sequence cut at the end", prefix + "\xf0", "no\n", {} },
        { "a three-byte sequence cut short", prefix + "\xe2\x82.qlp", "no\n", {} },
        { "a lone continuation byte", prefix + "\x80" "a.qlp", "no\n", {} },
        { "bytes that never start a character", "\xff\xfe" + prefix + "a.qlp", "no\n", {} },
        { "well-formed multi-byte text", prefix + "\xc3\xa4\xe6\xad\x8c.qlp", "ok\n", { { "openProject", juce::File (juce::CharPointer_UTF8 ("/tmp/\xc3\xa4\xe6\xad\x8c.qlp")) } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        primary.received.clear();
        // The lambda refers to primary and c. The future of std::async waits in its destructor, so
        // both outlive the sender even when the assertion below leaves the test early.
        auto reply = std::async (std::launch::async, [&] { return sendBytes (primary.socket(), c.bytes + "\n"); });
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return reply.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }));
        EXPECT_EQ (reply.get(), c.reply);
        EXPECT_EQ (primary.received, c.received);
    }
}

TEST (InstanceHandler, ASecondStartHandsItsFileOverAndAnotherUserIsRefused)
{
    PrimaryInstance primary;
    ASSERT_TRUE (primary.handler.isPrimary());
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    struct Case
    {
        const char* what;
        bool otherUser;
        bool accept;
        int exitCode; // 0: acknowledged, 1: not, 2: the second start was primary itself
    };
    for (const auto& c : { Case { "same user", false, true, 0 }, Case { "declined", false, false, 1 }, Case { "other user", true, true, 1 } })
    {
        SCOPED_TRACE (c.what);
        // Without root the case is passed over and the other two still run.
        if (c.otherUser && ::getuid() != 0)
            continue; // only root can start a process of another user
        primary.received.clear();
        primary.accept = c.accept;
        // Open to everyone on the file system, so that only the peer's credentials keep the other user out.
        if (c.otherUser)
        {
            ASSERT_EQ (::chmod (primary.socket().getFullPathName().toRawUTF8(), 0666), 0);
        }
        const auto child = ::fork();
        ASSERT_GE (child, 0);
        // The child leaves through _exit on every path. A normal exit or return would run
        // destructors on its copy of primary, which would delete the folder the parent still uses,
        // and would carry on with the test run a second time.
        if (child == 0)
        {
            // Exit code 3 means the user could not be changed. No case expects it, so that failure
            // is not mistaken for a refused hand-off.
            if (c.otherUser)
                ::_exit (::setuid (65534) != 0 ? 3 : LocalHandOffChannel::send (primary.socket(), primary.id + "/openProject//tmp/a.qlp", 3000) ? 0 : 1);
            // The lock is held by the parent process, so this instance is secondary.
            QLStudioApplication::InstanceHandler second (primary.id, primary.socket());
            // Without this check, a start that wrongly became primary could not be told from one
            // whose hand-off was declined.
            if (second.isPrimary())
                ::_exit (2);
            ::_exit (second.sendOpenProject ("songs/relative.qlp", ql::testing::eventTimeoutMs) ? 0 : 1);
        }
        int status = -1;
        // WNOHANG polls for the child between messages. A blocking waitpid would stop the loop
        // that has to answer the child, and both would wait until the child's send timed out.
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ::waitpid (child, &status, WNOHANG) == child; }));
        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), c.exitCode);
        // The second start was given a relative path, yet the primary must receive an absolute
        // one, resolved against the working directory the child inherited. The declined case
        // expects the same entry, because the target is asked before it says no.
        if (c.otherUser)
            EXPECT_TRUE (primary.received.empty());
        else
            EXPECT_EQ (primary.received, (std::vector<HandOff> { { "openProject", cwd.getChildFile ("songs/relative.qlp") } }));
    }
}

TEST (InstanceHandler, AHandOffItsSenderGaveUpOnIsNotCarriedOutLater)
{
    PrimaryInstance primary;
    ASSERT_TRUE (primary.handler.isPrimary());
    // The message thread stays busy (it dispatches nothing) until the sender has had its answer.
    auto sent = std::async (std::launch::async, [&] {
        return LocalHandOffChannel::send (primary.socket(), primary.id + "/openProject//tmp/late.qlp", 10000);
    });
    // Waiting on the future dispatches no messages, unlike runMessageLoopUntil in the other tests,
    // so the request stays queued until the sender's 10000 ms are over. The bound adds the usual
    // event timeout on top as slack.
    ASSERT_EQ (sent.wait_for (std::chrono::milliseconds (10000 + ql::testing::eventTimeoutMs)), std::future_status::ready);
    EXPECT_FALSE (sent.get()) << "the sender opens the file itself";

    // Messages run in order: once this one has, the request queued before it has had its turn.
    auto drained = false;
    juce::MessageManager::callAsync ([&drained] { drained = true; });
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return drained; }));
    EXPECT_TRUE (primary.received.empty()) << "the file would be open in both studios";
}

TEST (InstanceHandler, OnlyAStartOnTheSameChannelIsSecondary)
{
    PrimaryInstance primary;
    ASSERT_TRUE (primary.handler.isPrimary());
    struct Case
    {
        const char* what;
        juce::File socket;
        bool primary;
    };
    // Same application id, but a socket in a different folder: the id alone must not make the
    // second start secondary.
    const juce::File otherUsersSocket = primary.folder.getFile().getChildFile ("other-user").getChildFile ("hand-off.socket");
    for (const auto& c : { Case { "same channel", primary.socket(), false }, Case { "another user's channel", otherUsersSocket, true } })
    {
        SCOPED_TRACE (c.what);
        // The lock belongs to the process holding it, so the second start is a process of its own.
        const auto child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            QLStudioApplication::InstanceHandler second (primary.id, c.socket);
            ::_exit (second.isPrimary() ? 0 : 1);
        }
        int status = -1;
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ::waitpid (child, &status, WNOHANG) == child; }));
        ASSERT_TRUE (WIFEXITED (status));
        // The child exits with 0 when it became primary, so the code is compared with 0 before it
        // is matched to the expectation.
        EXPECT_EQ (WEXITSTATUS (status) == 0, c.primary);
    }
}

TEST (InstanceHandler, ItsLockStaysInTheChannelsFolder)
{
    // A start given a folder of its own (as every test start is) leaves nothing in the folders
    // all users and sessions share.
    PrimaryInstance primary;
    ASSERT_TRUE (primary.handler.isPrimary());
    // The id holds a fresh Uuid, so a match can only come from this instance and not from another
    // studio on the machine. The search looks at the top level of each folder only.
    for (const auto* shared : { "/var/tmp", "/tmp" })
        EXPECT_TRUE (juce::File (shared).findChildFiles (juce::File::findFilesAndDirectories, false, "*" + primary.id + "*").isEmpty()) << shared;
    // Exactly one lock beside the socket shows that it was really made there, which the empty
    // searches above would not prove by themselves.
    EXPECT_EQ (primary.folder.getFile().findChildFiles (juce::File::findFiles, false, "*.lock").size(), 1);
}

TEST (InstanceHandler, AnnouncementsKeepThePeerList)
{
    PrimaryInstance primary;
    auto& handler = primary.handler;
    const auto prefix = primary.id + "/";
    // The callback is called directly, so its effects can be checked at once without running the
    // message loop. An id announced twice is listed twice, and the announcement under another
    // application's prefix is ignored.
    for (const auto* id : { "a", "b", "a" })
        handler.actionListenerCallback (prefix + "boot/" + id);
    handler.actionListenerCallback ("Other/boot/c");
    EXPECT_EQ (handler.getPeers(), juce::StringArray ("a", "b", "a"));
    handler.actionListenerCallback (prefix + "shutdown/a");
    EXPECT_EQ (handler.getPeers(), juce::StringArray ("b")) << "every entry of the id goes";
    // A root change that names this very instance leaves it primary.
    handler.actionListenerCallback (prefix + "changeRoot/" + handler.getInstanceId());
    EXPECT_TRUE (handler.isPrimary());

    // A broadcast hand-off reaches the window too.
    handler.actionListenerCallback (prefix + "openProject//tmp/x/y.qlp");
    EXPECT_EQ (primary.received, (std::vector<HandOff> { { "openProject", juce::File ("/tmp/x/y.qlp") } }));
}

TEST (InstanceHandler, OnlyTheFirstFileArgumentOfASecondaryIsHandedOff)
{
    struct Case
    {
        const char* commandLine;
        bool primary;
        const char* command;
    };
    // A primary hands nothing off. For a secondary the first argument decides: a .qlpk package
    // goes over by itself, a .qlp project only with --current-session after it, and the case of
    // the extension does not matter. "song.qlp voice.qlpk" gives nothing because the project comes
    // first without the option and the package behind it is not considered.
    const Case cases[] = {
        { "voice.qlpk", false, "installVDB" },          { "voice.qlpk", true, "" },
        { "song.qlp --current-session", false, "openProject" }, { "song.qlp", false, "" },
        { "--current-session song.qlp", false, "" },    { "song.qlp voice.qlpk", false, "" },
        { "Voice.QLPK", false, "installVDB" },          { "Song.QLP --current-session", false, "openProject" },
        { "", false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.commandLine);
        // Fresh options for each case, so nothing parsed from one command line carries over to the
        // next.
        CommandLineOptions options;
        options.parse (c.commandLine);
        EXPECT_EQ (QLStudioApplication::getHandOffCommand (options, c.primary), c.command);
    }
}
