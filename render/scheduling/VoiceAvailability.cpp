#include "render/scheduling/VoiceAvailability.h"

#include "render/scheduling/ProjectManager.h"

namespace LRS::VoiceAvailability
{
namespace
{
juce::CriticalSection managersLock;
juce::Array<ProjectManager*>& managers()
{
    static juce::Array<ProjectManager*> live;
    return live;
}
} // namespace

void add (ProjectManager* manager)
{
    const juce::ScopedLock sl (managersLock);
    managers().addIfNotAlreadyThere (manager);
}

void remove (ProjectManager* manager)
{
    const juce::ScopedLock sl (managersLock);
    managers().removeFirstMatchingValue (manager);
}

void announceChange (const juce::String& voiceName)
{
    // Managers come and go on the message thread only, so the copy stays valid while it is told.
    juce::Array<ProjectManager*> told;
    {
        const juce::ScopedLock sl (managersLock);
        told = managers();
    }
    for (auto* manager : told)
        manager->handleDatabaseNotification (voiceName, {});
}
} // namespace LRS::VoiceAvailability
