// Where the application keeps its files, beside the program's executable.
#pragma once

#include <juce_core/juce_core.h>

namespace ApplicationPaths
{
// "settings/voice-presets.json" beside the executable; only builds the path.
juce::File getVoicePresetsFile();
// The same rule for any executable location; exposed for tests.
juce::File getVoicePresetsFile (const juce::File& executable);
} // namespace ApplicationPaths
