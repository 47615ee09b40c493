/*
 * Starts a built program in a folder and environment of its own, waits for it or kills it, and
 * measures its threads through /proc. startIdleStudio joins the steps: it empties the folder,
 * places the program, writes settings and script, starts the process and waits for a line in the
 * script's report. Two readings from readThreadSwitches go to switchesBetween for the change over
 * time.
 */
#include "tools/testing/StudioProcess.h"

#include "tools/testing/WaitBounds.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace ql::testing
{
StudioProcess::StudioProcess (const juce::File& executable, const juce::StringArray& arguments, const juce::StringPairArray& environment,
                              const juce::File& log)
{
    std::vector<std::string> argv { executable.getFullPathName().toStdString() };
    for (const auto& argument : arguments)
        argv.push_back (argument.toStdString());
    // The parent gets the child's id and leaves at the return; what follows runs in the child, so
    // setenv and dup2 leave the test's own environment and output alone.
    pid = fork();
    if (pid != 0)
        return;
    for (const auto& key : environment.getAllKeys())
        setenv (key.toRawUTF8(), environment[key].toRawUTF8(), 1);
    const auto out = open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2 (out, STDOUT_FILENO);
    dup2 (out, STDERR_FILENO);
    std::vector<char*> raw;
    for (auto& a : argv)
        raw.push_back (a.data());
    // execv finds the end of the arguments by this null. The pointers lead into argv's strings,
    // which must stay unchanged until the call.
    raw.push_back (nullptr);
    execv (raw[0], raw.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output copied from
    // the test; waitForExit then gives 127.
    _exit (127);
}

StudioProcess::~StudioProcess()
{
    // Once an exit code is known the child has been reaped and its id may be reused. An id of -1
    // must not reach kill, which would signal every process it may.
    if (pid > 0 && ! exitCode)
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
}

std::optional<int> StudioProcess::waitForExit (int timeoutMs)
{
    for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs; ! exitCode && juce::Time::getMillisecondCounter() < end;)
    {
        int status = 0;
        // A signal becomes 128 plus its number, so SIGKILL (9) gives 137. The status can be
        // collected only once, so later calls answer from exitCode.
        if (waitpid (pid, &status, WNOHANG) == pid)
            exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        else
            juce::Thread::sleep (50);
    }
    return exitCode;
}

void writeEightNoteScore (const juce::File& file)
{
    juce::MidiMessageSequence track;
    // 500000 microseconds a quarter is 120 bpm; at 480 ticks a quarter the last note ends at tick
    // 3840, which is eight quarters or 4 s.
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    for (int i = 0; i < 8; ++i)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100), 480.0 * i);
        track.addEvent (juce::MidiMessage::noteOff (1, 60 + i), 480.0 * (i + 1));
    }
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    // FileOutputStream appends to an existing file, so an old score would stay in front of the new
    // one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out);
}

juce::File placeProgram (const juce::File& builtProgram, const juce::File& folder)
{
    const auto program = folder.getChildFile (builtProgram.getFileName());
    folder.createDirectory();
    // A hard link, unlike a symbolic one, has no other path to resolve to, so the program finds
    // itself in this folder. Linking fails across file systems, hence the copy.
    if (link (builtProgram.getFullPathName().toRawUTF8(), program.getFullPathName().toRawUTF8()) != 0)
        builtProgram.copyFileTo (program);
    return program;
}

juce::StringPairArray privateEnvironment (const juce::File& root)
{
    const auto home = root.getChildFile ("home"), runtime = root.getChildFile ("run");
    for (const auto& folder : { home, runtime })
        folder.createDirectory();
    // The XDG specification wants the runtime folder open to its owner only, whatever the umask
    // made of it.
    chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    juce::StringPairArray environment;
    environment.set ("HOME", home.getFullPathName());
    environment.set ("XDG_RUNTIME_DIR", runtime.getFullPathName());
    return environment;
}

bool awaitFileLine (const juce::File& file, const juce::String& line, int timeoutMs)
{
    for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs; juce::Time::getMillisecondCounter() < end;
         juce::Thread::sleep (100))
    {
        juce::StringArray lines;
        file.readLines (lines);
        // The line must match whole, while "failed: " may stand anywhere; if both are there, the
        // line wins and the result is true.
        if (lines.contains (line) || lines.joinIntoString ("\n").contains ("failed: "))
            return lines.contains (line);
    }
    return false;
}

