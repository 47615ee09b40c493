#include "ui/trackeditor/PianoRollRenderedOverlay.h"

#include "model/NoteGroup.h"
#include "model/NoteOverlapSweep.h"
#include "model/NoteSegmentIterator.h"
#include "model/TimeAxis.h"
#include "ui/toolkit/ThemeColourIds.h"

#include <limits>
#include <map>
#include <optional>

namespace
{
constexpr int overlayFadeMargin = 50;          // px of waveform fading in before a phrase and out after it
constexpr double overlayWidenSeconds = 0.1;    // the fades never reach further than this from the phrase
constexpr float overlaySilence = 0.00001f;
constexpr double overlayGlowPerMillisecond = 1.0 / (double) PianoRollRenderedOverlay::glowMilliseconds;

// Pixels of far-off times stay far off without leaving the int range.
int overlayPixelOf (const CoordinateState& view, double blick)
{
    return juce::roundToInt (juce::jlimit (-1.0e6, 1.0e6, view.timeToPixel (blick)));
}

// The lowest low and highest high of the bins falling in one pixel column.
struct OverlayColumn
{
    float low = 0.0f, high = 0.0f;
    int64_t stamp = 0;
    bool filled = false;
};

struct OverlayNote
{
    int64_t onset, end;
    int32_t pitch;
};

// Columns `from` to `to` of the area (the area's own are 0 to its width; those of a phrase a drag
// moved lie where it was rendered), and for each x the first filled column at or after it (-1: none).
struct OverlayColumns
{
    int from = 0;
    std::vector<OverlayColumn> columns;
    std::vector<int> nextFilled;

