#include "services/backup/SessionMarker.h"

#include "formats/CheckedFileReader.h"
#include "formats/SafeFileWriter.h"

#include <cerrno>
#include <optional>

#include <signal.h>
#include <unistd.h>

namespace
{
// A marker holds a boot id, a number and a few dozen names; anything larger is no marker.
constexpr juce::int64 largestMarker = 64 * 1024;

juce::String bootId()
{
    return juce::File ("/proc/sys/kernel/random/boot_id").loadFileAsString().trim();
}

struct ProcessState
{
    juce::juce_wchar state = 0;
    juce::String startTime; // clock ticks since the boot
};

// The state and start time fields of /proc/<pid>/stat; none when the process is gone or hidden.
std::optional<ProcessState> readProcessState (int pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    // The command name in parentheses may itself hold spaces and parentheses.
    const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();
    const auto fields = juce::StringArray::fromTokens (afterName, " ", {});
    // Counted from the state, the third field of the line; the start time is the 22nd.
    constexpr int stateField = 0, startTimeField = 19;
    if (fields.size() <= startTimeField || fields[stateField].length() != 1)
        return std::nullopt;
    return ProcessState { fields[stateField][0], fields[startTimeField] };
}

juce::String executableOf (const juce::String& pid)
{
    char target[4096];
    const auto length = ::readlink (("/proc/" + pid + "/exe").toRawUTF8(), target, sizeof (target) - 1);
    if (length <= 0)
        return {};
    // An executable replaced by a new build while it runs reads as deleted.
    return juce::String::fromUTF8 (target, (int) length).upToLastOccurrenceOf (" (deleted)", false, false);
}

// Whether the process runs this program: by its executable where it may be read, otherwise by its
// name (another user's process hides its executable but not its name).
bool runsThisProgram (int pid)
{
    const auto own = executableOf ("self");
    const auto other = executableOf (juce::String (pid));
    if (own.isNotEmpty() && other.isNotEmpty())
        return own == other;
    const auto nameOf = [] (const juce::String& process) { return juce::File ("/proc/" + process + "/comm").loadFileAsString().trim(); };
    const auto name = nameOf (juce::String (pid));
    return name.isNotEmpty() && name == nameOf ("self");
}

bool sessionIsAlive (int pid, const juce::String& recordedStartTime)
{
    const auto process = readProcessState (pid);
    if (! process.has_value())
        // Hidden from us (a /proc mounted to hide other users' processes): alive while it exists.
        return ::kill (pid, 0) == 0 || errno == EPERM;
    // A zombie has ended; it only waits for its parent to reap it.
    if (process->state == 'Z' || process->state == 'X')
        return false;
    if (recordedStartTime.isNotEmpty())
        return process->startTime == recordedStartTime;
    // An older build's marker: this process has not written its marker yet, so one with its
    // number is an earlier process's.
    return pid != (int) ::getpid() && runsThisProgram (pid);
}
} // namespace

SessionMarker::Survey SessionMarker::collectAbandoned (const juce::File& folder)
{
    const auto boot = bootId();
    Survey survey;
    for (const auto& marker : folder.findChildFiles (juce::File::findFiles, false, prefix + "*"))
    {
        const auto pid = marker.getFileName().fromFirstOccurrenceOf (prefix, false, false);
        // No process has number 0 (to kill() it names the caller's process group).
        if (pid.isEmpty() || ! pid.containsOnly ("0123456789") || pid.length() > 9 || pid.getIntValue() == 0)
            continue;
        const auto read = CheckedFileReader::read (marker, largestMarker);
        // Something else in a marker's place (a FIFO, a device) is named and left alone.
        if (read.notAFile)
        {
            juce::Logger::writeToLog (read.problem);
            survey.unreadableFound = true;
            continue;
        }
        const auto lines = read.ok() ? juce::StringArray::fromLines (read.data.toString()) : juce::StringArray();
        const auto startTime = lines[1].trim();
        // The same number after a reboot is another process.
        const auto sameBoot = lines[0].trim() == boot && startTime.containsOnly ("0123456789");
        if (sameBoot && sessionIsAlive (pid.getIntValue(), startTime))
        {
            for (int i = 2; i < lines.size(); ++i)
                if (lines[i].isNotEmpty())
                    survey.backupsOfLiveSessions.insert (lines[i]);
            continue;
        }
        // Its session has ended, so no write of its marker is still going on: what one it did not
        // live to finish left goes too. A live session's are left alone.
        for (const auto& leftover : SafeFileWriter::leftoverTemporariesOf (marker))
            leftover.deleteFile();
        marker.deleteFile();
        survey.abandonedFound = true;
    }
    return survey;
}

juce::File SessionMarker::write (const juce::File& folder, const std::set<juce::String>& backups)
{
    const auto pid = (int) ::getpid();
    const auto own = readProcessState (pid);
    juce::StringArray lines { bootId(), own.has_value() ? own->startTime : juce::String() };
    for (const auto& name : backups)
        lines.add (name);
    const auto marker = folder.getChildFile (prefix + juce::String (pid));
    return marker.replaceWithText (lines.joinIntoString ("\n")) ? marker : juce::File();
}
