/*
 * Scales pitch-bend values to cents, walking bends and sensitivities together in one forward pass.
 */
#include "formats/PitchBendCurve.h"

ProjectFormat::SampledCurve PitchBendCurve::toCents() const
{
    auto ranges = sensitivity;
    if (ranges.empty())
        ranges.push_back ({ 0, 2.0f });

    ProjectFormat::SampledCurve cents;
    size_t index = 0;
    for (const auto& point : bend)
    {
        while (index + 1 < ranges.size() && ranges[index + 1].position < point.position)
            ++index;
        // At 2 semitones a bend of 4096 gives 2 * 4096 / 8192 * 100 = 100 cents.
        cents.push_back ({ point.position, (float) ((double) ranges[index].value * point.value / 8192.0 * 100.0) });
    }
    return cents;
}
