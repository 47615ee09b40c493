/*
 * Decides which instance is primary and carries messages between instances. The lock settles the
 * role: whoever holds it opens the hand-off channel and answers requests, and the others send
 * theirs through handOff(). Boot and shutdown messages keep the list of peers, from which a
 * departing primary names its successor in sendFarewell(). That message leads the successor to
 * take the lock in actionListenerCallback().
 */
#include "app/InstanceHandler.h"

namespace
{
const char* const installCommand = "installVDB";
const char* const openCommand = "openProject";
const char* const bootCommand = "boot";
const char* const shutdownCommand = "shutdown";
const char* const changeRootCommand = "changeRoot";

// The argument of "<command>/<argument>"; nothing when the text holds another command.
std::optional<juce::String> argumentOf (const juce::String& rest, const char* command)
{
    const auto prefix = juce::String (command) + "/";
    if (! rest.startsWith (prefix))
        return std::nullopt;
    // Only the prefix is cut, so slashes in the argument survive: "openProject//work/Song.qlp"
    // gives "/work/Song.qlp".
    return rest.substring (prefix.length());
}
} // namespace

QLStudioApplication::InstanceHandler::InstanceHandler (const juce::String& id, const juce::File& socket)
    : lock (socket), applicationId (id), instanceId (juce::Uuid().toString()), socketFile (socket)
{
    primary = lock.enter (0);
    if (primary)
        startListening();
}

QLStudioApplication::InstanceHandler::~InstanceHandler()
{
    // The channel's callback uses this object, so it goes first; the lock follows, and by the time
    // another instance can take the role this channel is closed.
    channel.reset();
    if (primary)
        lock.exit();
}

void QLStudioApplication::InstanceHandler::startListening()
{
    if (socketFile != juce::File())
        channel = std::make_unique<LocalHandOffChannel> (socketFile, [this] (const juce::String& message) { return receiveHandOff (message); });
}

void QLStudioApplication::InstanceHandler::broadcast (const juce::String& message)
{
    juce::MessageManager::broadcastMessage (message);
}

void QLStudioApplication::InstanceHandler::sendBoot()
{
    broadcast (applicationId + "/" + bootCommand + "/" + instanceId);
}

void QLStudioApplication::InstanceHandler::sendFarewell()
{
    if (! primary)
        broadcast (applicationId + "/" + shutdownCommand + "/" + instanceId);
    else if (! peers.isEmpty())
        broadcast (applicationId + "/" + changeRootCommand + "/" + peers[0]);
}

bool QLStudioApplication::InstanceHandler::handOff (const juce::String& command, const juce::String& path, int timeoutMs) const
{
    // The receiver runs in another working directory: the path goes as an absolute one.
    const auto absolute = juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName();
    return LocalHandOffChannel::send (socketFile, applicationId + "/" + command + "/" + absolute, timeoutMs);
}

bool QLStudioApplication::InstanceHandler::sendInstallPackage (const juce::String& path, int timeoutMs) const
{
    return handOff (installCommand, path, timeoutMs);
}

bool QLStudioApplication::InstanceHandler::sendOpenProject (const juce::String& path, int timeoutMs) const
{
    return handOff (openCommand, path, timeoutMs);
}

bool QLStudioApplication::InstanceHandler::receiveHandOff (const juce::String& message)
{
    const auto prefix = applicationId + "/";
    if (! primary || handOffTarget == nullptr || ! message.startsWith (prefix))
        return false;
    const auto rest = message.substring (prefix.length());
    for (const auto* command : { installCommand, openCommand })
        if (const auto path = argumentOf (rest, command))
            return juce::File::isAbsolutePath (*path) && handOffTarget (command, juce::File (*path));
    return false;
}

void QLStudioApplication::InstanceHandler::actionListenerCallback (const juce::String& message)
{
    const auto prefix = applicationId + "/";
    // False from receiveHandOff() covers both a failed hand-off and a message of another kind; a
    // failed one matches none of the commands below and ends there.
    if (! message.startsWith (prefix) || receiveHandOff (message))
        return;
    const auto rest = message.substring (prefix.length());
    if (const auto id = argumentOf (rest, bootCommand))
        peers.add (*id);
    else if (const auto gone = argumentOf (rest, shutdownCommand))
        peers.removeString (*gone);
    else if (const auto next = argumentOf (rest, changeRootCommand); next && *next == instanceId && ! primary)
    {
        // Waits up to 500 here, unlike the constructor's 0, because the old primary sends its
        // farewell while it still holds the lock. If the lock is not obtained, this instance stays
        // secondary.
        primary = lock.enter (500);
        if (primary)
            startListening();
    }
}
