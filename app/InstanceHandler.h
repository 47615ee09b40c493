// Coordination between running instances of the studio. The first of its user to start holds an
// inter-process lock and is the primary instance; a later start asked to install a voice package
// or to open a project in the running session hands the request over and quits once the primary
// has carried it out. Hand-offs travel over this user's local channel with absolute paths; the
// announcements ("boot", "shutdown", "changeRoot") go out through the framework's broadcast.
// Messages read "<application id>/<command>/<argument>", the argument being the rest of the text.
// Message thread only, except sendInstallPackage and sendOpenProject, which may run anywhere.
#pragma once

#include "app/InstanceLock.h"
#include "app/LocalHandOffChannel.h"
#include "app/QLStudioApplication.h"

class QLStudioApplication::InstanceHandler : public juce::ActionListener
{
public:
    // Carries out "installVDB" or "openProject" on the file in the window that receives
    // hand-offs; false when it could not (no window yet, or a modal dialog in the way).
    using HandOffTarget = std::function<bool (const juce::String& command, const juce::File& file)>;

    InstanceHandler (const juce::String& applicationId, const juce::File& socketFile);
    ~InstanceHandler() override;

    void sendBoot();
    // At shutdown: a primary passes its role to its first peer, a secondary withdraws.
    void sendFarewell();
    // True only when the running instance acknowledged that it carried the request out. Its
    // message thread has timeoutMs to take the request, however busy; past that the request is
    // withdrawn, and the answer still says whether it was taken first, so that the file opens once.
    static constexpr int handOffAnswerTimeoutMs = 30'000;
    bool sendInstallPackage (const juce::String& path, int timeoutMs = handOffAnswerTimeoutMs) const;
    bool sendOpenProject (const juce::String& path, int timeoutMs = handOffAnswerTimeoutMs) const;
    void broadcast (const juce::String& message);

    bool isPrimary() const noexcept { return primary; }
    void setHandOffTarget (HandOffTarget target) { handOffTarget = std::move (target); }
    const juce::String& getInstanceId() const noexcept { return instanceId; }
    const juce::StringArray& getPeers() const noexcept { return peers; }

    // The receiving rules of every message, whichever way it arrived.
    void actionListenerCallback (const juce::String& message) override;

private:
    bool handOff (const juce::String& command, const juce::String& path, int timeoutMs) const;
    // A hand-off for the primary; true when it was carried out.
    bool receiveHandOff (const juce::String& message);
    void startListening();

    // The hand-off channel's: one user's studio never makes another user's secondary.
    InstanceLock lock;
    juce::String applicationId;
    juce::String instanceId;
    juce::File socketFile;
    bool primary = false;
    juce::StringArray peers;
    HandOffTarget handOffTarget;
    std::unique_ptr<LocalHandOffChannel> channel;
};
