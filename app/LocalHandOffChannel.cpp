#include "app/LocalHandOffChannel.h"

#include "formats/Utf8Text.h"
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>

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

// Reads up to a line end; empty when the line is too long or does not come in time.
std::string readLine (int fd, int timeoutMs)
{
    std::string line;
    char buffer[1024];
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (line.size() <= (size_t) LocalHandOffChannel::maxMessageBytes)
    {
        const auto left = (int) deadline - (int) juce::Time::getMillisecondCounter();
        if (left <= 0 || ! waitFor (fd, POLLIN, left))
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

// Who carries out a received request, decided once.
constexpr int requestWaiting = 0, requestTaken = 1, requestGivenUp = 2;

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

LocalHandOffChannel::LocalHandOffChannel (const juce::File& file, Receiver r)
    : juce::Thread ("LocalHandOffChannel"), socketFile (file), receiver (std::move (r))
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
    auto done = std::make_shared<std::promise<bool>>();
    auto answer = done->get_future();
    // Whoever comes first decides: the message thread takes the request, or this thread gives it up
    // and the sender opens the file itself. A request given up must not run later as well.
    auto claim = std::make_shared<std::atomic<int>> (requestWaiting);
    juce::MessageManager::callAsync ([this, alive = alive, done, claim, message = *text] {
        auto expected = requestWaiting;
        if (claim->compare_exchange_strong (expected, requestTaken))
            done->set_value (*alive && receiver (message));
    });
    // The message thread may be busy for a while. A listener being destroyed (on the message
    // thread, which then never answers) stops waiting.
    auto ready = false;
    for (int waited = 0; ! ready && waited < 2000 && ! threadShouldExit(); waited += 20)
        ready = answer.wait_for (std::chrono::milliseconds (20)) == std::future_status::ready;
    auto expected = requestWaiting;
    if (! ready && ! claim->compare_exchange_strong (expected, requestGivenUp))
        // Taken just now: the answer is on its way.
        while (! ready && ! threadShouldExit())
            ready = answer.wait_for (std::chrono::milliseconds (20)) == std::future_status::ready;
    const auto carriedOut = ready && answer.get();
    writeAll (connection, carriedOut ? "ok\n" : "no\n");
}

bool LocalHandOffChannel::send (const juce::File& socketFile, const juce::String& message, int timeoutMs)
{
    sockaddr_un address;
    if (! makeAddress (socketFile, address) || message.containsChar ('\n') || message.getNumBytesAsUTF8() > (size_t) maxMessageBytes)
        return false;
    const auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto delivered = ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
                           && writeAll (fd, message.toStdString() + "\n") && readLine (fd, timeoutMs) == "ok";
    ::close (fd);
    return delivered;
}
