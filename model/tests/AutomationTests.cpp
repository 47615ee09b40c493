/*
 * Checks automation curves: first how they evaluate and describe themselves, then how edits change
 * points, report ranges and undo. Evaluation tests use bare curves from curveWith, while tests
 * that undo take the curve inside an AutomationDocument, whose undo manager receives the filed
 * actions. A data log records the posted ranges; it is created after the setup edits so that those
 * do not appear in it.
 */
#include "model/Automation.h"
#include "model/AutomationActions.h"
#include "model/TimeAxis.h"
#include "model/VoiceInfo.h"
#include "model/tests/TestDocument.h"

#include <gtest/gtest.h>

#include <functional>

using test_document::EventLog;
using AutomationDocument = test_document::Holder<Automation>;
using Range = Automation::BlickRange;

namespace
{
// Of the kinds used here only 8, the vocal modes, is given a name, which tells one mode from
// another.
ParameterType kind (int index, juce::String name = {})
{
    return { index, std::move (name) };
}

// Nothing is filed for undo, so the curve needs no document around it. The stored method
// influences which range an edit reports, whereas getValueAt takes its method as an argument.
Automation curveWith (int index, Automation::PointList points, int method = Automation::cubic)
{
    Automation curve (kind (index));
    curve.addPoints (points, false);
    curve.setInterpolationMethod (method, false);
    return curve;
}

struct RangeRecord
{
    // False for the events posted while a lifted point is being moved.
    bool hasRange;
    // The first spans the positions that were edited, the second the wider stretch in which the
    // evaluated curve may differ.
    Range points, affected;
};

using DataLog = EventLog<Automation::EventDataModified, RangeRecord>;

DataLog makeDataLog()
{
    return DataLog ([] (const Automation::EventDataModified& e) { return RangeRecord { e.hasRange, e.pointRange, e.affectedRange }; });
}
} // namespace

TEST (Automation, EmptyCurvesEvaluateToTheKindsDefault)
{
    for (int index = 0; index <= 9; ++index)
    {
        SCOPED_TRACE (index);
        const Automation curve (kind (index));
        // With no points there is nothing to interpolate, so the method and a time before zero
        // make no difference.
        const float expected = (index == 1 || index == 5) ? 1.0f : 0.0f;
        EXPECT_EQ (curve.getValueAt (0, Automation::cubic), expected);
        EXPECT_EQ (curve.getValueAt (-Blicks::perQuarter, Automation::linear), expected);
    }
    // An index outside the known kinds is described as pitch delta.
    EXPECT_EQ (Automation (kind (42)).getTypeInfo().typeName, "pitchDelta");
}

TEST (Automation, InterpolatesLinearlyByCosineAndByDampedCubic)
{
    // A lone point sets the value of the whole curve, before it as well as after it.
    const auto single = curveWith (2, { { 100, -3.0f } });
    EXPECT_EQ (single.getValueAt (-1000, Automation::cubic), -3.0f);
    EXPECT_EQ (single.getValueAt (1000, Automation::cubic), -3.0f);

    // With flat end tangents the cubic would give 1.5625 at a quarter of the way; 2.5 shows that
    // the end tangents follow the slope.
    const auto two = curveWith (0, { { 0, 0.0f }, { 1000, 10.0f } });
    EXPECT_FLOAT_EQ (two.getValueAt (250, Automation::cubic), 2.5f); // a straight line

    const auto shortSegments = Blicks::perQuarter / 8; // shorter than a sixteenth: full tangents
    const auto longSegments = 5 * Blicks::perQuarter;  // longer than 4.25 quarters: flat tangents
    // 1.25 quarters: the tangents damped to 1/11, the first one 10/11 from its full 10.
    const auto middleSegments = Blicks::perQuarter * 5 / 4;
    struct Case
    {
        int64_t segment;
        int method;
        float expected;
    };
    // Halfway through a cubic segment the value is the mean of the ends plus an eighth of the
    // first tangent minus the second. The peak's tangent is 0, since its neighbours are both 0. A
    // full first tangent of 10 gives 5 + 10 / 8 = 6.25, the damped one of 10/11 gives about 5.114,
    // and a flat one gives 5.
    const Case cases[] = {
        { shortSegments, Automation::linear, 5.0f },
        { shortSegments, Automation::cosine, 5.0f },
        { shortSegments, Automation::cubic, 6.25f },
        { middleSegments, Automation::cubic, 5.0f + 0.125f * 10.0f / 11.0f },
        { longSegments, Automation::cubic, 5.0f },
        { longSegments, 7, 5.0f }, // unknown methods read linearly
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.method) + " over " + juce::String (c.segment));
        const auto curve = curveWith (0, { { 0, 0.0f }, { c.segment, 10.0f }, { 2 * c.segment, 0.0f } }, c.method);
        EXPECT_NEAR (curve.getValueAt (c.segment / 2, c.method), c.expected, 1e-3);
        // Each method has to pass through the points themselves, so this comparison is exact.
        for (const auto at : { int64_t { 0 }, c.segment, 2 * c.segment })
            EXPECT_EQ (curve.getValueAt (at, c.method), curve.getPoints().at (at));
    }

    // Halfway, cosine and linear agree, so only a point off the middle tells them apart. A quarter
    // of the way, cosine gives 10 * (1 - cos(45°)) / 2 = 1.4645, where linear would give 2.5.
    const auto cosine = curveWith (0, { { 0, 0.0f }, { 400, 10.0f } }, Automation::cosine);
    EXPECT_NEAR (cosine.getValueAt (100, Automation::cosine), 1.4645f, 1e-4);
}

