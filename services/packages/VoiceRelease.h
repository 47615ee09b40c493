// Lets go of a voice before its files change: the runtime cache drops the voice and lends it to
// no render until it is restored, and the caller waits (checking every 100 ms) until the last
// user of a dropped runtime has let go. Called on the package services' worker threads.
#pragma once

#include <juce_core/juce_core.h>

namespace VoiceRelease
{
constexpr int defaultTimeoutMs = 30000;

// False when a runtime of the voice ("-1": of any version) is still held after the time-out.
bool withholdAndWait (const juce::String& voiceName, const juce::String& versionText, int timeoutMs = defaultTimeoutMs);
// Lends the voice again and has every open project sing its groups anew (message thread).
void restore (const juce::String& voiceName);
} // namespace VoiceRelease