    const OverlayColumn* atOrAfter (int x) const
    {
        x -= from;
        if (x < 0 || x >= (int) nextFilled.size() || nextFilled[(size_t) x] < 0)
            return nullptr;
        return &columns[(size_t) nextFilled[(size_t) x]];
    }
};

OverlayColumns overlayColumnsOf (const PianoRollRenderedOverlay::Scene& scene, int from, int to)
{
    OverlayColumns result;
    result.from = from;
    const auto width = to - from;
    result.columns.resize ((size_t) width + 1);
    for (const auto& point : scene.waveform)
    {
        const auto x = overlayPixelOf (scene.coordinates, (double) scene.timeAxis.getBlickFromSeconds (point.time)) - from;
        if (x < 0 || x > width)
            continue;
        auto& column = result.columns[(size_t) x];
        if (! column.filled)
            column = { point.minimum, point.maximum, point.writeTime, true };
        column.low = std::min (column.low, point.minimum);
        column.high = std::max (column.high, point.maximum);
    }
    result.nextFilled.assign ((size_t) width + 1, -1);
    for (int x = width, next = -1; x >= 0; --x)
    {
        if (result.columns[(size_t) x].filled)
            next = x;
        result.nextFilled[(size_t) x] = next;
    }
    return result;
}

bool overlayHasGapBefore (const NoteGroup& group, int index)
{
    return group.getNote (index - 1)->getEnd() < group.getNote (index)->getOnset();
}

// Whether two neighbouring sung notes lie more than two semitones apart: they never share a phrase.
bool overlayLeaps (int32_t pitch, int32_t nextPitch)
{
    return std::abs ((int64_t) nextPitch - (int64_t) pitch) > 2;
}

// Whether no phrase holds both note `index` and the note before it, whatever the notes around
// them: a rest lies between them, or (when `leapsCut`) both are sung and leap more than two
// semitones. Only a leap between notes their neighbours leave sung looks up the notes reaching
// over them, so a passage of chords costs no search per note.
bool overlayCutsBefore (const NoteGroup& group, int index, bool leapsCut)
{
    if (overlayHasGapBefore (group, index))
        return true;
    if (! leapsCut)
        return false;
    if (! overlayLeaps (group.getNote (index - 1)->getOriginalPitch(), group.getNote (index)->getOriginalPitch()))
        return false;
    if (NoteOverlapSweep::overlapsANeighbour (group, index - 1) || NoteOverlapSweep::overlapsANeighbour (group, index))
        return false;
    NoteOverlapSweep overlaps (group, index - 1);
    return ! overlaps.isOverlapped (index - 1) && ! overlaps.isOverlapped (index);
}

// Where splitting a run without leaps narrows the pitch ranges enough to be worth it (a slight
// preference for halves breaks ties of equal ranges); 0 when [from, to) is one phrase.
size_t overlayFindRangeCut (const std::vector<OverlayNote>& notes, size_t from, size_t to)
{
    const auto count = to - from;
    std::vector<int32_t> lowAfter (count + 1, std::numeric_limits<int32_t>::max()), highAfter (count + 1, std::numeric_limits<int32_t>::min());
    for (auto k = count; k-- > 0;)
    {
        lowAfter[k] = std::min (lowAfter[k + 1], notes[from + k].pitch);
        highAfter[k] = std::max (highAfter[k + 1], notes[from + k].pitch);
    }
    const auto range = highAfter[0] - lowAfter[0];
    auto bestCost = (double) range + 1.0;
    size_t bestCut = 0;
    auto lowBefore = std::numeric_limits<int32_t>::max(), highBefore = std::numeric_limits<int32_t>::min();
    for (size_t k = 0; k < count; ++k)
    {
        const auto h = (double) k / (double) count;
        const auto cost = (k == 0 ? 0.0 : (double) (highBefore - lowBefore)) + (double) (highAfter[k] - lowAfter[k])
                          + 0.001 * (h * h + (1.0 - h) * (1.0 - h));
        if (cost < bestCost)
            bestCost = cost, bestCut = k;
        lowBefore = std::min (lowBefore, notes[from + k].pitch);
        highBefore = std::max (highBefore, notes[from + k].pitch);
    }
    if (bestCut > 0 && ((double) range - 2.0 > bestCost || range > 3))
        return from + bestCut;
    return 0;
}

// Phrases in note order: cut where the pitch leaps by more than two semitones, then where the
// ranges narrow. The leaps are all cut in one pass and the ranges still to cut wait on a stack of
// their own, so a hostile score of thousands of leaping notes neither recurses nor rescans.
void overlayCutIntoPhrases (const std::vector<OverlayNote>& notes, size_t from, size_t to,
                            std::vector<PianoRollRenderedOverlay::Phrase>& phrases)
{
    if (notes.empty())
        return;
    std::vector<std::pair<size_t, size_t>> pending;
    for (auto end = to; end > from;)
    {
        auto start = end - 1;
        while (start > from && ! overlayLeaps (notes[start - 1].pitch, notes[start].pitch))
            --start;
        pending.emplace_back (start, end);
        end = start;
    }
    while (! pending.empty())
    {
        const auto [first, last] = pending.back();
        pending.pop_back();
        if (first >= last)
            continue;
        if (const auto cut = overlayFindRangeCut (notes, first, last); cut > first)
        {
            pending.emplace_back (cut, last);
            pending.emplace_back (first, cut);
            continue;
        }
        PianoRollRenderedOverlay::Phrase phrase { notes[first].onset, notes[first].end, notes[first].pitch };
        for (auto i = first + 1; i < last; ++i)
        {
            phrase.end = std::max (phrase.end, notes[i].end);
            phrase.lowestPitch = std::min (phrase.lowestPitch, notes[i].pitch);
        }
        phrases.push_back (phrase);
    }
}

// Where one phrase's waveform and marks go, in pixels.
struct OverlayPhraseBox
{
    int x0, x1, left, right, y0;
};

// The phrase's box where it was rendered, within the columns [from, to] that show, or nothing
// when it has no width there.
std::optional<OverlayPhraseBox> overlayBoxOf (const PianoRollRenderedOverlay::Phrase& phrase, const PianoRollRenderedOverlay::Scene& scene, int from,
                                              int to)
{
    const auto& view = scene.coordinates;
    const auto pixelOf = [&] (double blick) { return overlayPixelOf (view, blick); };
    const auto offset = scene.reference.blickOffset;
    const auto start = phrase.start + offset, end = phrase.end + offset;
    const auto [startSeconds, endSeconds] = scene.timeAxis.getSecondsSpan (start, end);
    OverlayPhraseBox box;
    box.x0 = std::max (pixelOf ((double) start), from);
    box.x1 = std::min (pixelOf ((double) end), to);
    box.left = std::max ({ box.x0 - overlayFadeMargin, from, pixelOf ((double) scene.timeAxis.getBlickFromSeconds (startSeconds - overlayWidenSeconds)) });
    box.right = std::min ({ box.x1 + overlayFadeMargin, to, pixelOf ((double) scene.timeAxis.getBlickFromSeconds (endSeconds + overlayWidenSeconds)) });
    if (box.right <= box.left)
        return std::nullopt;
    box.y0 = (int) std::floor (std::round (view.valueToPixel (scene.reference.pitchOffset + phrase.lowestPitch)) + 2.5 * view.getValuePxPerUnit());
    return box;
}

struct OverlayEdgePoint
{
    int x;
    float upper, lower;
    int64_t stamp;
};

// The points of the edge whose lines reach into the columns [from, to), with a few more on either
// side so that the joins and the ends of the paths lie outside them. The points stand one per
// column from the box's left; never empty when the edge is not.
std::pair<size_t, size_t> overlayPointsReaching (const std::vector<OverlayEdgePoint>& edge, int from, int to)
{
    if (edge.empty())
        return { 0, 0 };
    constexpr int reach = 5; // a mitred join reaches 3 px past its point, smoothing one more
    const auto left = edge.front().x;
    const auto first = (size_t) juce::jlimit (0, (int) edge.size() - 1, from - reach - left);
    const auto end = (size_t) juce::jlimit ((int) first + 1, (int) edge.size(), to + reach - left + 1);
    return { first, end };
}

void overlayFillHalf (juce::Graphics& g, const juce::Path& path, juce::Colour colour, const OverlayPhraseBox& box)
{
    const auto span = (double) (box.right - box.left);
    juce::ColourGradient gradient (colour.withAlpha (0.0f), (float) box.left, (float) box.y0, colour.withAlpha (0.0f),
                                   (float) box.right, (float) box.y0, false);
    gradient.addColour (juce::jlimit (0.00001, 0.99999, (box.x0 - box.left) / span), colour);
    gradient.addColour (juce::jlimit (0.00001, 0.99999, (box.x1 - box.left) / span), colour);
    g.setGradientFill (gradient);
    g.fillPath (path);
}

// Freshly rendered columns glow in the highlight colour, the glow fading within 200 ms and
// ramping out over the fade margins.
void overlayStrokeFreshEdges (juce::Graphics& g, const std::vector<OverlayEdgePoint>& edge, std::pair<size_t, size_t> drawn,
                              juce::Colour highlight, const OverlayPhraseBox& box, int64_t now)
{
    const auto freshness = [now] (int64_t stamp) { return 1.0 - (double) (now - stamp) * overlayGlowPerMillisecond; };
    if (std::none_of (edge.begin(), edge.end(), [&] (const auto& p) { return freshness (p.stamp) > 0.0; }))
        return;

    const auto span = (double) (box.right - box.left);
    const auto clear = highlight.withAlpha (0.0f);
    juce::ColourGradient gradient (clear, (float) box.left, (float) box.y0, clear, (float) box.right, (float) box.y0, false);
    juce::Path upper, lower;
    for (const auto& p : edge)
    {
        auto colour = clear.interpolatedWith (highlight, (float) juce::jlimit (0.0, 1.0, freshness (p.stamp)));
        if (p.x < box.x0)
            colour = colour.withMultipliedAlpha ((float) (p.x - box.left) / (float) (box.x0 - box.left));
        else if (p.x > box.x1)
            colour = colour.withMultipliedAlpha ((float) (box.right - p.x) / (float) (box.right - box.x1));
        gradient.addColour ((p.x - box.left) / span, colour);
        const auto index = (size_t) (&p - edge.data());
        if (index < drawn.first || index >= drawn.second)
            continue;
        if (index == drawn.first)
        {
            upper.startNewSubPath ((float) p.x, p.upper);
            lower.startNewSubPath ((float) p.x, p.lower);
        }
        else
        {
            upper.lineTo ((float) p.x, p.upper);
            lower.lineTo ((float) p.x, p.lower);
        }
    }
    g.setGradientFill (gradient);
    g.strokePath (upper, juce::PathStrokeType (1.0f));
    g.strokePath (lower, juce::PathStrokeType (1.0f));
}

// Each mark ends one phoneme and starts the next: the starting one is written between this mark
// and the next, the ending one only before the phrase's first mark.
void overlayDrawMarks (juce::Graphics& g, const std::map<int64_t, juce::String>& marks, int64_t from, int64_t to,
                       const OverlayPhraseBox& box, const OverlayColumns& columns, const PianoRollRenderedOverlay::Scene& scene,
                       float fade, float valueScale)
{
    const auto pixelOf = [&] (int64_t blick) { return std::max (overlayPixelOf (scene.coordinates, (double) blick), box.left); };
    const auto text = juce::Colours::white.withAlpha (0.6f * fade);
    const auto line = juce::Colour (0xFF808080).withAlpha (0.5f * fade);
    const auto end = marks.upper_bound (to);
    bool first = true;
    for (auto it = marks.lower_bound (from); it != end; ++it)
    {
        const auto m = pixelOf (it->first);
        if (m > box.right)
            break; // beyond the waveform: the next phrase's
        const auto next = std::next (it);
        const auto nextM = next != end ? std::min (pixelOf (next->first), box.right) : box.right;
        const auto& label = it->second;

        g.setColour (text);
        g.drawText (label.fromFirstOccurrenceOf (" ", false, false), m - 10, box.y0 - 10, std::max (nextM - m + 20, 0), 20,
                    juce::Justification::centred, false);
        if (first)
        {
            const auto boxLeft = std::min (m - 10, box.x0) - 10;
            g.drawText (label.upToFirstOccurrenceOf (" ", false, false), boxLeft, box.y0 - 10,
                        m - 10 < box.x0 ? 20 : m - box.x0 + 10, 20, juce::Justification::centred, false);
            first = false;
        }

        g.setColour (line);
        if (const auto* column = columns.atOrAfter (m))
            g.drawVerticalLine (m, std::floor ((float) box.y0 - 2.0f * valueScale * column->high),
                                std::floor ((float) box.y0 - 2.0f * valueScale * column->low));
        else
            g.drawVerticalLine (m, (float) box.y0 - 10.0f, (float) box.y0 + 10.0f);
    }
}
} // namespace

