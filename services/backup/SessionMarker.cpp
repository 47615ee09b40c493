#include "services/backup/SessionMarker.h"

#include <cerrno>

#include <signal.h>
#include <unistd.h>

namespace
{
const juce::String prefix { "session-" };

juce::String bootId()
{
    return juce::File ("/proc/sys/kernel/random/boot_id").loadFileAsString().trim();
}

bool processIsAlive (int pid)
{
    return pid > 0 && (::kill (pid, 0) == 0 || errno == EPERM);
}
} // namespace

bool SessionMarker::collectAbandoned (const juce::File& folder)
{
    const auto boot = bootId();
    bool found = false;
    for (const auto& marker : folder.findChildFiles (juce::File::findFiles, false, prefix + "*"))
    {
        const auto pid = marker.getFileName().fromFirstOccurrenceOf (prefix, false, false);
        if (! pid.containsOnly ("0123456789") || pid.isEmpty())
            continue;
        // The same number after a reboot is another process.
        const auto sameBoot = marker.getSize() < 256 && marker.loadFileAsString().trim() == boot;
        if (sameBoot && (pid.getIntValue() == (int) ::getpid() || processIsAlive (pid.getIntValue())))
            continue;
        marker.deleteFile();
        found = true;
    }
    return found;
}

juce::File SessionMarker::write (const juce::File& folder)
{
    const auto marker = folder.getChildFile (prefix + juce::String ((int) ::getpid()));
    return marker.replaceWithText (bootId()) ? marker : juce::File();
}
