#include "app/LocalHandOffChannel.h"

#include "formats/Utf8Text.h"
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace
{
bool isPrivateFolder (const juce::File& folder)
{
    struct stat info {};
    return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::getuid()
           && (info.st_mode & 077) == 0;
}

bool makeAddress (const juce::File& socketFile, sockaddr_un& address)
{
    const auto path = socketFile.getFullPathName().toStdString();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size());
    return true;
}

bool waitFor (int fd, short events, int timeoutMs)
{
    pollfd entry { fd, events, 0 };
    return ::poll (&entry, 1, timeoutMs) == 1 && (entry.revents & events) != 0;
}

constexpr int noTimeLimit = -1;

// Reads up to a line end; empty when the line is too long, ends early or does not come in time.
std::string readLine (int fd, int timeoutMs)
{
    std::string line;
    char buffer[1024];
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (line.size() <= (size_t) LocalHandOffChannel::maxMessageBytes)
    {
        const auto left = (int) deadline - (int) juce::Time::getMillisecondCounter();
        if (timeoutMs != noTimeLimit && left <= 0)
            return {};
        if (! waitFor (fd, POLLIN, timeoutMs == noTimeLimit ? noTimeLimit : left))
            return {};
        const auto got = ::read (fd, buffer, sizeof (buffer));
        if (got <= 0)
            return {};
        line.append (buffer, (size_t) got);
        if (const auto end = line.find ('\n'); end != std::string::npos)
            return line.substr (0, end);
    }
    return {};
}

// A request between the listening thread and the message thread. Who carries it out is decided
// once, by whichever of the two moves it out of `waiting` first: the message thread taking it, or
// the listening thread taking it back for a sender that withdrew or a listener that ends.
struct PendingRequest
{
    enum State
    {
        waiting,
        taken,
        carriedOut,
        declined,
        takenBack
    };
    std::atomic<int> state { waiting };
    // Written by the message thread once it has stored its answer in `state`.
    const int answered = ::eventfd (0, EFD_CLOEXEC);

    PendingRequest() = default;
    PendingRequest (const PendingRequest&) = delete;
    PendingRequest& operator= (const PendingRequest&) = delete;
    ~PendingRequest()
    {
        if (answered >= 0)
            ::close (answered);
    }

    bool claim (State next)
    {
        auto expected = (int) waiting;
        return state.compare_exchange_strong (expected, next);
    }

    bool isAnswered() const { return state == carriedOut || state == declined; }
};

bool writeAll (int fd, const std::string& text)
{
    for (size_t done = 0; done < text.size();)
    {
        const auto wrote = ::send (fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (wrote <= 0)
            return false;
        done += (size_t) wrote;
    }
    return true;
}
} // namespace

juce::File LocalHandOffChannel::getSocketFile (const juce::String& applicationId)
{
    const juce::File runtime (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}));
    if (runtime.isAbsolutePath (runtime.getFullPathName()) && isPrivateFolder (runtime))
        return runtime.getChildFile (applicationId + ".socket");
    const juce::File own ("/tmp/quillora-" + juce::String ((int) ::getuid()));
    ::mkdir (own.getFullPathName().toRawUTF8(), 0700);
    // Someone else's folder or a link under that name is never used.
    return isPrivateFolder (own) ? own.getChildFile (applicationId + ".socket") : juce::File();
}

LocalHandOffChannel::LocalHandOffChannel (const juce::File& file, Receiver r, Hooks h)
    : juce::Thread ("LocalHandOffChannel"), socketFile (file), receiver (std::move (r)), hooks (std::move (h))
{
    sockaddr_un address;
    if (! makeAddress (socketFile, address))
        return;
    listenSocket = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenSocket < 0)
        return;
    // Only the instance that holds the lock listens, so a socket file left here is stale.
    ::unlink (address.sun_path);
    if (::bind (listenSocket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || ::chmod (address.sun_path, 0600) != 0
        || ::listen (listenSocket, 4) != 0)
    {
        ::close (listenSocket);
        listenSocket = -1;
        return;
    }
    // The thread sleeps in poll until a connection comes or this pipe says it should end.
    if (::pipe2 (wakePipe, O_CLOEXEC) != 0)
    {
        ::close (listenSocket);
        listenSocket = -1;
        return;
    }
    listening = true;
    startThread();
}