TEST (Automation, DescribesItsKindAndNamesItsMethods)
{
    const Automation mode (kind (8, "Soft"));
    const auto info = mode.getTypeInfo();
    EXPECT_EQ (info.displayName, "Soft");
    EXPECT_EQ (info.typeName, "vocalMode_Soft");
    EXPECT_EQ (info.minimum, -150.0f);
    EXPECT_EQ (info.maximum, 150.0f);

    // The two lookups fail differently: an unknown number gives an empty name, while an unknown
    // name gives method 0. Names are case-sensitive, so "Cubic" is unknown.
    EXPECT_EQ (Automation::interpolationName (1), "cosine");
    EXPECT_EQ (Automation::interpolationName (5), "");
    EXPECT_EQ (Automation::interpolationFromName ("cubic"), 2);
    EXPECT_EQ (Automation::interpolationFromName ("Cubic"), 0);
}

TEST (Automation, EffectiveValuesAddTheVoiceOffsets)
{
    VoiceInfo voice;
    const auto loudness = curveWith (2, { { 0, -6.0f } });
    // The loudness offset is still NaN here, and an unset offset has to add nothing rather than
    // turn the result into NaN.
    EXPECT_EQ (loudness.getEffectiveValueAt (voice, 0), -6.0f);
    voice.paramLoudness = 3.0f;
    voice.vocalModeParams["Soft"] = 20.0f;
    // -6 + 3 = -3, and fromEffectiveValue takes the same offset off again.
    EXPECT_EQ (loudness.getEffectiveValueAt (voice, 0), -3.0f);
    EXPECT_EQ (loudness.fromEffectiveValue (voice, -3.0f), -6.0f);
    // Mode offsets are found by name: "Soft" gets 1 + 20 = 21, while "Hard" has no entry and stays
    // at 1.
    EXPECT_EQ (Automation (kind (8, "Soft")).toEffectiveValue (voice, 1.0f), 21.0f);
    EXPECT_EQ (Automation (kind (8, "Hard")).toEffectiveValue (voice, 1.0f), 1.0f);
    EXPECT_EQ (Automation (kind (1)).toEffectiveValue (voice, 1.0f), 1.0f);
}

TEST (Automation, RangeQueriesIncludeBothBoundsAndPendingPoints)
{
    auto curve = curveWith (0, { { 10, 1.0f }, { 20, 2.0f }, { 30, 3.0f }, { 40, 4.0f } });
    EXPECT_EQ (curve.getPointsInRange (20, 30, false).size(), 2u);

    // Lifted points leave the stored curve until the edit finishes, so a query sees them only when
    // its flag asks for pending points.
    curve.beginEdit ({ 10, 20, 30, 40 }); // every point under edit
    EXPECT_TRUE (curve.getPointsInRange (0, 100, false).empty());
    EXPECT_EQ (curve.getAllPoints (true).size(), 4u);
    curve.finishEdit (false);
    EXPECT_EQ (curve.getAllPoints (false).size(), 4u);
}

