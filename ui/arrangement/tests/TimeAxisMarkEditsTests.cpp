/*
 * Runs the edits for time signature and tempo marks on a bare project, without a window: typed
 * text goes in, and either a refusal or a changed time axis comes out. Each case is checked on the
 * marks and on the undo history.
 */
#include "ui/arrangement/TimeAxisMarkEdits.h"
#include "ui/arrangement/tests/ArrangementTestSupport.h"

using arrangement_test::quarter;

namespace
{
// A number is read from the front of the text, so "6 beats" gives 6. One too long for an integer
// gives the maximum instead of wrapping round to some other value.
TEST (TimeAxisMarkEditsTest, TypedValuesAreReadCappedOrRefusedAndAppliedInOneUndoStep)
{
    struct Case
    {
        const char* numerator;
        const char* denominator;
        bool create;
        int32_t measure;
        const char* refusal; // empty: accepted
        // What holds at the measure after the call. For a refused case that is the project's own
        // 4/4 mark, the only one there.
        int expectedNumerator, expectedDenominator, expectedMarks;
    };
    const Case cases[] = {
        { "3", "4", true, 2, "", 3, 4, 2 },
        { "6 beats", "8", true, 3, "", 6, 8, 2 },
        { "99999999999999999999", "16", true, 2, "", MeasureMark::maximumMeterValue, 16, 2 }, // capped, not overflowing
        { "5", "8", true, 0, "", 5, 8, 1 }, // a mark stands there already: it is edited
        { "0", "4", true, 2, "The numerator should be a positive integer.", 4, 4, 1 },
        { "-3", "4", true, 2, "The numerator should be a positive integer.", 4, 4, 1 },
        { "abc", "4", true, 2, "The numerator should be a positive integer.", 4, 4, 1 },
        { "4", "1", true, 2, "The denominator should be 2, 4, 8, or 16.", 4, 4, 1 },
        { "4", "3", true, 2, "The denominator should be 2, 4, 8, or 16.", 4, 4, 1 },
        { "4", "6", true, 2, "The denominator should be 2, 4, 8, or 16.", 4, 4, 1 },
        { "4", "32", true, 2, "The denominator should be 2, 4, 8, or 16.", 4, 4, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.numerator) + "/" + c.denominator + " at " + juce::String (c.measure));
        Project project;
        juce::UndoManager undo;
        project.setUndoManager (&undo);
        const auto refusal = TimeAxisMarkEdits::setTimeSignature (project, c.measure, c.numerator, c.denominator, c.create);
        EXPECT_EQ (refusal ? refusal->message : juce::String(), juce::String (c.refusal));
        const auto& axis = project.getTimeAxis();
        EXPECT_EQ ((int) axis.getMeasureMarks().size(), c.expectedMarks);
        // For a refused case at measure 2 this finds the mark at measure 0, which is still in
        // force there.
        const auto* mark = axis.getMeasureMarkAt (c.measure);
        ASSERT_NE (mark, nullptr);
        EXPECT_EQ (mark->numerator, c.expectedNumerator);
        EXPECT_EQ (mark->denominator, c.expectedDenominator);
        if (! refusal)
        {
            // Works for a new mark and for an edited one: either way a single mark with 4 beats is
            // left, and no second step.
            EXPECT_TRUE (undo.undo());
            EXPECT_EQ (axis.getMeasureMarks().size(), 1u);
            EXPECT_EQ (axis.getMeasureMarkAt (c.measure)->numerator, 4);
            EXPECT_FALSE (undo.canUndo());
        }
    }
}

// The tempo 0 is refused and not raised to the lower limit of 10, while 5 is raised. The case at
// position 0 meets the mark that the project starts with, so the count stays at one.
TEST (TimeAxisMarkEditsTest, TempoIsClampedOrRefusedAndAnExistingMarkIsEdited)
{
    struct Case
    {
        const char* text;
        int64_t position;
        bool refused;
        double expectedBpm;
        size_t expectedMarks;
    };
    const Case cases[] = {
        { "90", 4 * quarter, false, 90.0, 2 },      { "5", 4 * quarter, false, 10.0, 2 },
        { "2000", 4 * quarter, false, 1000.0, 2 }, { "0", 4 * quarter, true, 120.0, 1 },
        { "fast", 4 * quarter, true, 120.0, 1 },   { "140", 0, false, 140.0, 1 }, // the first mark, edited
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        Project project;
        juce::UndoManager undo;
        project.setUndoManager (&undo);
        const auto refusal = TimeAxisMarkEdits::setTempo (project, c.position, c.text, true);
        EXPECT_EQ (refusal.has_value(), c.refused);
        const auto& axis = project.getTimeAxis();
        EXPECT_EQ (axis.getTempoMarks().size(), c.expectedMarks);
        // After a refusal, position 4 * quarter still lies under the first mark, hence 120.
        EXPECT_DOUBLE_EQ (axis.getTempoMarkAt (c.position)->bpm, c.expectedBpm);
        EXPECT_EQ (undo.canUndo(), ! c.refused);
    }
}
} // namespace
