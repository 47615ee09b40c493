// A small file per running studio in the recovery folder, named after its process and holding the
// machine's boot id: written at start, removed at a clean end. One left behind by a process that
// is gone (or by a boot that is over) tells of an end that no handler saw: SIGKILL, SIGTERM, the
// out-of-memory killer, a power cut. A second studio running beside the first sees the first's
// marker as alive and leaves it alone.
#pragma once

#include <juce_core/juce_core.h>

namespace SessionMarker
{
// Deletes the markers of sessions that ended without removing theirs; true when there was one.
bool collectAbandoned (const juce::File& folder);
// Writes this process's marker and returns it (empty when the folder cannot take it).
juce::File write (const juce::File& folder);
} // namespace SessionMarker
