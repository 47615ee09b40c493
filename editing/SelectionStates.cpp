/*
 * Keeps track of what is selected in the two editors and closes edits still open on it. Curves are
 * not stored: selected points carry a parameter type, and the curve is looked up through the
 * current reference's target group. Clearing must finish edits first, because the selection lists
 * are what leads to the objects being edited.
 */
#include "editing/ArrangementSelectionState.h"
#include "editing/TrackInnerSelectionState.h"
#include "model/NoteGroup.h"

#include <algorithm>

// Without a current reference it returns before clearing anything. The result tells whether an
// edit was finished, not whether something was selected.
bool TrackInnerSelectionState::clearAll (bool finishEdits)
{
    if (currentReference == nullptr)
        return false;

    bool finished = false;
    if (finishEdits)
    {
        finished = finishNoteEdits();
        // The call stands left of ||, so it runs even when note edits were already finished;
        // swapped, group edits could stay open.
        finished = finishGroupReferenceEdits() || finished;
        for (const auto& points : selectedPoints)
            if (auto* curve = findCurve (points.type); curve != nullptr && curve->isEditing())
            {
                curve->finishEdit (true);
                finished = true;
            }
    }
    selectedNotes.clear();
    selectedGroups.clear();
    selectedPoints.clear();
    return finished;
}

bool TrackInnerSelectionState::hasSelectedContent() const
{
    if (! selectedNotes.empty() || ! selectedGroups.empty())
        return true;
    // An entry may have an empty time list, so its presence alone does not count as a selection.
    return std::any_of (selectedPoints.begin(), selectedPoints.end(), [] (const auto& p) { return ! p.times.empty(); });
}

bool TrackInnerSelectionState::hasUnfinishedEdits() const
{
    const auto noteOpen = std::any_of (selectedNotes.begin(), selectedNotes.end(), [] (const Note* n) { return n->hasSnapshot(); });
    const auto groupOpen = std::any_of (selectedGroups.begin(), selectedGroups.end(), [] (const NoteGroupReference* r) { return r->isBeingEdited; });
    const auto curveOpen = std::any_of (selectedPoints.begin(), selectedPoints.end(), [this] (const auto& p) {
        const auto* curve = findCurve (p.type);
        return curve != nullptr && curve->isEditing();
    });
    return noteOpen || groupOpen || curveOpen;
}

Automation* TrackInnerSelectionState::findCurve (const ParameterType& type) const
{
    auto* group = currentReference != nullptr ? currentReference->getTarget() : nullptr;
    return group != nullptr ? group->getParameter (type) : nullptr;
}

void TrackInnerSelectionState::selectPoints (const ParameterType& type, const std::vector<int64_t>& times)
{
    const auto* curve = findCurve (type);
    if (curve == nullptr)
        return;

    auto entry = std::find_if (selectedPoints.begin(), selectedPoints.end(), [&] (const auto& p) { return p.type == type; });
    if (entry == selectedPoints.end())
        entry = selectedPoints.insert (selectedPoints.end(), Clipboard::SelectedPoints { type, {} });
    // Times without a point on the curve and times already selected are skipped; the event goes
    // out even if none was added.
    for (const auto t : times)
        if (curve->getPoints().count (t) != 0 && std::find (entry->times.begin(), entry->times.end(), t) == entry->times.end())
            entry->times.push_back (t);
    sendEvent (std::make_unique<EventParameterSelection>());
}

//==============================================================================
bool ArrangementSelectionState::hasUnfinishedEdits() const
{
    return std::any_of (selectedGroups.begin(), selectedGroups.end(), [] (const NoteGroupReference* r) { return r->isBeingEdited; });
}

bool ArrangementSelectionState::clearAll (bool finishEdits)
{
    // With finishEdits false the finishing call is skipped, so open edits stay open after their
    // groups leave the selection.
    const auto finished = finishEdits && finishGroupReferenceEdits();
    selectedGroups.clear();
    return finished;
}
