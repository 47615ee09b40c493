#include "appmodel/ApplicationPaths.h"

namespace ApplicationPaths
{
juce::File getVoicePresetsFile()
{
    return getVoicePresetsFile (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}

juce::File getVoicePresetsFile (const juce::File& executable)
{
    const auto settingsFolder = executable.getSiblingFile ("settings");
    if (settingsFolder.getFullPathName().isEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile ("voice-presets.json");
    return settingsFolder.getChildFile ("voice-presets.json");
}
} // namespace ApplicationPaths
