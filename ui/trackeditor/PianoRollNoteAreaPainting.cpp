#include "appmodel/ApplicationSettings.h"
#include "model/NoteGroup.h"
#include "model/Project.h"
#include "model/TimeAxis.h"
#include "ui/trackeditor/PianoRollNoteArea.h"
#include "ui/trackeditor/PianoRollRenderedOverlay.h"

// What the note area draws around its note bars: phonemes above them, expression-group names
// below, lyrics inside, and the default and rendered pitch curves. The texts and curves give way
// as the view zooms out, where they would only be clutter.

namespace
{
constexpr double phonemeZoom = 15.0;    // px per quarter note above which phonemes show
constexpr double groupNameZoom = 45.0;  // and expression-group names
constexpr juce::uint32 renderedPitchColour = 0x0FF04001, basePitchColour = 0x0FF07000, directBasePitchColour = 0x0FF07005,
                       lyricsColour = 0x0FF09003, computedPhonemesColour = 0x0FF09004, typedTextColour = 0x0FF09005;

void drawNoteText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.drawText (text, area, juce::Justification::centredLeft, true);
}
} // namespace

float PianoRollNoteArea::getCurveFade() const noexcept
{
    return (float) juce::jlimit (0.0, 1.0, (getZoom() - 20.0) / 20.0);
}

juce::Rectangle<int> PianoRollNoteArea::noteTextArea (const NoteBar& bar) const { return bar.getTextArea (true); }

// The note's own phonemes when the user typed some, else what the lyrics processor made of it.
juce::String PianoRollNoteArea::phonemeTextOf (int noteIndex, bool& typedByUser) const
{
    const auto* note = noteBars[noteIndex]->getNote();
    typedByUser = note->phonemes.isNotEmpty();
    if (typedByUser)
        return note->phonemes;
    if (const auto* results = getPhonemeResults(); results != nullptr && noteIndex < (int) results->notes.size())
        return results->notes[(size_t) noteIndex].phonemes;
    return {};
}

// The shown bars of the notes in the visible time range that show a non-empty part of
// themselves (a hidden bar may not have been placed since its note moved), dragged notes where
// the drag has put them.
template <typename Function>
void PianoRollNoteArea::forEachBarInView (Function&& function) const
{
    for (const auto index : notesShownInView())
        if (const auto* bar = noteBars[index];
            bar != nullptr && bar->isVisible() && ! bar->getBounds().isEmpty() && bar->getBounds().intersects (getLocalBounds()))
            function (index, bar);
}

void PianoRollNoteArea::paint (juce::Graphics& g)
{
    g.setFont (15.0f);
    if (getZoom() > phonemeZoom)
        paintNoteTexts (g);

    const auto& display = editorModel->getPianoRollModel();
    const auto* project = reference->getProject();
    if (visualization != nullptr && project != nullptr && (isEnabled() || editorModel->getCurrentGroupIndex() == 0) && display.showWaveform)
        PianoRollRenderedOverlay::paint (g, *this, { *reference, coordinateState, project->getTimeAxis(), visualization->getWaveformPoints(),
                                                     visualization->getPhonemeMarks(), display.showPhonemes,
                                                     ApplicationSettings::getInstance().getShowRenderingAnimation(),
                                                     juce::Time::currentTimeMillis() });
}

void PianoRollNoteArea::paintNoteTexts (juce::Graphics& g)
{
    const auto& display = editorModel->getPianoRollModel();
    const auto clip = g.getClipBounds();
    forEachBarInView ([&] (int i, const NoteBar* bar) {
        const auto bounds = bar->getBounds();
        const auto text = noteTextArea (*bar);
        if (! text.translated (0, -bounds.getHeight()).getUnion (text.translated (0, bounds.getHeight())).intersects (clip))
            return;
        const auto* note = bar->getNote();
        const auto alpha = overlapsOtherNote (*note) ? 0.5f : 1.0f;

        bool typed = false;
        if (const auto phonemes = phonemeTextOf (i, typed); phonemes.isNotEmpty())
        {
            g.setColour (findColour (typed ? typedTextColour : computedPhonemesColour).withAlpha (alpha));
            drawNoteText (g, phonemes, text.translated (0, -bounds.getHeight()));
        }

        // The take drop-down sits in the row below when the note has takes to choose from (every
        // list holds its first take).
        const auto& takes = display.retakeTargetPitch ? note->pitchTakes : note->timbreTakes;
        const auto takeWidgetShown = display.showRetakes && takes.getNumTakes() >= 2;
        if (getZoom() > groupNameZoom && note->attributes.exprGroup.isNotEmpty() && ! takeWidgetShown)
        {
            g.setColour (findColour (typedTextColour));
            drawNoteText (g, note->attributes.exprGroup, text.translated (0, bounds.getHeight()));
        }
    });
}

