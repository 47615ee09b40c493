/*
 * Edits that act on the current note selection: closing gaps, merging notes, adding curve points,
 * and resetting or recomputing pitch. Methods that write note fields directly do so between the
 * group's beginNoteEdit and finishNoteEdit, and unselect a note before deleting it. Both pitch
 * resets share one routine that flattens a curve around the selected notes and differ in the curve
 * and attributes they pass on to it or clear. Child indices are looked up late, because deletions
 * shift them.
 */
#include "editing/SelectedNoteEdits.h"
#include "editing/InstantModeProcessor.h"
#include "editing/TrackInnerSelectionState.h"
#include "model/NoteGroup.h"
#include "model/CompoundChange.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int64_t resetWidening = 352800000; // an eighth note
constexpr int64_t resetRamp = 22050000;      // a 128th note

NoteGroup* owningGroup (const Note* note) { return dynamic_cast<NoteGroup*> (note->getParent()); }

// The union of the selected notes' widened spans as disjoint intervals, no two touching.
std::vector<std::pair<int64_t, int64_t>> widenedSpansOf (TrackInnerSelectionState& state)
{
    std::vector<std::pair<int64_t, int64_t>> spans;
    auto* group = state.getCurrentGroup();
    // The current group must exist by now, since it is asked for the span of every selected note.
    for (const auto* note : state.getSelectedNotesSorted())
    {
        const auto* own = owningGroup (note);
        const auto span = group->getPaddedNoteSpan (own != nullptr ? own->getChildIndex (note) : -1, resetWidening);
        if (span.second > span.first)
            spans.push_back (span);
    }
    std::sort (spans.begin(), spans.end());
    std::vector<std::pair<int64_t, int64_t>> merged;
    // Sorting by start lets one pass compare each span with the last merged one only. Spans 0 to
    // 10, 10 to 20 and 30 to 40 become 0 to 20 and 30 to 40.
    for (const auto& span : spans)
        if (! merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max (merged.back().second, span.second);
        else
            merged.push_back (span);
    return merged;
}

void clearCurveUnderSelectedNotes (TrackInnerSelectionState& state, Automation& curve)
{
    const auto intervals = widenedSpansOf (state);
    // All intervals are emptied before any zero is added, so the values read below no longer
    // depend on points about to be removed.
    for (const auto& [a, b] : intervals)
        curve.removePointsInRange (a, b, true);

    // Zero points a ramp inside each end meet the points left outside.
    const auto addZeroAt = [&curve] (int64_t t) {
        const auto value = curve.getValueAt (t, curve.getInterpolationMethod());
        if (value != 0.0f || std::isnan (value))
            curve.addPoint (t, 0.0f, true);
    };
    for (const auto& [a, b] : intervals)
    {
        const auto t1 = a + resetRamp;
        addZeroAt (t1);
        // In an interval shorter than two ramps, the maximum keeps the second zero from landing
        // before the first.
        addZeroAt (std::max (t1, b - resetRamp));
    }
}
} // namespace

// Stretches each selected note to the onset of the next note in its group, whether or not that one
// is selected. With a threshold of 100, a note from 0 to 400 followed by one at 480 gets the
// duration 480; a gap of 101 is left alone.
void SelectedNoteEdits::removeShortSilences (TrackInnerSelectionState& state, int64_t threshold)
{
    const CompoundChange edit;
    for (auto* note : state.getSelectedNotesSorted())
    {
        auto* group = owningGroup (note);
        // Looked up anew for each note, because a removal earlier in the loop shifts the indices
        // after it. The last note of a group has no successor and is skipped below.
        const auto index = group != nullptr ? group->getChildIndex (note) : -1;
        if (index < 0 || index >= group->getNumNotes() - 1)
            continue;
        const auto* next = group->getNote (index + 1);
        const auto gap = next->onset - note->getEnd();
        // A negative gap, meaning an overlap, passes this test too: a note from 0 to 500 with the
        // next at 400 is cut to 400.
        if (gap == 0 || gap > threshold)
            continue;

        // Meeting the next onset would leave this note with no duration at all, so it is removed
        // instead.
        if (next->onset == note->onset)
        {
            // The note is deleted: it must not stay selected.
            state.unselectNote (note, false);
            group->removeNote (group->getChildIndex (note), true);
            continue;
        }
        group->beginNoteEdit (index);
        note->duration = next->onset - note->onset;
        note->sendRepositionEvent();
        group->finishNoteEdit (index, -1, true);
    }
}

// Each note must end exactly where the next begins: 0 to 100 and 100 to 250 can be merged, but a
// start of 99 or 101 rules it out.
bool SelectedNoteEdits::canMergeSelectedNotes (const NoteSelectable& selection)
{
    if (selection.getNumSelectedNotes() < 2)
        return false;
    const auto sorted = selection.getSelectedNotesSorted();
    for (size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i]->getOnset() != sorted[i - 1]->getEnd())
            return false;
    return true;
}

