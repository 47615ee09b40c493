// The ramp of instant-mode transitions: 0 at phase 0, 1 at phase 1, flat at both ends.
#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

inline double raisedCosine (double phase)
{
    return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * phase);
}