void PianoRollNoteArea::paintOverChildren (juce::Graphics& g)
{
    if (reference->getTarget()->getNumNotes() == 0)
        return;
    const auto& display = editorModel->getPianoRollModel();
    const auto fade = getCurveFade();
    const auto onMainGroup = editorModel->getCurrentGroupIndex() == 0;

    // An AI voice draws its own pitch from the timbre; its rendered pitch says nothing useful here.
    if (visualization != nullptr && (isEnabled() || onMainGroup) && reference->getEffectiveDatabase().backendType != "QLR2AI"
        && display.showRenderedPitchCurve && fade > 0.0f)
        paintRenderedPitch (g, fade);

    const auto direct = display.modeDirectPitchEditing && isEnabled();
    if (! direct && display.showBasePitchCurve && fade > 0.0f)
        paintBaseCurve (g, findColour (basePitchColour).withAlpha (fade), false);

    paintLyrics (g);

    if (direct)
    {
        if (display.showBasePitchCurve)
            paintBaseCurve (g, findColour (directBasePitchColour).withAlpha (fade), true);
        pitchPainter.paint (g, *this, true, fade);
    }
}

void PianoRollNoteArea::paintLyrics (juce::Graphics& g)
{
    g.setFont (15.0f);
    const auto colour = findColour (lyricsColour);
    forEachBarInView ([&] (int, const NoteBar* bar) {
        if (bar->isEditingLyrics())
            return;
        g.setColour (colour.withAlpha (overlapsOtherNote (*bar->getNote()) ? 0.5f : 1.0f));
        drawNoteText (g, bar->getNote()->lyrics, noteTextArea (*bar));
    });
}

// Positive samples are sung pitch, negative ones the curve through a rest; 0 has no pitch. The
// curve is drawn over the children, so it breaks where the in-place editor lies, off its text.
void PianoRollNoteArea::paintBaseCurve (juce::Graphics& g, juce::Colour colour, bool withRests)
{
    const auto editorBounds = getEditedBar() != nullptr ? lyricsEditor.getBounds().toFloat() : juce::Rectangle<float>();
    juce::Path sung, rests;
    bool sungOpen = false, restOpen = false;
    // The dashes through rests are measured from where each rest begins, so they are drawn
    // whole; the sung curve only over the repainted columns and a few beyond for its joins.
    const auto clip = g.getClipBounds();
    const auto from = withRests ? 0 : (size_t) std::max (0, clip.getX() - 6);
    const auto to = withRests ? baseCurve.size() : std::min (baseCurve.size(), (size_t) std::max (0, clip.getRight() + 6));
    for (auto x = from; x < to; ++x)
    {
        const auto sample = baseCurve[x];
        const auto point = juce::Point<float> ((float) x, (float) coordinateState.valueToPixel (std::abs (sample)));
        if (sample == 0.0 || std::isnan (sample) || editorBounds.contains (point))
        {
            sungOpen = restOpen = false;
            continue;
        }
        auto& path = sample > 0.0 ? sung : rests;
        auto& open = sample > 0.0 ? sungOpen : restOpen;
        (sample > 0.0 ? restOpen : sungOpen) = false;
        if (open)
            path.lineTo (point);
        else
            path.startNewSubPath (point);
        open = true;
    }
    g.setColour (colour);
    g.strokePath (sung, juce::PathStrokeType (1.0f));
    if (withRests)
    {
        juce::Path dashed;
        const float dashes[] { 2.0f, 3.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, rests, dashes, 2);
        g.fillPath (dashed);
    }
}

