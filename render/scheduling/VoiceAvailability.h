// The project render managers alive in the process, so that whoever changes a voice's installed
// files (the package services) can have every project render that voice's groups anew. Any
// thread may add and remove; announcements are made on the message thread.
#pragma once

#include <juce_core/juce_core.h>

namespace LRS
{
class ProjectManager;

namespace VoiceAvailability
{
void add (ProjectManager* manager);
void remove (ProjectManager* manager);
// Every live project renders the groups that sing the voice anew: while the voice is withheld
// they let go of its runtimes (and sing the default tone), once it is back they sing it again.
void announceChange (const juce::String& voiceName);
} // namespace VoiceAvailability
} // namespace LRS