// keep takes over the whole range from the first selected note's onset to the last one's end, and
// the other selected notes are deleted. Adjacency is not checked again here, so callers should ask
// canMergeSelectedNotes first.
void SelectedNoteEdits::mergeSelectedNotes (NoteSelectable& selection, Note& keep)
{
    const CompoundChange edit;
    const auto sorted = selection.getSelectedNotesSorted();
    auto* group = owningGroup (&keep);
    if (sorted.empty() || group == nullptr)
        return;

    // Both ends are read now, because the notes they come from may be deleted in the loop.
    const auto start = sorted.front()->getOnset();
    const auto end = sorted.back()->getEnd();
    juce::String lyrics;
    bool sawPlus = false, sawDash = false;
    // Real lyrics are joined in order and the markers dropped: "hel", "+" and "lo" give "hello". A
    // marker survives only when there is no other text, and plus wins over dash.
    for (auto* note : sorted)
    {
        if (Note::isPlusLyric (note->lyrics))
            sawPlus = true;
        else if (Note::isDashLyric (note->lyrics))
            sawDash = true;
        else
            lyrics += note->lyrics;

        if (note != &keep)
        {
            // Merged notes are deleted: they must not stay selected.
            selection.unselectNote (note, false);
            if (auto* own = owningGroup (note))
                own->removeNote (own->getChildIndex (note), true);
        }
    }
    if (lyrics.isEmpty())
        lyrics = sawPlus ? "+" : (sawDash ? "-" : "");

    // Must follow the deletions, which can move keep to a lower index.
    const auto index = group->getChildIndex (&keep);
    group->beginNoteEdit (index);
    keep.onset = start;
    keep.duration = end - start;
    keep.lyrics = lyrics;
    keep.sendRepositionEvent();
    keep.sendLyricsEditEvent();
    group->finishNoteEdit (index, -1, true);
    selection.selectNote (&keep);
}

void SelectedNoteEdits::createAnchorPoints (TrackInnerSelectionState& state, const ParameterType& type, int64_t separation)
{
    state.clearParameters (true);
    auto* group = state.getCurrentGroup();
    auto* curve = group != nullptr ? group->getParameter (type) : nullptr;
    if (curve == nullptr)
        return;

    std::vector<int64_t> added;
    const auto method = curve->getInterpolationMethod();
    for (const auto* note : state.getSelectedNotesSorted())
    {
        const auto d = note->getDuration(), o = note->getOnset();
        // Too short for two separate points, so one goes in the middle. With a separation of 100,
        // a note at 1000 lasting 150 gets a point at 1075, while one lasting 500 gets points at
        // 1100 and 1400.
        if (d < 2 * separation)
        {
            const auto t = o + d / 2;
            curve->addPoint (t, curve->getValueAt (t, method), true);
            added.push_back (t);
            continue;
        }
        const auto t1 = o + separation, t2 = o + d - separation;
        // Both values are read before either point is added, so the first point cannot influence
        // the value of the second.
        const auto v1 = curve->getValueAt (t1, method), v2 = curve->getValueAt (t2, method);
        curve->addPoint (t1, v1, true);
        curve->addPoint (t2, v2, true);
        added.push_back (t1);
        added.push_back (t2);
    }
    state.selectPoints (type, added);
}

// Clears the group's pitch curve around the selected notes, then the notes' own pitch attributes,
// as either alone would leave part of the pitch edits in place.
void SelectedNoteEdits::resetSelectedNotesPitch (TrackInnerSelectionState& state)
{
    auto* group = state.getCurrentGroup();
    if (group == nullptr)
        return;
    clearCurveUnderSelectedNotes (state, *group->getParameter ({ ParameterType::pitchDelta, {} }));
    state.resetPitchAttributes();
}

void SelectedNoteEdits::resetSelectedNotesInstantModePitch (TrackInnerSelectionState& state)
{
    auto* reference = state.getCurrentReference();
    if (reference == nullptr || reference->getTarget() == nullptr)
        return;
    // This curve belongs to the reference, not to its group, so the group's own pitchDelta points
    // stay as they are.
    clearCurveUnderSelectedNotes (state, reference->systemPitchDelta);
    state.resetSystemPitchAttributes();
}

// Groups the selected notes into runs of neighbouring indices, both ends included: 2, 3, 5, 6 and
// 9 give (2, 3), (5, 6) and (9, 9). Notes outside the current group are dropped.
std::vector<std::pair<int, int>> SelectedNoteEdits::selectedNoteRuns (const TrackInnerSelectionState& state)
{
    const auto* group = state.getCurrentGroup();
    if (group == nullptr)
        return {};
    std::vector<int> indices;
    for (const auto* note : state.getSelectedNoteArray())
        if (const auto index = group->getChildIndex (note); index >= 0)
            indices.push_back (index);
    std::sort (indices.begin(), indices.end());
    std::vector<std::pair<int, int>> runs;
    for (const auto index : indices)
        if (! runs.empty() && index <= runs.back().second + 1)
            runs.back().second = std::max (runs.back().second, index);
        else
            runs.emplace_back (index, index);
    return runs;
}

void SelectedNoteEdits::recomputeSelectedNotesPitch (const TrackInnerSelectionState& state, InstantModeProcessor& processor)
{
    auto* reference = state.getCurrentReference();
    if (reference == nullptr)
        return;
    // One launch per run, so adjacent notes are handed over together and unselected notes between
    // runs are left out.
    for (const auto& [first, last] : selectedNoteRuns (state))
        processor.launchForNotes (*reference, first, last);
}
