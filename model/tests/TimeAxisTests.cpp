/*
 * Checks the conversions between blicks, seconds and measures, and how the tempo and time
 * signature marks behind them are edited. Marks are given by position alone; the axis derives
 * positionSeconds and positionBlick from the marks before them, and many expected values test that
 * derivation. Pure conversions run on a bare TimeAxis with undo turned off, while the tests of
 * events and undo use an axis held by a document with an undo manager. Event logs are created
 * after the setup they should not hear.
 */
#include "model/TimeAxis.h"
#include "model/tests/TestDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using test_document::EventLog;
using TimeAxisDocument = test_document::Holder<TimeAxis>;
constexpr int64_t quarter = Blicks::perQuarter;

namespace
{
// positionSeconds is left as the mark's default, since the axis works it out.
TempoMark tempo (int64_t position, double bpm)
{
    TempoMark mark;
    mark.position = position;
    mark.bpm = bpm;
    return mark;
}

// The position of a measure mark is a measure number, not a blick; positionBlick is the derived
// counterpart.
MeasureMark signature (int32_t measure, int32_t numerator, int32_t denominator)
{
    MeasureMark mark;
    mark.position = measure;
    mark.numerator = numerator;
    mark.denominator = denominator;
    return mark;
}
} // namespace

TEST (TimeAxis, ConvertsAt120BpmWithoutMarks)
{
    const TimeAxis axis;
    // At 120 bpm a quarter lasts 60 / 120 = 0.5 s, and the same rate holds before zero.
    EXPECT_DOUBLE_EQ (axis.getSecondsFromBlick (quarter), 0.5);
    EXPECT_DOUBLE_EQ (axis.getSecondsFromBlick (-quarter), -0.5);
    EXPECT_EQ (axis.getBlickFromSeconds (0.5), quarter);
    EXPECT_EQ (axis.getTempoMarkAt (0), nullptr);
    // The two measure conversions are not inverses without marks: getMeasureAt answers 0 even five
    // whole notes in, while getBlickFromMeasure still counts measures of one whole note.
    EXPECT_EQ (axis.getMeasureAt (5 * Blicks::perWhole), 0);
    EXPECT_EQ (axis.getBlickFromMeasure (3), 3 * Blicks::perWhole);
}

TEST (TimeAxis, ConvertsThroughTempoMarksBothWays)
{
    struct Case
    {
        std::vector<TempoMark> marks;
        int64_t blick;
        double seconds;
    };
    // Each expected time is a sum over tempo stretches. In the first case two quarters at 120 bpm
    // take 1 s and one at 60 bpm takes another, giving 2.0. In the last, one quarter at 90 takes
    // 2/3 s, four at 180 take 4/3 s and one at 45 takes 4/3 s.
    const Case cases[] = {
        { { tempo (0, 120), tempo (2 * quarter, 60) }, 3 * quarter, 2.0 },
        { { tempo (0, 120), tempo (2 * quarter, 60) }, 2 * quarter, 1.0 },
        { { tempo (2 * quarter, 60) }, quarter, 0.5 }, // 120 bpm before the first mark
        { { tempo (2 * quarter, 60) }, 4 * quarter, 3.0 },
        { { tempo (0, 90), tempo (quarter, 180), tempo (5 * quarter, 45) }, 6 * quarter, 2.0 / 3.0 + 4.0 / 3.0 + 4.0 / 3.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blick);
        TimeAxis axis;
        for (const auto& m : c.marks)
            ASSERT_GE (axis.addTempoMark (false, m), 0);

        EXPECT_NEAR (axis.getSecondsFromBlick (c.blick), c.seconds, 1e-12);
        // The round trip may miss by one blick, because the seconds are rounded as a double and
        // the way back truncates.
        EXPECT_NEAR ((double) axis.getBlickFromSeconds (axis.getSecondsFromBlick (c.blick)), (double) c.blick, 1.0);
    }

    TimeAxis axis;
    axis.addTempoMark (false, tempo (0, 120));
    axis.addTempoMark (false, tempo (2 * quarter, 60));
    EXPECT_DOUBLE_EQ (axis.getTempoMarks()[1].positionSeconds, 1.0);
    EXPECT_EQ (axis.getBlickFromSeconds (2.0), 3 * quarter);
    EXPECT_DOUBLE_EQ (axis.getSecondsFromQuarters (3.0), 2.0);
    EXPECT_DOUBLE_EQ (axis.getQuartersFromSeconds (2.0), 3.0);
    // A mark already applies at its own position, and the last one holds for everything after it.
    EXPECT_EQ (axis.getTempoMarkAt (2 * quarter)->bpm, 60);
    EXPECT_EQ (axis.getTempoMarkAt (quarter)->bpm, 120);
    EXPECT_EQ (axis.getTempoMarkAt (100 * quarter)->bpm, 60);
}