namespace
{
uint64_t notesWalkedForRepaints = 0;

// How far a phrase moved by a drag lies from where it was rendered, in pixels of the view.
juce::Point<int> overlayMoveOf (const PianoRollRenderedOverlay::Phrase& phrase, const CoordinateState& view)
{
    return { juce::roundToInt ((double) phrase.moved * view.getTimePxPerUnit()),
             juce::roundToInt (view.valueToPixel (phrase.movedPitch) - view.valueToPixel (0.0)) };
}
} // namespace

uint64_t PianoRollRenderedOverlay::getNumNotesWalkedForRepaints() noexcept
{
    return notesWalkedForRepaints;
}

std::vector<PianoRollRenderedOverlay::Phrase> PianoRollRenderedOverlay::findPhrases (const NoteGroup& group, int64_t from, int64_t to)
{
    uint64_t walked = 0;
    return findPhrases (group, from, to, walked);
}

std::vector<PianoRollRenderedOverlay::Phrase> PianoRollRenderedOverlay::findPhrases (const NoteGroup& group, int64_t from, int64_t to, uint64_t& walked)
{
    const auto count = group.getNumNotes();
    if (count == 0)
        return {};
    auto first = std::min (NoteSegmentIterator::at (group, from).index, count - 1);
    auto last = std::min (NoteSegmentIterator::at (group, to).index, count - 1);
    // The runs reaching into the range are grouped only as far as the nearest cuts that hold
    // whatever lies beyond them, so a long passage without rests costs a paint what the view
    // shows. While an edit is open, a drag may have moved notes from anywhere in a run into the
    // view: the whole runs are grouped then.
    const auto leapsCut = group.getOpenEditCount() == 0;
    while (first > 0 && ! overlayCutsBefore (group, first, leapsCut))
        --first;
    while (last + 1 < count && ! overlayCutsBefore (group, last + 1, leapsCut))
        ++last;

    std::vector<Phrase> phrases;
    std::vector<OverlayNote> run;
    int64_t runMoved = 0;
    int32_t runMovedPitch = 0;
    const auto endRun = [&] {
        const auto firstOfRun = phrases.size();
        overlayCutIntoPhrases (run, 0, run.size(), phrases);
        for (auto k = firstOfRun; k < phrases.size(); ++k)
            phrases[k].moved = runMoved, phrases[k].movedPitch = runMovedPitch;
        run.clear();
    };
    walked += (uint64_t) std::max (0, last - first + 1);
    NoteOverlapSweep overlaps (group, first);
    for (int i = first; i <= last; ++i)
    {
        if (i > first && overlayHasGapBefore (group, i))
            endRun();
        // Overlapping notes are not sung, so they neither widen nor lower a phrase.
        const auto* note = group.getNote (i);
        const auto onset = note->getOnset(), end = std::max (onset, note->getEnd());
        if (overlaps.isOverlapped (i))
            continue;
        const auto moved = note->onset - onset;
        const auto movedPitch = note->pitch - note->getOriginalPitch();
        if (! run.empty() && (moved != runMoved || movedPitch != runMovedPitch))
            endRun();
        runMoved = moved;
        runMovedPitch = movedPitch;
        run.push_back ({ onset, end, note->getOriginalPitch() });
    }
    endRun();
    return phrases;
}

