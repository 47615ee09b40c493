// Drives a running studio from a script, for the end-to-end test only: when the environment
// variable QL_STUDIO_TEST_SCRIPT names a file, the first main window runs its lines one after the
// other and appends what it observed to "<script>.report". A line is a step and its argument:
//   await-launch                the launch message has reached the window
//   await-project [<button>]    a project with a note is open and the start-up's boxes are
//                               done (the last answered); meanwhile every dialog that shows is
//                               answered with that button
//   screenshot <png>            the whole window, painted into a PNG file
//   report-typeface             the typeface the default font resolved to when the window was
//                               made, and the one it resolves to now
//   report-views                which editors the window shows
//   report-arrangement          how many track headers, group blocks and tempo marks it shows
//   silent-output               plays through a device-less output at the pace of a real one
//   play | stop                 the transport commands
//   await-playhead <seconds>    the playhead has passed that time
//   edit-note                   selects the notes and shifts them up an octave, by commands
//   select-all                  selects the notes in the track editor, by command
//   bounce <folder>             bounces the project to WAV files there and awaits the end
//   save <path>                 saves the project as that file
//   report-project              the track count and the first note's pitch
//   answer <button>             presses that button of the dialog on screen once it appears
//   await-question <b>|<o>...   a dialog offering button <b> is on screen; meanwhile every
//                               dialog offering one of the other buttons is answered with it
//   rescan-scripts              the Scripts menu's "Rescan"; reports "script <name>" for every
//                               script command the menu then lists
//   run-script <name>           performs the script's command as its menu item does, in a
//                               message of its own; done once it has run, or has brought up a
//                               box meanwhile (also one asked while it holds the message
//                               thread), which the steps after it answer
//   busy-question-at <checks>   from now on the run clock moves one step at each reading, so a
//                               busy script is asked about at that many checks of its run
//                               (until then the clock stands still and it never is); as
//                               the first steps, from the start, for the start-up scan too
//   map-key <name>=<key>        assigns the key (a key description) to the script's command
//   press-key <key>             the key pressed in the window
//   undo                        the Undo command
//   report-lyric                the first note's lyric
//   add-audio <wav>             a new instrumental track playing the file
//   backup-now                  the backup worker copies the project now; done once written
//   report-audio                each instrumental track's audio file, and the project's file
//   report-title                the window's title
//   quit                        quits as the desktop asks a program to (its questions are
//                               answered by the steps after it)
// A step that fails reports "failed: <step>" and the studio quits. Message thread only.
#pragma once

#include "appmodel/ApplicationModel.h"
#include "scripting/engines/SuspendableScriptEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

class TestScriptRunner : private juce::Timer, private ApplicationModel::Listener
{
public:
    static constexpr const char* environmentVariable = "QL_STUDIO_TEST_SCRIPT";
    // Generous: a step fails only when it will never finish, even in a sanitizer build on a busy machine.
    static constexpr int stepTimeoutMs = 600000;

    // Null unless the environment names a script.
    static std::unique_ptr<TestScriptRunner> fromEnvironment (juce::Component& window, ApplicationModel& model);
    TestScriptRunner (juce::StringArray lines, juce::File report, juce::Component& window, ApplicationModel& model);
    ~TestScriptRunner() override;

    // Runs the current step once, as each tick of the runner's timer does: a test picks a moment.
    void takeStep();

private:
    void timerCallback() override { takeStep(); }
    // The boxes of the window's start-up have been answered, the last one too.
    bool startUpBoxesAreDone() const;
    void modelEventReceived (const ObjectPath& path, const juce::Message& event) override;
    // True when the step is done; false while it waits.
    bool runStep (const juce::String& step, const juce::String& argument);
    void report (const juce::String& line);
    void fail (const juce::String& line, const juce::String& why);
    bool invoke (int commandId);
    static juce::String defaultTypefaceName();

    juce::StringArray lines;
    juce::File reportFile;
    juce::Component::SafePointer<juce::Component> window;
    ApplicationModel& model;
    const juce::String typefaceAtStart;
    bool launched = false, stepStarted = false, bounceStarted = false, answerGiven = false;
    double stepStartMs = 0;
    std::shared_ptr<bool> scriptStarted; // by the current run-script step's message
    juce::uint32 runClockSteps = 0;
    int busyQuestionDelayAtStart = 0;
    SuspendableScriptEngine::RunClock runClockAtStart;
    juce::Component::SafePointer<juce::Component> answered;
};
