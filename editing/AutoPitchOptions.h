// The options of one automatic pitch run, and the description of one singing-style control of a
// pitch network. Plain values.
#pragma once

#include <juce_core/juce_core.h>

struct AutoPitchOptions
{
    double expressiveness = 1.0;
    int32_t randomSeed = 0;
    bool enableCorrection = false;
    juce::NamedValueSet styleValues; // style name -> value
    bool phonemeLanguages = false;    // each phoneme carries the note's language overrides
    bool improviseAttackRelease = true; // for voices that leave it unset
};

struct AutoPitchStyleField
{
    juce::String name;
    double minimum = 0.0;
    double maximum = 0.0;
};