float PianoRollRenderedOverlay::phonemeMarkFade (double pixelsPerQuarter, bool showPhonemes)
{
    if (! showPhonemes)
        return 0.0f;
    return (float) juce::jlimit (0.0, 1.0, (pixelsPerQuarter - 20.0) / 10.0);
}

void PianoRollRenderedOverlay::paint (juce::Graphics& g, const juce::Component& area, const Scene& scene)
{
    const auto* group = scene.reference.getTarget();
    const auto width = area.getWidth();
    if (group == nullptr || width <= 0)
        return;

    const auto& view = scene.coordinates;
    const auto offset = scene.reference.blickOffset;
    // The columns each move of a drag draws from: where its phrases were rendered.
    std::map<int, OverlayColumns> columnsByMove;
    const auto columnsFor = [&] (int dx) -> const OverlayColumns& {
        auto found = columnsByMove.find (dx);
        if (found == columnsByMove.end())
            found = columnsByMove.emplace (dx, overlayColumnsOf (scene, -dx, width - dx)).first;
        return found->second;
    };
    std::map<int64_t, juce::String> marks;
    for (const auto& mark : scene.phonemeMarks)
        marks[scene.timeAxis.getBlickFromSeconds (mark.time)] = mark.text;

    const auto valueScale = (float) view.getValuePxPerUnit();
    const auto fade = phonemeMarkFade (view.getTimePxPerUnit() * (double) Blicks::perQuarter, scene.showPhonemes);
    const auto upperColour = area.findColour (0x0FF04002), lowerColour = area.findColour (0x0FF04003);
    const auto highlight = area.findColour (ThemeColourIds::singingFill).darker (0.3f);
    g.setFont (14.0f);

    // Phrases just outside the view fade into it and write labels over its edges.
    const auto reach = (double) (overlayFadeMargin + labelReach);
    const auto visibleFrom = (int64_t) view.pixelToTime (-reach) - offset, visibleTo = (int64_t) view.pixelToTime (width + reach) - offset;
    for (const auto& phrase : findPhrases (*group, visibleFrom, visibleTo))
    {
        // A phrase a drag moved is drawn as far from where it was rendered as its notes are.
        const juce::Graphics::ScopedSaveState moving (g);
        const auto move = overlayMoveOf (phrase, view);
        g.setOrigin (move);
        const auto& columns = columnsFor (move.x);
        // Only the columns being repainted get paths: a partial repaint costs its own width.
        const auto clip = g.getClipBounds();
        const auto found = overlayBoxOf (phrase, scene, -move.x, width - move.x);
        if (! found.has_value() || found->right + labelReach < clip.getX() || found->left - labelReach > clip.getRight())
            continue;
        const auto& box = *found;

        std::vector<OverlayEdgePoint> edge;
        bool audible = false;
        for (int x = box.left; x < box.right; ++x)
        {
            const auto* column = columns.atOrAfter (x);
            if (column == nullptr)
                break;
            edge.push_back ({ x, std::floor ((float) box.y0 - 2.0f * valueScale * column->high),
                              std::floor ((float) box.y0 - 2.0f * valueScale * column->low), column->stamp });
            audible = audible || column->high > overlaySilence || column->low < -overlaySilence;
        }
        if (! audible)
            continue;

        // Each half runs from the base line at the box's left along the edge and back to the base
        // line at its right; cut to the repainted columns, it drops to the base line outside them.
        const auto drawn = overlayPointsReaching (edge, clip.getX(), clip.getRight());
        const auto startX = drawn.first == 0 ? box.left : edge[drawn.first].x;
        const auto endX = drawn.second == edge.size() ? box.right : edge[drawn.second - 1].x;
        juce::Path upper, lower;
        upper.startNewSubPath ((float) startX, (float) box.y0);
        lower.startNewSubPath ((float) startX, (float) box.y0);
        for (auto i = drawn.first; i < drawn.second; ++i)
        {
            upper.lineTo ((float) edge[i].x, edge[i].upper);
            lower.lineTo ((float) edge[i].x, edge[i].lower);
        }
        upper.lineTo ((float) endX, (float) box.y0);
        lower.lineTo ((float) endX, (float) box.y0);
        upper.closeSubPath();
        lower.closeSubPath();
        overlayFillHalf (g, upper, upperColour, box);
        overlayFillHalf (g, lower, lowerColour, box);

        if (scene.showRenderingAnimation)
            overlayStrokeFreshEdges (g, edge, drawn, highlight, box, scene.now);
        if (fade > 0.0f)
            overlayDrawMarks (g, marks, phrase.start + offset - markReach, phrase.end + offset + markReach, box, columns, scene, fade, valueScale);
    }
}

