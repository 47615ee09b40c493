/*
 * Turns numbers and positions of foreign scores into integers and blicks that saturate instead of
 * overflowing, and puts marks and a track into a project. createProject gives the empty project;
 * addMissingDefaults fills in what is still absent, so it belongs after the score's own marks and
 * tracks.
 */
#include "formats/ImportSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ImportSupport
{
int64_t clampBlick (double blicks)
{
    // NaN would fail both comparisons below and reach the cast, which is undefined for it.
    if (std::isnan (blicks))
        return 0;
    if (blicks >= (double) blickLimit)
        return blickLimit;
    if (blicks <= (double) -blickLimit)
        return -blickLimit;
    return (int64_t) blicks;
}

int64_t ticksToBlicks (int64_t ticks, int64_t blicksPerTick)
{
    int64_t product = 0;
    // The operands still give the sign when the product is lost: a negative and a positive one
    // saturate to the lower limit.
    if (__builtin_mul_overflow (ticks, blicksPerTick, &product))
        return (ticks < 0) != (blicksPerTick < 0) ? -blickLimit : blickLimit;
    return std::clamp (product, -blickLimit, blickLimit);
}

int64_t ticksToBlicks (double ticks, double blicksPerTick)
{
    return clampBlick (ticks * blicksPerTick);
}

int64_t parseInt64 (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const auto negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    constexpr auto highest = std::numeric_limits<int64_t>::max();
    int64_t magnitude = 0;
    for (; juce::CharacterFunctions::isDigit (*p); ++p)
    {
        const auto digit = (int64_t) (*p - '0');
        // Tested before multiplying. Once at the highest value the test holds for any further
        // digit, so the result stays there.
        magnitude = magnitude > (highest - digit) / 10 ? highest : magnitude * 10 + digit;
    }
    return negative ? -magnitude : magnitude;
}

int32_t parseInt32 (const juce::String& text)
{
    // Clamped while still 64 bits wide: 3000000000 becomes 2147483647 instead of wrapping to a
    // negative number.
    return (int32_t) std::clamp<int64_t> (parseInt64 (text), std::numeric_limits<int32_t>::lowest(), std::numeric_limits<int32_t>::max());
}

std::unique_ptr<Project> createProject()
{
    auto project = Project::createEmpty();
    project->instantModeEnabled = true;
    return project;
}

bool addMeasureMark (TimeAxis& axis, int32_t measure, int32_t numerator, int32_t denominator)
{
    if (measure < 0)
        return false;
    return axis.addMeasureMark (false, MeasureMark { measure, numerator, denominator }) >= 0;
}

void addTimeSignatures (TimeAxis& axis, const std::vector<TimeSignatureAt>& signatures)
{
    // The start of the last mark's measure is counted here as the time axis counts it, so that
    // the marks are loaded without recounting every mark before each one.
    MeasureMark last;
    bool added = false;
    for (const auto& signature : signatures)
    {
        const auto measureLength = (int64_t) last.numerator * Blicks::perWhole / last.denominator;
        auto measure = last.position;
        // In 4/4 from measure 0, a signature 10 quarters in falls in measure 10 / 4 = 2, whose
        // start, quarter 8, becomes the mark's position. The cap keeps the narrowing in range, and
        // lies one past the highest measure so that a far position is not moved onto a valid one.
        if (signature.blick > last.positionBlick)
            measure = (int32_t) std::min<int64_t> (measure + (signature.blick - last.positionBlick) / measureLength, MeasureMark::maximumMeasure + 1);

        const MeasureMark mark { measure, signature.numerator, signature.denominator,
                                 last.positionBlick + Blicks::perWhole / last.denominator * last.numerator * (measure - last.position) };
        if (axis.loadMeasureMark (mark))
        {
            last = mark;
            added = true;
        }
    }
    if (added)
        axis.updateMeasurePositions();
}

void addMissingDefaults (Project& project, bool withTrack)
{
    auto& axis = project.getTimeAxis();
    // The test is for no mark at all: a score whose first tempo comes after 0 gets none added
    // here.
    if (axis.getTempoMarks().empty())
        axis.addTempoMark (false, TempoMark { 0, 120.0 });
    if (axis.getMeasureMarks().empty())
        axis.addMeasureMark (false, MeasureMark { 0, 4, 4 });
    if (withTrack && project.getNumTracks() == 0)
        project.addTrack (std::make_unique<Track>(), -1, false);
}
} // namespace ImportSupport
