// Hands a folder or a web address to the desktop's opener (xdg-open): the one way the studio
// shows something in another program. The opener is found on the PATH and started without a
// shell, then watched for a while; when it is missing, cannot start or ends with an error, the
// failure callback gets a message that names what was to be opened, so that the user can open it
// by hand. The framework's own launchers report success whatever happens. Every opener started is
// reaped, within the watch or after it. Message thread only.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <sys/types.h>
#include <vector>

class DesktopOpener : private juce::Timer
{
public:
    using Failure = std::function<void (const juce::String& message)>;

    static constexpr const char* openerName = "xdg-open";
    // An opener still running this long after its start is showing the target (some wait for
    // the program they started); it is no longer watched, and never stopped.
    static constexpr int defaultWatchMs = 10000;

    explicit DesktopOpener (int watchMs = defaultWatchMs);
    ~DesktopOpener() override;

    void open (const juce::String& target, Failure onFailure);
    // True while an opener is watched (and the timer runs).
    bool isWatching() const noexcept { return isTimerRunning(); }

    // The opener's executable on the PATH: the first found through an absolute entry that may be
    // run; the empty file when there is none.
    static juce::File findOpener();
    static juce::String describeMissingOpener (const juce::String& target);
    static juce::String describeFailedOpener (const juce::String& target, int exitCode);

private:
    struct Launch
    {
        pid_t process = 0; // 0 when it could not start
        juce::String target;
        Failure onFailure;
        juce::uint32 startedAt = 0;
        juce::String failure; // what to tell, once known
    };

    void timerCallback() override;

    const int watchMs;
    std::vector<Launch> watched;
};
