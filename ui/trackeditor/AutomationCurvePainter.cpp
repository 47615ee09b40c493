/*
 * Draws one curve, with its area fill and guides, or just its control points on the pitch line, in
 * a single back-to-front pass through paint(). When a pitch curve builder is present, the guides,
 * the curve and the fill are skipped, and the points take their height from pitch samples
 * generated at the start of the pass. The visible time range and the lo to hi value limits are
 * worked out first and shared by the later steps. Curve and points are stored in relative time, so
 * the reference's offset is added before a comparison with the view and subtracted before the
 * curve is read.
 */
#include "ui/trackeditor/AutomationCurvePainter.h"

#include "appmodel/ApplicationSettings.h"
#include "ui/toolkit/UnaliasingContext.h"

#include <algorithm>
#include <optional>

namespace
{
juce::Colour themeColour (const juce::Component& target, int id, float opacity)
{
    const auto c = target.findColour (id);
    return c.withMultipliedAlpha (opacity);
}

// Builds the area under the curve down to the baseline, one closed piece between crossings.
struct AreaBuilder
{
    explicit AreaBuilder (float baselineY) : baseline (baselineY) {}

    // Each call has to start where the previous one ended, because x0 and y0 are used only to open
    // a new piece.
    void segment (float x0, float y0, float x1, float y1)
    {
        if (! open)
        {
            path.startNewSubPath (x0, baseline);
            path.lineTo (x0, y0);
            open = true;
        }
        path.lineTo (x1, y1);
        // The baseline itself counts as the lower side, since pixel rows grow downwards. With a
        // baseline of 50, a step from 48 to 52 crosses: the piece runs to (x1, 52), drops to (x1,
        // 50) and closes, and the next segment opens a new piece at that column.
        const auto crosses = (y0 >= baseline && y1 < baseline) || (y0 < baseline && y1 >= baseline);
        if (crosses)
        {
            path.lineTo (x1, baseline);
            path.closeSubPath();
            open = false;
        }
    }
    // Closes the piece still open at the last column; if the last segment ended on a crossing, or
    // there was none, nothing is added.
    void finish (float lastX)
    {
        if (open)
        {
            path.lineTo (lastX, baseline);
            path.closeSubPath();
        }
    }

    float baseline;
    bool open = false;
    juce::Path path;
};
} // namespace

// The pointers are kept without ownership, so what they refer to has to outlive the painter.
AutomationCurvePainter::AutomationCurvePainter (BlickBasedEditorModel* model, Automation* curve, NoteGroupReference* ref,
                                                CoordinateState* state, AutomationControllerBase* tools, PitchCurveBuilder* builder)
    : editorModel (model), automation (curve), reference (ref), coordinateState (state), controller (tools), pitchCurveBuilder (builder)
{
}

double AutomationCurvePainter::pitchAtColumn (const std::vector<double>& samples, double x)
{
    const auto count = (int) samples.size();
    if (count == 0)
        return 0.0;
    // Keeps all four neighbours inside the samples: with 10 samples p stays within 1 to 7, so the
    // indexes read run from 0 to 9. With three or fewer the limit is 0, and the clamp in the
    // lambda below does the work.
    const auto p = std::min (std::max (x, 1.0), (double) std::max (count - 3, 0));
    const auto i = (int) p;
    const auto f = p - i;
    // Fewer than four samples would reach before the first one: indexes stay inside.
    const auto sample = [&] (int k) { return std::abs (samples[(size_t) std::clamp (k, 0, count - 1)]); };
    // The cubic passes through s1 at f = 0 and s2 at f = 1. For 60, 60, 62, 62 and f = 0.5, a =
    // -2, b = 3 and c = 1, which gives 61.
    const auto s0 = sample (i - 1), s1 = sample (i), s2 = sample (i + 1), s3 = sample (i + 2);
    const auto a = -0.5 * s0 + 1.5 * s1 - 1.5 * s2 + 0.5 * s3;
    const auto b = s0 - 2.5 * s1 + 2.0 * s2 - 0.5 * s3;
    const auto c = -0.5 * s0 + 0.5 * s2;
    return ((a * f + b) * f + c) * f + s1;
}