TEST (TimeAxis, SecondsToBlicksTruncatesTowardZero)
{
    TimeAxis axis;
    // 1 blick at 120 bpm lasts 1 / 1411200000 s; a third of a blick more truncates away.
    const double oneAndAThird = (1.0 + 1.0 / 3.0) / 1411200000.0;
    EXPECT_EQ (axis.getBlickFromSeconds (oneAndAThird), 1);
    // Rounding down would give -2 here; truncation gives -1, symmetric with the positive case.
    EXPECT_EQ (axis.getBlickFromSeconds (-oneAndAThird), -1);
    // Infinity saturates and NaN maps to zero, as converting either straight to an integer is
    // undefined in C++.
    EXPECT_EQ (axis.getBlickFromSeconds (std::numeric_limits<double>::infinity()), std::numeric_limits<int64_t>::max());
    EXPECT_EQ (axis.getBlickFromSeconds (std::nan ("")), 0);

    // Past a mark of 60 bpm a blick lasts 1 / 705600000 s: 0.7 of one past the mark is the mark.
    axis.addTempoMark (false, tempo (quarter, 60));
    EXPECT_EQ (axis.getBlickFromSeconds (0.5 + 0.7 / 705600000.0), quarter);
    // Far past a mark the result saturates instead of overflowing the mark's position.
    EXPECT_EQ (axis.getBlickFromSeconds (1e300), std::numeric_limits<int64_t>::max());
}

TEST (TimeAxis, SpansCollapseWhenReversed)
{
    const TimeAxis axis;
    // A span whose end lies before its start keeps the start and gets zero length: two quarters
    // are 1.0 s, so both ends become 1.0.
    EXPECT_EQ (axis.getSecondsSpan (2 * quarter, quarter), std::make_pair (1.0, 1.0));
    EXPECT_EQ (axis.getBlickSpan (1.0, 0.5), std::make_pair (2 * quarter, 2 * quarter));
    EXPECT_EQ (axis.getBlickSpan (0.5, 1.0), std::make_pair (quarter, 2 * quarter));
}

TEST (TimeAxis, MeasuresFollowTheTimeSignatures)
{
    TimeAxis axis;
    axis.addMeasureMark (false, signature (0, 4, 4));
    axis.addMeasureMark (false, signature (2, 3, 4));

    // Two 4/4 measures of four quarters put the second mark at quarter 8. From there measures last
    // three quarters, so measure 2 covers quarters 8 to 11 and measure 3 starts exactly at 11.
    EXPECT_EQ (axis.getMeasureMarks()[1].positionBlick, 8 * quarter);
    EXPECT_EQ (axis.getMeasureAt (11 * quarter), 3);
    EXPECT_EQ (axis.getMeasureAt (11 * quarter - 1), 2);
    EXPECT_EQ (axis.getBlickFromMeasure (3), 11 * quarter);
    // getMeasureMarkAt returns the mark in force at a measure, whereas findMeasureMark wants a
    // mark at exactly that measure.
    EXPECT_EQ (axis.getMeasureMarkAt (5)->numerator, 3);
    EXPECT_EQ (axis.findMeasureMark (1), nullptr);

    axis.addMeasureMark (false, signature (5, 6, 8));
    axis.addMeasureMark (false, signature (7, 2, 2));
    // Three 3/4 measures lead from quarter 8 to 17, and two 6/8 measures of three quarters each
    // lead on to 23. The 2/2 measures after that last four quarters, so measure 8 starts at 27.
    EXPECT_EQ (axis.getMeasureMarks()[2].positionBlick, 17 * quarter);
    EXPECT_EQ (axis.getMeasureMarks()[3].positionBlick, 23 * quarter);
    EXPECT_EQ (axis.getMeasureAt (20 * quarter), 6);
    EXPECT_EQ (axis.getMeasureAt (23 * quarter), 7);
    EXPECT_EQ (axis.getMeasureAt (27 * quarter), 8);
    EXPECT_EQ (axis.getBlickFromMeasure (6), 20 * quarter);
    EXPECT_EQ (axis.getMeasureMarkAt (6)->position, 5);
    EXPECT_EQ (axis.getMeasureMarkAt (100)->position, 7);

    TimeAxis late;
    late.addMeasureMark (false, signature (2, 6, 8));
    EXPECT_EQ (late.getMeasureAt (quarter), 0);
    // Before the first mark there is nothing in force, so the first mark itself is returned.
    EXPECT_EQ (late.getMeasureMarkAt (0)->position, 2);
    // The mark sits at quarter 8, after two measures of default length, but counting back from it
    // uses its own three-quarter measures, which puts measure 1 at quarter 5.
    EXPECT_EQ (late.getBlickFromMeasure (1), 8 * quarter - 3 * quarter); // extrapolated with 6/8
}