TEST (Automation, InterpolationChangesPostAndUndo)
{
    AutomationDocument document (kind (3));
    auto& curve = document.child;
    auto data = makeDataLog();
    EventLog<Automation::EventInterpolationMethodChanged> methods;

    // A new curve is already cubic, so this changes nothing and posts nothing.
    curve.setInterpolationMethod (Automation::cubic, true);
    EXPECT_TRUE (methods.records.empty());
    curve.setInterpolationMethod (Automation::linear, true);
    EXPECT_EQ (methods.records.size(), 1u);
    EXPECT_TRUE (data.records.empty()); // no points, no data event

    curve.addPoints ({ { 100, 1.0f }, { 300, 1.5f } }, false);
    curve.setInterpolationMethod (Automation::cosine, true);
    // One record comes from adding the points and one from the method change.
    ASSERT_EQ (data.records.size(), 2u);
    // The range starts at 0 although the first point is at 100, and ends at the last point,
    // because the curve holds that value beyond it under any method.
    EXPECT_EQ (data.records[1].affected, (Range { 0, 300 }));

    // Both method changes fell into one transaction, so a single undo goes past linear back to
    // cubic.
    ASSERT_TRUE (document.undoManager.undo());
    EXPECT_EQ (curve.getInterpolationMethod(), Automation::cubic);
}

//==============================================================================
TEST (AutomationEditing, AddingClampsReplacesAndReportsTheAffectedRange)
{
    AutomationDocument document (kind (2));
    auto& curve = document.child;
    curve.setInterpolationMethod (Automation::linear, false);
    auto data = makeDataLog();

    // The return value counts new points. Kind 2 runs from -48 to 24, so 100 and -100 are stored
    // as those bounds.
    EXPECT_EQ (curve.addPoints ({ { 1000, 100.0f }, { 2000, 0.0f }, { 3000, -100.0f } }, true), 3);
    EXPECT_EQ (curve.getPoints().at (1000), 24.0f);
    EXPECT_EQ (curve.getPoints().at (3000), -48.0f);
    // The curve was empty before, so its value may have changed everywhere.
    EXPECT_EQ (data.records.back().affected, (Range { 0, Automation::endOfTime }));

    EXPECT_FALSE (curve.addPoint (2000, 0.0f, true)); // same value: nothing at all
    EXPECT_EQ (data.records.size(), 1u);

    // Separate transactions let the two undo calls below take back the last two edits one by one
    // and leave the first in place.
    document.undoManager.beginNewTransaction();
    EXPECT_FALSE (curve.addPoint (2000, 5.0f, true)); // a changed value is not a new point
    EXPECT_EQ (data.records.back().points, (Range { 2000, 2000 }));
    // Under linear interpolation a changed point reaches only as far as its neighbours, 1000 and
    // 3000.
    EXPECT_EQ (data.records.back().affected, (Range { 1000, 3000 }));

    // A new last point: the curve holds its value beyond it, so the change reaches the end of time.
    document.undoManager.beginNewTransaction();
    EXPECT_TRUE (curve.addPoint (4000, 1.0f, true));
    EXPECT_EQ (data.records.back().affected, (Range { 3000, Automation::endOfTime }));

    ASSERT_TRUE (document.undoManager.undo());
    ASSERT_TRUE (document.undoManager.undo());
    EXPECT_EQ (curve.getPoints(), (Automation::PointMap { { 1000, 24.0f }, { 2000, 0.0f }, { 3000, -48.0f } }));

    Automation mode (kind (8, "Soft"));
    mode.addPoint (0, -200.0f, false);
    EXPECT_EQ (mode.getPoints().at (0), -150.0f);
}

