// Pitch-bend events with their bend-sensitivity events, as the ".vsqx" and ".vpr" scores store
// them, converted to a pitch-deviation curve in cents.
#pragma once

#include "formats/ProjectFormat.h"

struct PitchBendCurve
{
    ProjectFormat::SampledCurve sensitivity; // semitones, in file order
    ProjectFormat::SampledCurve bend;        // -8192 to 8191 of the sensitivity, in file order

    // Each bend takes the last sensitivity that starts strictly before it (2 semitones when the
    // part has none); a change at the bend's own position applies from the next bend on.
    ProjectFormat::SampledCurve toCents() const;
};