TEST (TimeAxis, RefusesMarksThatCannotConvertTime)
{
    TimeAxis axis;
    // A zero, negative or non-finite tempo gives no usable length for a quarter, so adding,
    // loading and resetting all have to refuse it.
    for (const double bpm : { 0.0, -60.0, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (bpm);
        EXPECT_EQ (axis.addTempoMark (false, tempo (0, bpm)), -1);
        EXPECT_FALSE (axis.loadTempoMark (tempo (0, bpm)));
        EXPECT_FALSE (axis.resetTempo (false, bpm));
    }
    for (const auto& [numerator, denominator] : { std::pair { 0, 4 }, { 4, 0 }, { -3, 4 }, { 3, -8 }, { 1025, 4 }, { 4, 1025 } })
    {
        // The label folds both numbers into one for the failure message, for example 1025/4 into
        // 102504.
        SCOPED_TRACE (numerator * 100 + denominator);
        EXPECT_EQ (axis.addMeasureMark (false, signature (1, numerator, denominator)), -1);
        EXPECT_FALSE (axis.loadMeasureMark (signature (1, numerator, denominator)));
        EXPECT_FALSE (axis.resetTimeSignature (numerator, denominator, false));
    }
    // Measures this far out would overflow the blick positions of later marks.
    for (const int32_t measure : { MeasureMark::maximumMeasure + 1, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min() })
    {
        SCOPED_TRACE (measure);
        EXPECT_EQ (axis.addMeasureMark (false, signature (measure, 4, 4)), -1);
        EXPECT_FALSE (axis.loadMeasureMark (signature (measure, 4, 4)));
    }
    // None of the refused calls may leave a partial change behind, including the resets.
    EXPECT_TRUE (axis.getTempoMarks().empty());
    EXPECT_TRUE (axis.getMeasureMarks().empty());

    ASSERT_EQ (axis.addTempoMark (false, tempo (0, 100)), 0);
    ASSERT_EQ (axis.addMeasureMark (false, signature (0, 3, 4)), 0);
    // Here a mark does exist at the position, so the edits fail because of their values and not
    // for want of a target.
    EXPECT_FALSE (axis.editTempoMark (false, tempo (0, 0)));
    EXPECT_FALSE (axis.editMeasureMark (false, signature (0, 3, 0)));
    EXPECT_EQ (axis.getTempoMarks()[0].bpm, 100);
    EXPECT_EQ (axis.getMeasureMarks()[0].denominator, 4);
    EXPECT_TRUE (std::isfinite (axis.getSecondsFromBlick (quarter)));
}

TEST (TimeAxis, OccupiedAndMissingPositionsChangeNothing)
{
    TimeAxisDocument document;
    auto& axis = document.child;
    axis.addTempoMark (true, tempo (0, 120));
    EventLog<TimeAxis::EventTempoUpdate> log;

    EXPECT_EQ (axis.addTempoMark (true, tempo (0, 90)), -1);
    EXPECT_FALSE (axis.editTempoMark (true, tempo (5, 90)));
    EXPECT_FALSE (axis.removeTempoMark (5, true));
    EXPECT_EQ (axis.getTempoMarks()[0].bpm, 120);
    EXPECT_TRUE (log.records.empty());
    // The one action is the successful addition from the setup; the three refused calls recorded
    // nothing.
    EXPECT_EQ (document.undoManager.getNumActionsInCurrentTransaction(), 1);
}

TEST (TimeAxis, EditsPostEventsAndUndoThroughTheAxis)
{
    TimeAxisDocument document;
    auto& axis = document.child;
    EventLog<TimeAxis::EventTempoUpdate, std::pair<int, int>> log ([] (const auto& e) { return std::make_pair (e.changeKind, e.newIndex); });

    axis.addTempoMark (true, tempo (0, 120));
    // Separate transactions let each undo below take back a single step.
    document.undoManager.beginNewTransaction();
    ASSERT_EQ (axis.addTempoMark (true, tempo (4 * quarter, 60)), 1);
    document.undoManager.beginNewTransaction();
    ASSERT_TRUE (axis.editTempoMark (true, tempo (0, 240)));
    // Four quarters at 240 bpm take 1 s, so editing the first mark has moved the second one in
    // time. Undoing the edit has to move it back to 2 s.
    EXPECT_DOUBLE_EQ (axis.getTempoMarks()[1].positionSeconds, 1.0);

    ASSERT_TRUE (document.undoManager.undo()); // the edit
    EXPECT_EQ (axis.getTempoMarks()[0].bpm, 120);
    EXPECT_DOUBLE_EQ (axis.getTempoMarks()[1].positionSeconds, 2.0);
    ASSERT_TRUE (document.undoManager.undo()); // the addition
    ASSERT_EQ (axis.getTempoMarks().size(), 1u);
    ASSERT_TRUE (document.undoManager.redo());
    ASSERT_EQ (axis.getTempoMarks().size(), 2u);

    // In order: two additions (kind 0), the edit (kind 1), its undo as another edit, the undone
    // addition as a removal (kind 2) at index 1, and the redone addition. The shifted time of the
    // second mark posts no event of its own.
    EXPECT_EQ (log.records, (std::vector<std::pair<int, int>> { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 0 }, { 2, 1 }, { 0, 1 } }));
}