std::unique_ptr<StudioProcess> startIdleStudio (const juce::File& builtProgram, const juce::File& folder, juce::String& failure)
{
    // Also removes an earlier run's report, whose "done" line would end the wait below at once.
    folder.deleteRecursively();
    const auto program = placeProgram (builtProgram, folder.getChildFile ("studio"));
    rememberConsentAnswer (program);
    if (! program.existsAsFile())
    {
        failure = "no program at " + program.getFullPathName();
        return nullptr;
    }
    // Without an output device the studio says so at start: the user answers, and leaves it be.
    const auto script = folder.getChildFile ("script.txt");
    script.replaceWithText ("await-launch\nanswer OK\n");
    // Gives script.txt.report, beside the script.
    const auto report = script.withFileExtension ("txt.report");
    auto environment = privateEnvironment (folder);
    environment.set ("QL_STUDIO_TEST_SCRIPT", script.getFullPathName());
    const auto log = folder.getChildFile ("studio.log");
    auto studio = std::make_unique<StudioProcess> (program, juce::StringArray(), environment, log);
    if (! awaitFileLine (report, "done: answer OK", heavyWorkTimeoutMs))
    {
        // Both files are read before the return destroys studio and so kills the program.
        failure = "the start-up question was not answered: " + report.loadFileAsString() + log.loadFileAsString().getLastCharacters (3000);
        return nullptr;
    }
    juce::Thread::sleep (1000); // what the answer started settles
    return studio;
}

namespace
{
// Whether the thread's current system call (/proc/<pid>/task/<tid>/syscall: its number, then its
// arguments) is a sleep that no timeout ends.
bool sleepsUntilWoken (const juce::File& task)
{
    const auto fields = juce::StringArray::fromTokens (task.getChildFile ("syscall").loadFileAsString().trim(), " ", {});
    // A thread blocked outside a system call shows -1 as its number, which the digit test turns
    // away.
    if (fields.size() < 7 || ! fields[0].containsOnly ("0123456789"))
        return false; // running, or not readable
    const auto number = fields[0].getIntValue();
    // The arguments are hexadecimal with a leading 0x, which is cut off; argument 0 is field 1.
    const auto argument = [&] (int i) { return (juce::uint64) fields[i + 1].substring (2).getHexValue64(); };
    switch (number)
    {
        case SYS_futex:
        {
            // The mask drops the private and clock flags: 0x189 becomes 9, FUTEX_WAIT_BITSET.
            // Argument 3 is the timeout's address, null for none.
            const auto op = (int) argument (1) & FUTEX_CMD_MASK;
            return (op == FUTEX_WAIT || op == FUTEX_WAIT_BITSET) && argument (3) == 0;
        }
        // The timeout is a C int, so the cast restores the sign: 0xffffffff becomes -1, no
        // timeout.
        case SYS_poll: return (int) argument (2) < 0;
        case SYS_ppoll: return argument (2) == 0;
        case SYS_epoll_wait: return (int) argument (3) < 0;
        case SYS_read: return true;
        default: return false;
    }
}
} // namespace

std::map<int, ThreadSwitches> readThreadSwitches (pid_t pid)
{
    std::map<int, ThreadSwitches> threads;
    const juce::File tasks ("/proc/" + juce::String ((int) pid) + "/task");
    for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
    {
        ThreadSwitches entry;
        entry.name = task.getChildFile ("comm").loadFileAsString().trim();
        juce::StringArray status;
        status.addLines (task.getChildFile ("status").loadFileAsString());
        for (const auto& line : status)
        {
            if (line.startsWith ("voluntary_ctxt_switches:"))
                entry.voluntary = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
            else if (line.startsWith ("nonvoluntary_ctxt_switches:"))
                entry.involuntary = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        }
        if (status.isEmpty()) // the thread ended meanwhile
            continue;
        juce::StringArray io;
        io.addLines (task.getChildFile ("io").loadFileAsString());
        for (const auto& line : io)
            if (line.startsWith ("syscr:"))
                entry.reads = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        entry.sleepsUntilWoken = sleepsUntilWoken (task);
        threads[task.getFileName().getIntValue()] = entry;
    }
    return threads;
}

std::map<int, ThreadSwitches> switchesBetween (const std::map<int, ThreadSwitches>& before, const std::map<int, ThreadSwitches>& after)
{
    std::map<int, ThreadSwitches> between;
    // Threads are matched by id, and those missing from either reading are left out. Counts are
    // subtracted: 120 voluntary switches, then 150, give 30.
    for (const auto& [tid, later] : after)
        if (const auto earlier = before.find (tid); earlier != before.end())
            between[tid] = { later.name, later.voluntary - earlier->second.voluntary, later.involuntary - earlier->second.involuntary,
                             later.reads - earlier->second.reads, later.sleepsUntilWoken };
    return between;
}
} // namespace ql::testing

void ql::testing::rememberConsentAnswer (const juce::File& program)
{
    const auto settings = program.getSiblingFile ("settings").getChildFile ("settings.xml");
    // Creates the missing parents too; writing the file then replaces any earlier settings of this
    // copy.
    settings.getParentDirectory().createDirectory();
    settings.replaceWithText ("<ApplicationSettings><General telemetryConsent=\"declined\"/></ApplicationSettings>");
}
