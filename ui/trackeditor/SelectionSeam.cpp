/*
 * Builds partial clearing, lifting and committing of points from the selection's whole-selection
 * calls. Clearing one kind means copying the selection, clearing everything and selecting the rest
 * again. Curves are looked up through the selection's current reference, so without a reference or
 * target group there is nothing to edit. beginEdits() comes before finishEdits(), which only
 * commits curves that are being edited.
 */
#include "ui/trackeditor/SelectionSeam.h"

#include "model/NoteGroup.h"

#include <algorithm>

namespace
{
Automation* curveOfSelection (const TrackInnerSelectionState& selection, const ParameterType& type)
{
    auto* reference = selection.getCurrentReference();
    auto* group = reference != nullptr ? reference->getTarget() : nullptr;
    return group != nullptr ? group->getParameter (type) : nullptr;
}

// Clears the selection and selects again what is to stay (group references always).
void clearAllBut (TrackInnerSelectionState& selection, bool finishEdits, bool keepNotes, bool keepPoints)
{
    // These are copies, taken before clearAll() empties the selection they come from.
    const auto notes = selection.getSelectedNotes();
    const auto groups = selection.getSelectedGroupReferences();
    const auto points = selection.getSelectedPoints();
    selection.clearAll (finishEdits);
    if (keepNotes)
        for (auto* note : notes)
            selection.selectNote (note);
    for (auto* group : groups)
        selection.selectGroup (group);
    if (keepPoints)
        for (auto& entry : points)
            selection.selectPoints (entry.type, entry.times);
}
} // namespace

namespace SelectionSeam
{
std::vector<int64_t> selectedTimes (const TrackInnerSelectionState& selection, const NoteGroupReference* reference,
                                    const ParameterType& type)
{
    // Times are only meaningful within the group of the current reference, so a different one gets
    // an empty result even for the same type.
    if (reference == nullptr || selection.getCurrentReference() != reference)
        return {};
    for (auto& entry : selection.getSelectedPoints())
        if (entry.type == type)
        {
            auto times = entry.times;
            std::sort (times.begin(), times.end());
            return times;
        }
    return {};
}

bool hasSelectedPoints (const TrackInnerSelectionState& selection, const NoteGroupReference* reference,
                        const ParameterType& type)
{
    return ! selectedTimes (selection, reference, type).empty();
}

void clearPoints (TrackInnerSelectionState& selection, bool finishEdits)
{
    clearAllBut (selection, finishEdits, true, false);
}

void clearNotes (TrackInnerSelectionState& selection, bool finishEdits)
{
    clearAllBut (selection, finishEdits, false, true);
}

void beginEdits (TrackInnerSelectionState& selection)
{
    // A curve already being edited is left alone, so a second call doesn't lift its points again.
    for (auto& entry : selection.getSelectedPoints())
        if (auto* curve = curveOfSelection (selection, entry.type); curve != nullptr && ! entry.times.empty() && ! curve->isEditing())
            curve->beginEdit (entry.times);
}

void finishEdits (TrackInnerSelectionState& selection, int64_t timeShift)
{
    // A copy, since the selection is rebuilt below from the times held here.
    const auto entries = selection.getSelectedPoints();
    std::vector<Clipboard::SelectedPoints> landed;
    for (auto& entry : entries)
        if (auto* curve = curveOfSelection (selection, entry.type); curve != nullptr && curve->isEditing())
        {
            curve->finishEdit (true);
            auto& moved = landed.emplace_back (Clipboard::SelectedPoints { entry.type, {} });
            // A point lifted at 1000 with a shift of -200 is selected again at 800.
            for (auto t : entry.times)
                moved.times.push_back (t + timeShift);
        }
    // With no edit committed the selection stays as it is.
    if (landed.empty())
        return;
    // The edits are already committed above, so clearing must not finish them again.
    clearPoints (selection, false);
    for (auto& entry : landed)
        selection.selectPoints (entry.type, entry.times);
}
} // namespace SelectionSeam
