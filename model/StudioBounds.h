// The wording of every bound the studio holds (counts in a project, sizes of files it reads,
// what its readers take in memory), made in one place so that a file beyond a bound is told
// apart from a damaged one wherever its message is shown. Any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace StudioBounds
{
// "<subject> exceeds the studio's bound of <amount>", or "would exceed" for an addition that
// would cross it; the amount is the number and what it counts ("1,000 tracks").
juce::String exceeded (const juce::String& subject, const juce::String& amount, bool wouldExceed = false);
// A count with its thousands grouped and what it counts: "100,000 notes".
juce::String count (juce::int64 number, const juce::String& unit);
// A size in bytes as a user reads it: "256 MB", "64 KB", "1,000 bytes".
juce::String bytes (juce::int64 number);
// Whether a message tells of a bound rather than of damage.
bool isExcess (const juce::String& message);
} // namespace StudioBounds
