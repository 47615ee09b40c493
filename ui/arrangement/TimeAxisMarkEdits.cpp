/*
 * Turns the text typed in the mark dialogs into changes of the time axis. Each setter reads and
 * checks its text first and returns a refusal before touching the project, so refused input leaves
 * no empty undo record. Accepted values are limited to their range, an undo record is opened, and
 * the mark is added or edited.
 */
#include "ui/arrangement/TimeAxisMarkEdits.h"

#include "formats/NumberText.h"
#include "model/Project.h"

namespace TimeAxisMarkEdits
{
// Reading stops at the first character that is not a digit: "3/4" gives 3, " -12x" gives -12, and
// "abc" gives 0, which the setters refuse.
int64_t leadingInteger (const juce::String& text)
{
    auto t = text.getCharPointer();
    t.incrementToEndOfWhitespace();
    const auto negative = *t == '-';
    if (*t == '-' || *t == '+')
        ++t;
    // Low enough that one more step cannot overflow: ten times the limit plus 9 is still below the
    // 64-bit maximum.
    constexpr auto limit = std::numeric_limits<int64_t>::max() / 10 - 10;
    int64_t value = 0;
    for (; t.isDigit(); ++t)
        value = juce::jmin (limit, value * 10 + (*t - '0'));
    return negative ? -value : value;
}

std::optional<Refusal> setTimeSignature (Project& project, int32_t measure, const juce::String& numeratorText,
                                         const juce::String& denominatorText, bool create)
{
    const auto numerator = leadingInteger (numeratorText);
    const auto denominator = leadingInteger (denominatorText);
    if (numerator < 1)
        return Refusal { TRANS ("Invalid Time Signature"), TRANS ("The numerator should be a positive integer.") };
    if (denominator != 2 && denominator != 4 && denominator != 8 && denominator != 16)
        return Refusal { TRANS ("Invalid Time Signature"), TRANS ("The denominator should be 2, 4, 8, or 16.") };

    // Longer measures would carry positions past 64 bits; the time axis refuses them.
    MeasureMark mark;
    mark.position = measure;
    mark.numerator = (int32_t) juce::jmin<int64_t> (numerator, MeasureMark::maximumMeterValue);
    mark.denominator = (int32_t) denominator;
    auto& axis = project.getTimeAxis();
    project.newUndoRecord();
    // With create false nothing is added. A negative result from adding means no mark was
    // inserted, and the value goes to the edit instead.
    if (! create || axis.addMeasureMark (true, mark) < 0)
        axis.editMeasureMark (true, mark);
    return std::nullopt;
}

std::optional<Refusal> setTempo (Project& project, int64_t position, const juce::String& bpmText, bool create)
{
    const auto bpm = NumberText::toDouble (bpmText);
    // Written as a negation so that NaN is refused too; a test for bpm <= 0 would let it through.
    if (! (bpm > 0.0))
        return Refusal { TRANS ("Invalid Tempo"), TRANS ("Beats per minute should be a positive number.") };

    TempoMark mark;
    mark.position = position;
    // Out-of-range tempos are accepted and limited: 5 becomes 10 and 5000 becomes 1000.
    mark.bpm = juce::jlimit (10.0, 1000.0, bpm);
    auto& axis = project.getTimeAxis();
    project.newUndoRecord();
    if (! create || axis.addTempoMark (true, mark) < 0)
        axis.editTempoMark (true, mark);
    return std::nullopt;
}
} // namespace TimeAxisMarkEdits