juce::Range<int> PianoRollRenderedOverlay::changedColumns (const Scene& scene, int width, juce::Range<int> changed, bool notesMoved)
{
    const auto* group = scene.reference.getTarget();
    if (group == nullptr || width <= 0 || changed.isEmpty())
        return {};
    auto columns = notesMoved ? changed.expanded (overlayFadeMargin + labelReach) : changed;
    // Columns over the whole width reach no further: the phrases need not be looked up.
    const auto whole = juce::Range<int> (0, width + 1);
    if (columns.contains (whole))
        return whole;
    const auto offset = scene.reference.blickOffset;
    // Phrases beside the columns fade into them.
    const auto from = (int64_t) scene.coordinates.pixelToTime (columns.getStart() - overlayFadeMargin) - offset;
    const auto to = (int64_t) scene.coordinates.pixelToTime (columns.getEnd() + overlayFadeMargin) - offset;
    uint64_t walked = 0;
    const auto phrases = findPhrases (*group, from, to, walked);
    if (notesMoved)
        notesWalkedForRepaints += walked;
    for (const auto& phrase : phrases)
    {
        const auto move = overlayMoveOf (phrase, scene.coordinates).x;
        if (const auto box = overlayBoxOf (phrase, scene, -move, width - move);
            box.has_value() && box->left + move <= columns.getEnd() && columns.getStart() <= box->right + move)
            columns = columns.getUnionWith ({ box->left + move - labelReach, box->right + move + labelReach });
    }
    return columns.getIntersectionWith ({ 0, width + 1 });
}
