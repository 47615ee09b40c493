// What a voice runtime is told when it creates an engine for a group render job.
#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace LRS
{
struct EngineOptions
{
    juce::String language;
    juce::String phoneset;
    std::map<juce::String, float> vocalModeParams;
    int32_t renderMode = 0;
    float timbreExpression = 0.0f;
};
} // namespace LRS