// A cubic tangent depends on the points on both sides of its own, so an edit also bends the
// segment beyond the nearest neighbour.
TEST (AutomationEditing, CubicChangesReachTwoPointsEachSide)
{
    auto curve = curveWith (0, { { 0, 0.0f }, { 10, 0.0f }, { 20, 0.0f }, { 30, 0.0f }, { 40, 0.0f }, { 50, 0.0f } });
    AutomationDocument document (kind (0));
    document.child = curve;
    auto data = makeDataLog();

    document.child.addPoint (25, 1.0f, false);
    // The two points below 25 are 20 and 10, the two above are 30 and 40.
    EXPECT_EQ (data.records.back().affected, (Range { 10, 40 }));
    document.child.addPoint (5, 1.0f, false);
    // Only one point lies below 5, so the range stops at 0; above it come 10 and 20.
    EXPECT_EQ (data.records.back().affected, (Range { 0, 20 }));
    document.child.removePoint (40, false);
    // The earlier insertions count too: below 40 now lie 30 and 25. Above it only 50 is left, and
    // the value held after it does not change.
    EXPECT_EQ (data.records.back().affected, (Range { 25, 50 }));
}

TEST (AutomationEditing, RemovalsReportTheirRangesAndUndo)
{
    AutomationDocument document (kind (0));
    auto& curve = document.child;
    curve.setInterpolationMethod (Automation::linear, false);
    curve.addPoints ({ { 0, 1.0f }, { 100, 2.0f }, { 200, 3.0f }, { 300, 4.0f } }, false);
    auto data = makeDataLog();

    // Positions without a point are skipped, and when none match, no event is posted.
    EXPECT_EQ (curve.removePoints ({ 50, 150 }, true), 0);
    EXPECT_TRUE (data.records.empty());

    // Only the point at 200 could match, and the end of the range is exclusive, unlike in
    // getPointsInRange.
    EXPECT_FALSE (curve.removePointsInRange (101, 200, true)); // the point on `to` stays
    EXPECT_TRUE (curve.removePointsInRange (100, 200, true));
    EXPECT_EQ (data.records.back().affected, (Range { 0, 200 }));

    document.undoManager.beginNewTransaction();
    EXPECT_TRUE (curve.removePoint (300, true)); // the last point: everything after it changes
    EXPECT_EQ (data.records.back().affected, (Range { 200, Automation::endOfTime }));

    document.undoManager.beginNewTransaction();
    curve.removeAll (true);
    EXPECT_TRUE (curve.getPoints().empty());
    // The earlier removals left only the points at 0 and 200.
    EXPECT_EQ (data.records.back().points, (Range { 0, 200 }));
    EXPECT_EQ (data.records.back().affected, (Range { 0, Automation::endOfTime }));

    const auto eventsSoFar = data.records.size();
    curve.removeAll (true);
    EXPECT_EQ (data.records.size(), eventsSoFar);

    // Three undos suffice for the three transactions that removed something; clearing an empty
    // curve files nothing.
    ASSERT_TRUE (document.undoManager.undo());
    ASSERT_TRUE (document.undoManager.undo());
    ASSERT_TRUE (document.undoManager.undo());
    EXPECT_EQ (curve.getPoints().size(), 4u);
}