// The controller, the reference and the pitch builder may each be null and are tested before use;
// the automation and the coordinate state are used without a test and must exist.
void AutomationCurvePainter::paint (juce::Graphics& g, juce::Component& target, bool isFront, float opacity)
{
    const UnaliasingContext context (target);
    const auto hidePoints = controller != nullptr && controller->getEditingMode() == AutomationControllerBase::freehand
                            && ApplicationSettings::getInstance().getParameterHidePointsInFreehandMode();
    const auto [minimum, maximum] = AutomationControllerBase::getDisplayRange (*automation);
    const auto defaultValue = (double) automation->getTableRow().defaultValue;
    const auto mouse = target.getMouseXYRelative();
    const auto voice = reference != nullptr ? reference->getEffectiveVoice() : VoiceInfo();
    const auto [viewStart, viewEnd] = coordinateState->getTimeViewRange();
    const auto t0 = (int64_t) viewStart;
    // A view whose end lies before its start becomes an empty range, so no column and no point
    // passes the half-open test against t0 and t1.
    const auto t1 = std::max (t0, (int64_t) viewEnd);
    const auto offset = reference != nullptr ? reference->blickOffset : 0;
    const auto width = target.getWidth();

    std::vector<double> pitch;
    if (pitchCurveBuilder != nullptr)
        pitch = pitchCurveBuilder->generate (t0, t1, width, true);

    const auto c1 = themeColour (target, isFront ? (pitchCurveBuilder != nullptr ? 0x0FF07005 : 0x0FF07001) : 0x0FF07000, opacity);
    const auto c2 = themeColour (target, 0x0FF07002, opacity);
    const auto c3 = themeColour (target, 0x0FF07003, opacity);

    if (controller != nullptr && controller->isSelectingRange())
    {
        g.setColour (juce::Colour (0xFF555555).withMultipliedAlpha (opacity));
        g.fillRect (context.snapRectangle (controller->getSelectionRectangle().toFloat(), false));
    }

    // Stays 0 only where the area is not filled in the end, so that value never shows.
    float baseline = 0.0f;
    if (isFront && pitchCurveBuilder == nullptr)
    {
        g.setColour (themeColour (target, 0x0FF07000, opacity));
        // Two guides are drawn: the stored default and the default with the voice applied. The
        // area is measured from the second, because the curve is drawn in effective values too.
        g.fillRect (context.horizontalLine (true, 0.0f, (float) coordinateState->valueToPixel (defaultValue), (float) width));
        baseline = (float) coordinateState->valueToPixel (automation->toEffectiveValue (voice, (float) defaultValue));
        g.setColour (themeColour (target, 0x0FF07004, 0.3f * opacity));
        g.fillRect (context.horizontalLine (true, 0.0f, baseline, (float) width));
    }

    // One pixel inside the kind's range at each end.
    const auto s = coordinateState->getValuePxPerUnit();
    // For a range of 0 to 2 at 100 pixels per unit the limits are 0.01 and 1.99. If the range is
    // under two pixels high, lo is held at or below hi, which std::clamp requires.
    const auto hi = std::max (minimum + 1.0 / s, maximum) - 1.0 / s;
    const auto lo = std::min (hi, minimum + 1.0 / s);

    if (pitchCurveBuilder == nullptr)
    {
        g.setColour (c1);
        AreaBuilder area (baseline);
        bool havePrevious = false;
        float px = 0.0f, py = 0.0f;
        for (int x = 0; x < width; ++x)
        {
            const auto t = (int64_t) coordinateState->pixelToTime (x);
            if (t < t0 || t >= t1)
                continue;
            const auto raw = (double) automation->getEffectiveValueAt (voice, t - offset);
            // A column without a finite value is left out, and the next finite one is joined
            // straight to the last good point.
            if (! std::isfinite (raw))
                continue;
            // Rounding to whole pixels makes the equality test below exact, so level stretches
            // become crisp one-pixel rectangles and only real steps are drawn as slanted lines.
            const auto y = (float) juce::roundToInt (coordinateState->valueToPixel (std::clamp (raw, lo, hi)));
            if (havePrevious)
            {
                if (y == py)
                    g.fillRect (juce::Rectangle<float> (px, py, (float) x - px, 1.0f));
                else
                    g.drawLine (px, py, (float) x, y, 1.0f);
                area.segment (px, py, (float) x, y);
            }
            px = (float) x;
            py = y;
            havePrevious = true;
        }
        area.finish (px);
        if (isFront && havePrevious)
        {
            g.setColour (juce::Colour (0xFF9FC257).withAlpha (0.05f));
            g.fillPath (area.path);
        }
    }

    // Where a point is drawn: on the curve, or on the pitch line in the piano roll.
    const auto pointPosition = [&] (int64_t relativeTime, float stored) -> std::optional<juce::Point<float>> {
        const auto T = relativeTime + offset;
        if (T < t0 || T >= t1)
            return std::nullopt;
        const auto x = (float) coordinateState->timeToPixel ((double) T);
        if (pitchCurveBuilder == nullptr)
            return juce::Point<float> (x, (float) coordinateState->valueToPixel (std::clamp ((double) automation->toEffectiveValue (voice, stored), lo, hi)));
        if (pitch.empty())
            return std::nullopt;
        // A pitch of exactly 0 counts as no pitch at this column, so the point is not drawn.
        const auto p = pitchAtColumn (pitch, x);
        if (p == 0.0)
            return std::nullopt;
        return juce::Point<float> (x, (float) coordinateState->valueToPixel (p));
    };

    if (isFront && ! hidePoints)
    {
        // These times must be ascending for the binary search below.
        const auto selected = controller != nullptr ? controller->getSelectedPoints() : std::vector<int64_t>();
        for (const auto& [k, v] : automation->getPoints())
        {
            const auto at = pointPosition (k, v);
            if (! at)
                continue;
            // The hit test gets the clamped value, so a point beyond the limits is tested at the
            // edge where the lane draws it.
            const auto ve = std::clamp ((double) automation->toEffectiveValue (voice, v), lo, hi);
            const auto hovered = target.isEnabled() && controller != nullptr && controller->isNearPoint (k + offset, mouse, 4, ve);
            g.setColour (hovered ? c3 : c1);
            g.fillEllipse (at->x - 2.0f, at->y - 2.0f, 4.0f, 4.0f);
            if (std::binary_search (selected.begin(), selected.end(), k))
            {
                g.setColour (c1);
                g.drawEllipse (at->x - 4.0f, at->y - 4.0f, 8.0f, 8.0f, 1.0f);
            }
        }

        // The committed points come first, then those of the edit in progress.
        const auto all = automation->getAllPoints (true);
        // Starting at the committed count skips the points drawn above; with no edit in progress
        // there is nothing left to visit.
        for (auto i = automation->getPoints().size(); i < all.size(); ++i)
        {
            const auto [k, v] = all[i];
            const auto at = pointPosition (k, v);
            if (! at)
                continue;
            g.setColour (c2);
            g.fillEllipse (at->x - 2.0f, at->y - 2.0f, 4.0f, 4.0f);
            g.setColour (c1);
            g.drawEllipse (at->x - 4.0f, at->y - 4.0f, 8.0f, 8.0f, 1.0f);
        }
    }

    if (controller != nullptr && controller->isDrawingLine())
    {
        // These times are already global and go to pixels as they are, without the offset and
        // without the lo to hi clamp.
        const auto line = controller->getLineSegment();
        const auto [x0, y0] = coordinateState->modelToPixel (line[0], line[1]);
        const auto [x1, y1] = coordinateState->modelToPixel (line[2], line[3]);
        g.setColour (c1);
        g.drawLine ((float) x0, (float) y0, (float) x1, (float) y1, 1.0f);
    }
}
