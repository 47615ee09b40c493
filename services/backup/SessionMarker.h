// A small file per running studio in the recovery folder, named after its process. It holds the
// machine's boot id, the process's start time and the names of the backups the session keeps:
// written at start, rewritten when its backups change, removed at a clean end. One left behind by
// a process that is gone (or by a boot that is over) tells of an end that no handler saw: SIGKILL,
// SIGTERM, the out-of-memory killer, a power cut. A second studio running beside the first sees
// the first's marker as alive, leaves it and the backups it names alone.
//
// A session counts as alive only while its very process runs: the number may have been handed to
// another program since, or the process may have died and wait for its parent to reap it. Markers
// of older builds name no start time; theirs is alive while a process of this program that is no
// zombie has the number.
#pragma once

#include <juce_core/juce_core.h>

#include <set>

namespace SessionMarker
{
// Every marker's name begins so, followed by its process's number.
inline const juce::String prefix { "session-" };

struct Survey
{
    bool abandonedFound = false;             // a session ended abnormally; its marker is gone now
    // Something in a marker's place cannot be read (a FIFO, a device): its session may have
    // ended, and it is left alone.
    bool unreadableFound = false;
    std::set<juce::String> backupsOfLiveSessions; // file names other running sessions keep
};

// Deletes the markers of sessions that ended without removing theirs.
Survey collectAbandoned (const juce::File& folder);
// Writes this process's marker naming the backups it keeps, and returns it (empty when the folder
// cannot take it).
juce::File write (const juce::File& folder, const std::set<juce::String>& backups = {});
} // namespace SessionMarker
