// Hands a folder or a web address to the desktop's opener (xdg-open): the one way the studio
// shows something in another program. The opener is found on the PATH and started without a
// shell, then watched for a while; when it is missing, cannot start or ends with an error, the
// failure callback gets a message that names what was to be opened, so that the user can open it
// by hand. The framework's own launchers report success whatever happens. Message thread only.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

class DesktopOpener : private juce::Timer
{
public:
    using Failure = std::function<void (const juce::String& message)>;

    static constexpr const char* openerName = "xdg-open";
    // An opener still running this long after its start is showing the target (some wait for
    // the program they started); it is no longer watched, and never stopped.
    static constexpr int watchMs = 10000;

    ~DesktopOpener() override;

    void open (const juce::String& target, Failure onFailure);

    // The opener's executable on the PATH; the empty file when there is none.
    static juce::File findOpener();
    static juce::String describeMissingOpener (const juce::String& target);
    static juce::String describeFailedOpener (const juce::String& target, int exitCode);

private:
    struct Launch
    {
        std::unique_ptr<juce::ChildProcess> process; // null when it could not start
        juce::String target;
        Failure onFailure;
        juce::uint32 startedAt = 0;
        juce::String failure; // what to tell, once known
    };

    void timerCallback() override;

    std::vector<Launch> watched;
};