LocalHandOffChannel::~LocalHandOffChannel()
{
    *alive = false;
    signalThreadShouldExit();
    if (wakePipe[1] >= 0 && ::write (wakePipe[1], "x", 1) != 1)
        juce::Logger::writeToLog ("The hand-off channel's thread could not be woken to end.");
    stopThread (-1); // woken above; a kill would leave its socket and locks in disorder
    for (const auto fd : wakePipe)
        if (fd >= 0)
            ::close (fd);
    if (listenSocket >= 0)
    {
        ::close (listenSocket);
        ::unlink (socketFile.getFullPathName().toRawUTF8());
    }
}

void LocalHandOffChannel::run()
{
    while (! threadShouldExit())
    {
        pollfd entries[] = { { listenSocket, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        if (::poll (entries, 2, -1) < 1 || (entries[0].revents & POLLIN) == 0)
            continue;
        const auto connection = ::accept4 (listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
        {
            serve (connection);
            ::close (connection);
        }
    }
}

void LocalHandOffChannel::serve (int connection)
{
    ucred peer {};
    socklen_t length = sizeof (peer);
    if (::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid())
    {
        writeAll (connection, "refused\n");
        return;
    }
    const auto line = readLine (connection, 1000);
    if (line.empty())
        return;
    const auto text = Utf8Text::decode (line);
    if (! text)
    {
        writeAll (connection, "no\n");
        return;
    }
    auto request = std::make_shared<PendingRequest>();
    const auto posted = request->answered >= 0 && juce::MessageManager::callAsync ([this, alive = alive, request, message = *text] {
        if (! request->claim (PendingRequest::taken))
            return;
        request->state = *alive && receiver (message) ? PendingRequest::carriedOut : PendingRequest::declined;
        const eventfd_t one = 1;
        if (::write (request->answered, &one, sizeof (one)) != (ssize_t) sizeof (one))
            juce::Logger::writeToLog ("The hand-off channel's thread could not be told of an answer.");
    });
    if (! posted)
    {
        writeAll (connection, "no\n");
        return;
    }
    if (hooks.requestQueued)
        hooks.requestQueued();
    // However long the message thread is busy, the request waits for it while its sender waits:
    // this thread has no clock of its own. A withdrawal, a sender gone or the listener ending
    // takes the request back, unless the message thread took it first; then its answer is the one.
    auto senderWaits = true;
    while (! request->isAnswered())
    {
        pollfd entries[] = { { request->answered, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 }, { connection, POLLIN | POLLRDHUP, 0 } };
        const auto ready = ::poll (entries, senderWaits ? 3 : 2, noTimeLimit);
        if (ready < 0 && errno == EINTR)
            continue;
        const auto ending = ready < 0 || (entries[1].revents & POLLIN) != 0;
        const auto withdrawn = senderWaits && ready > 0 && entries[2].revents != 0;
        if (withdrawn && hooks.withdrawalSeen)
            hooks.withdrawalSeen();
        if ((ending || withdrawn) && request->claim (PendingRequest::takenBack))
            break;
        if (ending && ! request->isAnswered())
            return; // taken, and the message thread is ending this listener: it cannot answer
        senderWaits = senderWaits && ! withdrawn;
    }
    writeAll (connection, request->state == PendingRequest::carriedOut ? "ok\n" : "no\n");
}

bool LocalHandOffChannel::send (const juce::File& socketFile, const juce::String& message, int timeoutMs)
{
    return send (socketFile, message, [timeoutMs] (int socket) { return waitFor (socket, POLLIN, timeoutMs); });
}

bool LocalHandOffChannel::send (const juce::File& socketFile, const juce::String& message, const AwaitAnswer& awaitAnswer)
{
    sockaddr_un address;
    if (! makeAddress (socketFile, address) || message.containsChar ('\n') || message.getNumBytesAsUTF8() > (size_t) maxMessageBytes)
        return false;
    const auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    auto delivered = false;
    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 && writeAll (fd, message.toStdString() + "\n"))
    {
        // Hanging up instead would leave the request to the receiver's guess of why; the withdrawal
        // is answered at once, or once the message thread that took the request first has done it.
        if (! awaitAnswer (fd))
            ::shutdown (fd, SHUT_WR);
        delivered = readLine (fd, noTimeLimit) == "ok";
    }
    ::close (fd);
    return delivered;
}
