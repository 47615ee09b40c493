// The real program started as a user would start it, for the end-to-end tests and the idle
// benchmark: a link to the built program in a folder of its own (which then holds its settings),
// a home and runtime folder of the run's own, and what each of its threads has done so far.
#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace ql::testing
{
// One start of the program; killed if still running when this goes.
class StudioProcess
{
public:
    StudioProcess (const juce::File& executable, const juce::StringArray& arguments, const juce::StringPairArray& environment,
                   const juce::File& log);
    ~StudioProcess();

    // The exit code, or nothing when the program still runs after the timeout.
    std::optional<int> waitForExit (int timeoutMs);
    pid_t getPid() const noexcept { return pid; }

private:
    pid_t pid = -1;
    std::optional<int> exitCode;
};

// The built program linked (or copied) into the folder, below the build folder so that the
// language data is still found upwards.
juce::File placeProgram (const juce::File& builtProgram, const juce::File& folder);

// A MIDI score for the program to open: eight quarter notes at 120 bpm from C4 upwards, four
// seconds of singing.
void writeEightNoteScore (const juce::File& file);

// Settings beside the placed program of a user who answered the telemetry question on an
// earlier start, so it is not asked again.
void rememberConsentAnswer (const juce::File& program);

// HOME and XDG_RUNTIME_DIR in folders under the root, so that no studio of the machine is disturbed.
juce::StringPairArray privateEnvironment (const juce::File& root);

// Whether the file gets the line within the timeout; false at once when a line says "failed: ".
bool awaitFileLine (const juce::File& file, const juce::String& line, int timeoutMs);

// The program started in the folder (placed there, a home of its own) and left as a user leaves
// it, with an empty project and stopped, once the start-up question is answered and what the
// answer started has settled. Null, with the reason, when it did not get there.
std::unique_ptr<StudioProcess> startIdleStudio (const juce::File& builtProgram, const juce::File& folder, juce::String& failure);

// How often each thread of a process has given up the processor: voluntarily (it went to sleep,
// and each sleep ends in one wake-up) or not (it was preempted while running); and how many
// reading calls it made (a message loop reads one byte per message it takes).
struct ThreadSwitches
{
    juce::String name;
    long voluntary = 0, involuntary = 0, reads = 0;
    // At the reading, the thread slept in a call only an event ends (a wait, poll or read with no
    // timeout): it sleeps until there is work, and never wakes on a timer of its own.
    bool sleepsUntilWoken = false;
};
std::map<int, ThreadSwitches> readThreadSwitches (pid_t pid);

// The switches between two readings of the threads alive at both, and how each slept at the later.
std::map<int, ThreadSwitches> switchesBetween (const std::map<int, ThreadSwitches>& before, const std::map<int, ThreadSwitches>& after);
} // namespace ql::testing