TEST (TimeAxis, ResetRecordsEveryRemovalAndUndoesAsOneStep)
{
    TimeAxisDocument document;
    auto& axis = document.child;
    axis.addMeasureMark (false, signature (0, 4, 4));
    axis.addMeasureMark (false, signature (3, 7, 8));

    ASSERT_TRUE (axis.resetTimeSignature (6, 8, true));
    ASSERT_EQ (axis.getMeasureMarks().size(), 1u);
    EXPECT_EQ (axis.getMeasureMarks()[0].numerator, 6);
    // Two removals and one addition share a transaction, so a single undo restores both old marks.
    EXPECT_EQ (document.undoManager.getNumActionsInCurrentTransaction(), 3);

    ASSERT_TRUE (document.undoManager.undo());
    ASSERT_EQ (axis.getMeasureMarks().size(), 2u);
    EXPECT_EQ (axis.getMeasureMarks()[1].numerator, 7);
    EXPECT_EQ (axis.getMeasureMarks()[1].positionBlick, 3 * Blicks::perWhole);
}

TEST (TimeAxis, AssignmentCopiesMarksWithoutEvents)
{
    TimeAxisDocument document;
    auto& axis = document.child;
    EventLog<TimeAxis::EventTempoUpdate> log;

    TimeAxis source;
    source.loadTempoMark (tempo (2 * quarter, 60));
    // The earlier mark is loaded last, so the order checked below shows that the list is sorted by
    // position.
    source.loadTempoMark (tempo (0, 120));
    source.loadMeasureMark (signature (1, 3, 4));
    source.updateTempoTimes();
    source.updateMeasurePositions();

    axis = source;
    EXPECT_TRUE (log.records.empty());
    ASSERT_EQ (axis.getTempoMarks().size(), 2u);
    EXPECT_EQ (axis.getTempoMarks()[0].position, 0);
    EXPECT_DOUBLE_EQ (axis.getTempoMarks()[1].positionSeconds, 1.0);
    // Measure 0 has no mark and counts as one whole note, which places the mark of measure 1
    // there.
    EXPECT_EQ (axis.getMeasureMarks()[0].positionBlick, Blicks::perWhole);
    // The assignment takes over the marks but leaves the axis attached to its own document.
    EXPECT_EQ (axis.getParent(), &document);

    axis.removeTempoMark (0, false);
    // Marks are removed by position, not by list index. With both gone the conversion falls back
    // to 120 bpm.
    axis.removeTempoMark (2 * quarter, false);
    EXPECT_DOUBLE_EQ (axis.getSecondsFromBlick (quarter), 0.5);
}
