// The fixed table of expression-parameter kinds: names, range, labels and default per kind.
#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The kind of a curve; `name` is the vocal mode's name for kind 8 and empty otherwise.
struct ParameterType
{
    enum Kind
    {
        pitchDelta = 0,
        vibratoEnv = 1,
        loudness = 2,
        tension = 3,
        breathiness = 4,
        voicing = 5,
        gender = 6,
        toneShift = 7,
        vocalMode = 8,
        rapIntonation = 9
    };

    static constexpr int numBaseKinds = 8; // a note group's fixed curves, kinds 0 to 7

    int32_t index = pitchDelta;
    juce::String name;

    bool operator== (const ParameterType& other) const { return index == other.index && name == other.name; }
    bool operator!= (const ParameterType& other) const { return ! operator== (other); }
};

struct ParameterTypeInfo
{
    int32_t index;
    juce::String displayName;
    juce::String typeName;
    float minimum;
    float maximum;
    juce::String upperLabel;
    juce::String lowerLabel;
    bool labelsAreUnits; // true: the labels are the unit; false: they name the two ends
    float defaultValue;

    static const std::array<ParameterTypeInfo, 10>& getTable();
};