TEST (AutomationEditing, LiftMoveAndCommit)
{
    AutomationDocument document (kind (3));
    auto& curve = document.child;
    curve.setInterpolationMethod (Automation::linear, false);
    const Automation::PointMap original { { 0, 0.0f }, { 100, 1.0f }, { 200, 0.5f }, { 300, 0.0f } };
    curve.addPoints ({ original.begin(), original.end() }, false);
    auto data = makeDataLog();

    // There is no point at 999, so that position is ignored. Lifting alone posts nothing.
    curve.beginEdit ({ 100, 200, 999 });
    EXPECT_TRUE (data.records.empty());
    EXPECT_EQ (curve.getValueAt (100, Automation::linear), 1.0f); // the preview still shows them
    curve.finishEdit (true);
    EXPECT_EQ (curve.getPoints(), original);
    // Putting the points back unmoved still posts one event, and its range covers only the two
    // positions that were really lifted.
    ASSERT_EQ (data.records.size(), 1u);
    EXPECT_EQ (data.records[0].points, (Range { 100, 200 }));

    curve.beginEdit ({ 100 });
    // The lifted value 1 plus 5 would be 6, but kind 3 ends at 2.
    curve.updatePendingEdit (10, 5.0f); // clamped to the range's maximum
    EXPECT_FALSE (data.records.back().hasRange);
    EXPECT_EQ (curve.getValueAt (110, Automation::linear), 2.0f);
    // Had the clamped value been kept as the new base, this step would read 2 instead of 1.
    curve.updatePendingEdit (0, 0.0f); // offsets count from the lift, not from the last step
    EXPECT_EQ (curve.getValueAt (100, Automation::linear), 1.0f);
    // Finishing now moves the point from 100 to 120 and its value from 1 to 0.75.
    curve.updatePendingEdit (20, -0.25f);
    curve.finishEdit (true);
    EXPECT_EQ (curve.getPoints(), (Automation::PointMap { { 0, 0.0f }, { 120, 0.75f }, { 200, 0.5f }, { 300, 0.0f } }));
    // Covers the place the point left as well as the place it reached.
    EXPECT_EQ (data.records.back().points, (Range { 100, 120 }));
    EXPECT_EQ (data.records.back().affected, (Range { 0, 300 }));

    curve.beginEdit ({ 300 });
    curve.updatePendingEdit (-50, 0.0f);
    curve.finishEdit (true);
    // The moved point is the last one, so the change runs from its lower neighbour to the end of
    // time.
    EXPECT_EQ (data.records.back().affected, (Range { 200, Automation::endOfTime }));

    ASSERT_TRUE (document.undoManager.undo()); // all three edits form one transaction
    EXPECT_EQ (curve.getPoints(), original);
    ASSERT_TRUE (document.undoManager.redo());
    EXPECT_EQ (curve.getPoints(), (Automation::PointMap { { 0, 0.0f }, { 120, 0.75f }, { 200, 0.5f }, { 250, 0.0f } }));
}

TEST (AutomationEditing, AMovedPointLandingOnAnotherReplacesItAndUndoes)
{
    AutomationDocument document (kind (0));
    auto& curve = document.child;
    curve.addPoints ({ { 0, 1.0f }, { 100, 2.0f }, { 200, 3.0f } }, false);

    curve.beginEdit ({ 100 });
    // Moves the point from 100 onto the one at 200. The moved value 2 wins over the 3 stored
    // there.
    curve.updatePendingEdit (100, 0.0f);
    curve.finishEdit (true);
    EXPECT_EQ (curve.getPoints(), (Automation::PointMap { { 0, 1.0f }, { 200, 2.0f } }));

    // Undo has to bring back the overwritten point as well as the moved one, so the action must
    // remember both.
    ASSERT_TRUE (document.undoManager.undo());
    EXPECT_EQ (curve.getPoints(), (Automation::PointMap { { 0, 1.0f }, { 100, 2.0f }, { 200, 3.0f } }));
    ASSERT_TRUE (document.undoManager.redo());
    EXPECT_EQ (curve.getPoints(), (Automation::PointMap { { 0, 1.0f }, { 200, 2.0f } }));
}

TEST (AutomationEditing, ConsecutiveChangesMergeIntoOneStep)
{
    AutomationDocument document (kind (0));
    auto& curve = document.child;
    // Not filed for undo, so this is the state the undo below returns to.
    curve.addPoint (0, 1.0f, false);

    curve.addPoint (100, 2.0f, true);
    curve.addPoint (0, 5.0f, true);
    curve.removePoint (100, true);
    // Adding and then removing the point at 100 cancel out in the merged action. What remains is
    // the change at 0 from 1 to 5, which redo applies without the point at 100 reappearing.
    EXPECT_EQ (document.undoManager.getNumActionsInCurrentTransaction(), 1);

    ASSERT_TRUE (document.undoManager.undo());
    EXPECT_EQ (curve.getPoints(), (Automation::PointMap { { 0, 1.0f } }));
    ASSERT_TRUE (document.undoManager.redo());
    EXPECT_EQ (curve.getPoints(), (Automation::PointMap { { 0, 5.0f } }));
}

