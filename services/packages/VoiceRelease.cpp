#include "services/packages/VoiceRelease.h"

#include "render/runtimes/DatabaseRuntimeManager.h"
#include "render/scheduling/VoiceAvailability.h"

namespace VoiceRelease
{
bool withholdAndWait (const juce::String& voiceName, const juce::String& versionText, int timeoutMs)
{
    const auto dropped = LRS::DatabaseRuntimeManager::getInstance().withholdVoice (voiceName, versionText);
    // The renders using the voice start anew without it, and so let go of its runtimes.
    juce::MessageManager::callAsync ([voiceName] { LRS::VoiceAvailability::announceChange (voiceName); });
    const auto stillHeld = [&dropped] {
        return std::any_of (dropped.begin(), dropped.end(), [] (const auto& runtime) { return ! runtime.expired(); });
    };
    // The runtimes' last users are render threads, which tell no one when they let go.
    for (int waited = 0; stillHeld(); waited += 100)
    {
        if (waited >= timeoutMs)
            return false;
        juce::Thread::sleep (100);
    }
    return true;
}

void restore (const juce::String& voiceName)
{
    LRS::DatabaseRuntimeManager::getInstance().restoreVoice (voiceName);
    LRS::VoiceAvailability::announceChange (voiceName);
}
} // namespace VoiceRelease