void PianoRollNoteArea::paintRenderedPitch (juce::Graphics& g, float fade)
{
    auto* project = reference->getProject();
    if (project == nullptr)
        return;
    const auto& axis = project->getTimeAxis();

    // A drag moves what was rendered for its notes: the points sung over a moved phrase, with the
    // consonants ahead of it and its release, are drawn as far from where they were rendered as
    // the phrase is.
    struct MovedStretch
    {
        double from, to; // seconds
        juce::Point<float> move;
    };
    std::vector<MovedStretch> moved;
    if (reference->getTarget()->getOpenEditCount() > 0)
    {
        const auto [left, right] = coordinateState.getTimeViewRange();
        const auto offset = reference->blickOffset;
        for (const auto& phrase : PianoRollRenderedOverlay::findPhrases (*reference->getTarget(), (int64_t) left - offset,
                                                                          (int64_t) std::max (left, right) - offset))
            if (phrase.moved != 0 || phrase.movedPitch != 0)
            {
                const auto reach = PianoRollRenderedOverlay::markReach;
                const auto [from, to] = axis.getSecondsSpan (phrase.start + offset - reach, phrase.end + offset + reach);
                moved.push_back ({ from, to,
                                   { (float) ((double) phrase.moved * coordinateState.getTimePxPerUnit()),
                                     (float) (coordinateState.valueToPixel (phrase.movedPitch) - coordinateState.valueToPixel (0.0)) } });
            }
    }
    // The points come in time order, as the phrases do.
    size_t nextStretch = 0;
    const auto moveAt = [&] (double seconds) {
        while (nextStretch < moved.size() && moved[nextStretch].to <= seconds)
            ++nextStretch;
        return nextStretch < moved.size() && moved[nextStretch].from <= seconds ? moved[nextStretch].move : juce::Point<float>();
    };

    // The curve's points, each starting a line anew after a gap, an unvoiced point or where a
    // drag moved one stretch apart from the next.
    struct CurvePoint
    {
        float x, y;
        bool startsLine;
    };
    std::vector<CurvePoint> points;
    bool broken = true;
    double previousTime = 0.0;
    juce::Point<float> previousMove;
    for (const auto& point : visualization->getPitchPoints())
    {
        if (point.value <= 0.0f)
        {
            broken = true;
            continue;
        }
        const auto move = moved.empty() ? juce::Point<float>() : moveAt (point.time);
        points.push_back ({ (float) coordinateState.timeToPixel ((double) axis.getBlickFromSeconds (point.time)) + move.x,
                            (float) coordinateState.valueToPixel (12.0 * std::log2 (point.value / 440.0) + 69.0) + move.y,
                            broken || point.time - previousTime > renderedPitchGap || move != previousMove });
        broken = false;
        previousTime = point.time;
        previousMove = move;
    }

    // Only the lines that reach the repainted columns (and a few beyond, for the joins) are drawn.
    const auto clip = g.getClipBounds();
    const auto low = (float) clip.getX() - 6.0f, high = (float) clip.getRight() + 6.0f;
    const auto lineReaches = [&] (size_t to) {
        return ! points[to].startsLine && std::max (points[to - 1].x, points[to].x) >= low && std::min (points[to - 1].x, points[to].x) <= high;
    };
    juce::Path path;
    bool previousDrawn = false;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto& p = points[i];
        const auto drawn = (p.x >= low && p.x <= high) || (i > 0 && lineReaches (i)) || (i + 1 < points.size() && lineReaches (i + 1));
        if (drawn && (p.startsLine || ! previousDrawn))
            path.startNewSubPath (p.x, p.y);
        else if (drawn)
            path.lineTo (p.x, p.y);
        previousDrawn = drawn;
    }
    g.setColour (findColour (renderedPitchColour).withAlpha (fade));
    g.strokePath (path, juce::PathStrokeType (1.0f));
}