TEST (AutomationEditing, ThinningKeepsTheEndsOfItsRange)
{
    // Twenty-one points of equal value, so that all but the two ends are superfluous.
    Automation::PointList line;
    for (int i = 0; i <= 20; ++i)
        line.emplace_back (i * Blicks::perQuarter / 100, 0.0f);
    auto flat = curveWith (2, line);

    // The end of the range is exclusive, so the second point does not count.
    EXPECT_FALSE (flat.simplify (0, Blicks::perQuarter / 100, false, 0.02, 0.05)); // one point in range
    // A start and end of 0 stand for the whole curve.
    EXPECT_TRUE (flat.simplify (0, 0, false, 0.02, 0.05));
    EXPECT_EQ (flat.getPoints(), (Automation::PointMap { { 0, 0.0f }, { line.back().first, 0.0f } }));

    // The point at 10 lies on the chord from 0 to 20, and the point at 30 on the chord from 20 to
    // 40. The one at 20 is 15 away from the chord between the ends, which passes it at -5, so a
    // tolerance of 0 keeps it and one of 50 drops it.
    auto zigzag = curveWith (0, { { 0, 0.0f }, { 10, 5.0f }, { 20, 10.0f }, { 30, 0.0f }, { 40, -10.0f } });
    EXPECT_TRUE (zigzag.simplifyByDeviation (0, 0, false, 0.0)); // only points exactly on a chord go
    EXPECT_EQ (zigzag.getPoints(), (Automation::PointMap { { 0, 0.0f }, { 20, 10.0f }, { 40, -10.0f } }));
    // A second pass finds nothing more to remove and says so.
    EXPECT_FALSE (zigzag.simplifyByDeviation (0, 0, false, 0.0));
    EXPECT_TRUE (zigzag.simplifyByDeviation (0, 0, false, 50.0));
    EXPECT_EQ (zigzag.getPoints().size(), 2u);
}

// Runs each kind of change on a copy and then on its source, because a change could leak in either
// direction.
TEST (AutomationEditing, ACopyAndItsSourceChangeOnlyTheirOwnPoints)
{
    struct Case
    {
        // Appears only in the trace, to tell which change failed.
        const char* name;
        std::function<void (Automation&)> change;
    };
    const Case cases[] = {
        { "add", [] (Automation& c) { c.addPoint (25, 0.5f, false); } },
        { "replace", [] (Automation& c) { c.addPoint (20, 0.5f, false); } },
        { "remove", [] (Automation& c) { c.removePoint (20, false); } },
        { "remove range", [] (Automation& c) { c.removePointsInRange (10, 30, false); } },
        { "remove all", [] (Automation& c) { c.removeAll (false); } },
        { "lift, move, commit",
          [] (Automation& c) {
              // The point leaves 20 for 25, so the result differs from the original in position as
              // well as value.
              c.beginEdit ({ 20 });
              c.updatePendingEdit (5, 0.1f);
              c.finishEdit (false);
          } },
        { "thin", [] (Automation& c) { c.simplify (0, 0, false, 1000.0, 1.0); } },
        { "load", [] (Automation& c) { c.loadPoint (35, 0.5f); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto original = curveWith (2, { { 0, -1.0f }, { 10, -1.5f }, { 20, -2.0f }, { 30, -2.5f }, { 40, -3.0f } });
        const auto before = original.getPoints();
        for (const bool changeCopy : { true, false })
        {
            Automation source (original);
            Automation copy (source);
            auto& changed = changeCopy ? copy : source;
            c.change (changed);
            // Makes sure the change had an effect; otherwise the check on the other curve would
            // prove nothing.
            EXPECT_NE (changed.getPoints(), before);
            EXPECT_EQ ((changeCopy ? source : copy).getPoints(), before);
        }
    }
}

// The actions outlive the curve they were made for. They have to notice that it is gone and report
// failure instead of reaching into a destroyed object.
TEST (AutomationEditing, UndoFailsWhenTheCurveIsGone)
{
    auto document = std::make_unique<AutomationDocument> (kind (0));
    Automation::ActionEditingFinalize first (document->child, { { 0, 1.0f } }, {});
    Automation::ActionEditingFinalize second (document->child, { { 5, 1.0f } }, {});
    Automation::ActionAttributeChange methodChange (document->child, 0, 1);
    document.reset();

    EXPECT_FALSE (first.undo());
    EXPECT_FALSE (first.redo());
    EXPECT_FALSE (methodChange.undo());
    // Merging needs the curve too, so without it no combined action is made.
    EXPECT_EQ (first.createCoalescedAction (&second), nullptr);
}
