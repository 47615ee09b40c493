/*
 * Keeps the track editor's selection in step with the edits made to it. Notes and group references
 * are held by the two selectable bases, while selected control points live here as sets of times,
 * one entry per curve type, resolved through the current reference's group. A drag runs beginDrag,
 * moveDrag and finishEdits in that order: the first hands the selected times to the curves as
 * pending edits, the last reads the moved positions back into the sets. Deleting during such an
 * edit ends it first, so that the points go from where they were dragged to.
 */
#include "editing/TrackInnerSelectionState.h"
#include "model/Project.h"
#include "editing/viewmodels/CoordinateState.h"
#include "model/CompoundChange.h"

namespace
{
// Padding passed to getPaddedNoteSpan when selectPointsForNotes looks for the points around a
// note.
constexpr int64_t eighthNote = 352800000;

bool isVocalMode (const ParameterType& type) { return type.index == ParameterType::vocalMode; }
} // namespace

TrackInnerSelectionState::TrackInnerSelectionState (NestedObject* parentObject) : SelectionStateBase (parentObject)
{
    // Entries for the base parameters before the vocal modes; other types come on demand.
    for (int32_t i = 0; i < ParameterType::vocalMode; ++i)
        pointSelections.push_back ({ ParameterType { i, {} }, {} });
}

// Null when no reference is set, so a caller has to test the result before it asks for a curve.
NoteGroup* TrackInnerSelectionState::getCurrentGroup() const
{
    return currentReference != nullptr ? currentReference->getTarget() : nullptr;
}

Automation* TrackInnerSelectionState::findCurve (const ParameterType& type) const
{
    auto* group = getCurrentGroup();
    return group != nullptr ? group->getParameter (type) : nullptr;
}

// Searches by type and appends an empty entry when there is none. The returned reference points
// into the vector, and a later call that appends may move the storage, so don't hold it across
// another call.
TrackInnerSelectionState::PointSelection& TrackInnerSelectionState::findOrCreateEntry (const ParameterType& type)
{
    for (auto& entry : pointSelections)
        if (entry.type == type)
            return entry;
    return pointSelections.emplace_back (PointSelection { type, {} });
}

//==============================================================================
bool TrackInnerSelectionState::hasSelectedPoints() const
{
    return std::any_of (pointSelections.begin(), pointSelections.end(), [] (const auto& e) { return ! e.times.empty(); });
}

// Counts the times in the sets. Points that beginParameterEdits has lifted into a curve's pending
// edit have left the sets, so they don't count while a drag runs.
int TrackInnerSelectionState::getNumSelectedPoints() const
{
    int count = 0;
    for (const auto& entry : pointSelections)
        count += (int) entry.times.size();
    return count;
}

bool TrackInnerSelectionState::hasSelectedContent() const
{
    return ! selectedNotes.empty() || ! selectedGroups.empty() || hasSelectedPoints();
}

bool TrackInnerSelectionState::hasUnfinishedParameterEdits() const
{
    auto* group = getCurrentGroup();
    if (group == nullptr)
        return false;
    for (const auto& type : group->getAllAutomations())
        if (! isVocalMode (type) && group->getParameter (type)->isEditing())
            return true;
    return false;
}

bool TrackInnerSelectionState::hasUnfinishedEdits() const
{
    return hasUnfinishedNoteEdits() || hasUnfinishedGroupEdits() || hasUnfinishedParameterEdits();
}

// The sets are ordered, so each curve's times come out ascending. Curves without selected points
// are left out.
std::vector<Clipboard::SelectedPoints> TrackInnerSelectionState::getSelectedPoints() const
{
    std::vector<Clipboard::SelectedPoints> result;
    for (const auto& entry : pointSelections)
        if (! entry.times.empty())
            result.push_back ({ entry.type, { entry.times.begin(), entry.times.end() } });
    return result;
}

//==============================================================================
void TrackInnerSelectionState::selectPoints (const ParameterType& type, const std::vector<int64_t>& times)
{
    // A curve that can't be found ends the call before an entry is made or an event is posted.
    const auto* curve = findCurve (type);
    if (curve == nullptr)
        return;
    auto& entry = findOrCreateEntry (type);
    // Times without a point on the curve are dropped and repeats collapse in the set: with points
    // at 100 and 200, asking for 100, 100 and 150 adds just 100. The event below goes out even if
    // nothing was added.
    for (const auto t : times)
        if (curve->getPoints().count (t) != 0)
            entry.times.insert (t);
    postSelectionEvent (std::make_unique<EventParameterSelection> (type, true));
}

void TrackInnerSelectionState::selectAllPoints (const ParameterType& type)
{
    if (const auto* curve = findCurve (type))
    {
        // Gathers the times first, so that a single selectPoints call, and with it a single event,
        // covers the whole curve.
        std::vector<int64_t> times;
        for (const auto& point : curve->getPoints())
            times.push_back (point.first);
        selectPoints (type, times);
    }
}

void TrackInnerSelectionState::selectPointsForNotes (const ParameterType& type)
{
    // A curve that was found implies a group, so the null test on the curve covers the use of the
    // group below as well.
    const auto* curve = findCurve (type);
    auto* group = getCurrentGroup();
    if (curve == nullptr)
        return;
    // Walks a copy, so the loop doesn't depend on selectedNotes staying unchanged while
    // selectPoints posts events. Each note posts its own event; a point within two padded spans is
    // still selected once.
    for (const auto* note : std::vector<Note*> (selectedNotes))
    {
        const auto* own = dynamic_cast<const NoteGroup*> (note->getParent());
        const auto index = own != nullptr ? own->getChildIndex (note) : -1;
        const auto [from, to] = group->getPaddedNoteSpan (index, eighthNote);
        std::vector<int64_t> times;
        for (const auto& point : curve->getPointsInRange (from, to, false))
            times.push_back (point.first);
        selectPoints (type, times);
    }
}

// Ends an open edit of the curve before dropping the times, and returns whether there was one.
// Erasing a time that isn't selected has no effect.
bool TrackInnerSelectionState::unselectPoints (const ParameterType& type, const std::vector<int64_t>& times)
{
    bool finished = false;
    if (auto* curve = findCurve (type); curve != nullptr && curve->isEditing())
    {
        curve->finishEdit (true);
        finished = true;
    }
    auto& entry = findOrCreateEntry (type);
    for (const auto t : times)
        entry.times.erase (t);
    postSelectionEvent (std::make_unique<EventParameterSelection> (type, false));
    return finished;
}

// Returns whether an open edit was ended. The sets are emptied in any case, even without a current
// group, but the entries themselves stay in the list.
bool TrackInnerSelectionState::clearParameters (bool finishEdits)
{
    bool finished = false;
    if (finishEdits)
        if (auto* group = getCurrentGroup())
            for (const auto& type : group->getAllAutomations())
            {
                findOrCreateEntry (type);
                if (auto* curve = group->getParameter (type); curve->isEditing())
                {
                    curve->finishEdit (true);
                    finished = true;
                }
            }
    for (auto& entry : pointSelections)
        entry.times.clear();
    postSelectionEvent (std::make_unique<EventClearParameters>());
    return finished;
}

bool TrackInnerSelectionState::clearAll (bool finishEdits)
{
    const CompoundChange edit;
    if (currentReference == nullptr)
        return false;
    // Each result is stored first. Joined directly by ||, the first true would keep the remaining
    // clears from running.
    const auto notes = clearNotes (finishEdits);
    const auto groups = clearGroups (finishEdits);
    const auto points = clearParameters (finishEdits);
    return notes || groups || points;
}

//==============================================================================
void TrackInnerSelectionState::beginParameterEdits()
{
    auto* group = getCurrentGroup();
    if (group == nullptr)
        return;
    for (const auto& type : group->getAllAutomations())
    {
        // A type met for the first time gets an empty entry and is then skipped, as there is
        // nothing to lift.
        auto& entry = findOrCreateEntry (type);
        if (entry.times.empty())
            continue;
        auto* curve = group->getParameter (type);
        // An undo may have removed a selected point since it was selected; only points the curve
        // still has can be lifted into the edit.
        std::vector<int64_t> times;
        for (const auto t : entry.times)
            if (curve->getPoints().count (t) != 0)
                times.push_back (t);
        // From here on the curve's pending edit carries the points. The old times would be stale
        // once the drag moves them, so the set is emptied and finishParameterEdits fills it anew.
        entry.times.clear();
        if (! times.empty())
            curve->beginEdit (times);
    }
}

void TrackInnerSelectionState::finishParameterEdits()
{
    auto* group = getCurrentGroup();
    if (group == nullptr)
        return;
    std::vector<PointSelection> entries;
    for (const auto& type : group->getAllAutomations())
    {
        // This list replaces pointSelections as a whole, so each type the group has gets an entry,
        // which stays empty unless its curve is being edited.
        auto& entry = entries.emplace_back (PointSelection { type, {} });
        auto* curve = group->getParameter (type);
        if (curve->isEditing())
            for (const auto& point : curve->getPendingPoints())
                entry.times.insert (point.first);
    }
    // The edits end only after the loop above has read the pending positions, which belong to the
    // open edit.
    for (const auto& type : group->getAllAutomations())
        if (auto* curve = group->getParameter (type); curve->isEditing())
            curve->finishEdit (true);
    pointSelections = std::move (entries);
}

void TrackInnerSelectionState::finishEdits()
{
    const CompoundChange edit;
    finishParameterEdits();
    NoteSelectable::finishEdits();
    NoteGroupReferenceSelectable::finishEdits();
}

void TrackInnerSelectionState::deleteSelection()
{
    const CompoundChange edit;
    auto* group = getCurrentGroup();
    if (group == nullptr)
        return;

    // The flag and both lists are taken before anything is cleared, because the clears below end
    // the edits and empty the selection.
    const auto editing = hasUnfinishedParameterEdits();
    const auto references = selectedGroups;
    const auto notes = selectedNotes;
    std::vector<PointSelection> points;
    if (editing)
    {
        // With points in a pending edit the sets are empty, so finishParameterEdits has to fill
        // them before they are copied. clearAll would end the edits without that step.
        clearNotes (true);
        clearGroups (true);
        finishParameterEdits();
        points = pointSelections;
        clearParameters (true);
    }
    else
    {
        // The sets still hold the points here, and clearAll empties them, so the copy comes first.
        points = pointSelections;
        clearAll (true);
    }

    // The index is looked up anew for each note, since a removal shifts the notes behind it.
    for (auto* note : notes)
        if (auto* own = dynamic_cast<NoteGroup*> (note->getParent()))
            own->removeNote (own->getChildIndex (note), true);

    for (auto* reference : references)
    {
        auto* track = reference->getTrack();
        if (track == nullptr)
            continue;
        // A main reference isn't removed by itself: an instrumental one takes its whole track with
        // it, and any other main reference stays.
        if (! reference->isMain)
            track->removeGroupReference (reference->getIndexInParent(), true);
        else if (auto* project = track->getProject(); project != nullptr && reference->isInstrumental)
            for (int i = 0; i < project->getNumTracks(); ++i)
                if (project->getTrack (i) == track)
                {
                    project->removeTrack (i, true);
                    // The removal changes the track count and the indices, so the search must not
                    // go on.
                    break;
                }
    }

    for (const auto& entry : points)
        if (auto* curve = group->getParameter (entry.type); curve != nullptr && ! entry.times.empty())
            curve->removePoints ({ entry.times.begin(), entry.times.end() }, true);
}

bool TrackInnerSelectionState::simplifySelectedParameters()
{
    auto* group = getCurrentGroup();
    if (group == nullptr)
        return true;
    bool succeeded = true;
    for (const auto& type : group->getAllAutomations())
    {
        // A range needs two ends, so a curve with fewer than two selected points is skipped.
        const auto& entry = findOrCreateEntry (type);
        if (entry.times.size() < 2)
            continue;
        // The first and last times of the ordered set bound the range: 100, 300 and 700 give 100
        // to 700. The call stands before && so that a curve which fails doesn't keep later ones
        // from being simplified.
        succeeded = group->getParameter (type)->simplify (*entry.times.begin(), *entry.times.rbegin(), true, 0.02, 0.05) && succeeded;
    }
    return succeeded;
}

juce::String TrackInnerSelectionState::makeStatusText() const
{
    if (! hasSelectedContent())
        return "Selection cleared.";
    // Only kinds with something selected get a part: two notes and three points read "Current
    // selection: 2 notes, 3 control points".
    juce::StringArray parts;
    if (! selectedNotes.empty())
        parts.add (juce::String (selectedNotes.size()) + " notes");
    if (! selectedGroups.empty())
        parts.add (juce::String (selectedGroups.size()) + " groups");
    if (const auto points = getNumSelectedPoints(); points != 0)
        parts.add (juce::String (points) + " control points");
    return "Current selection: " + parts.joinIntoString (", ");
}

//==============================================================================
void TrackInnerSelectionState::beginDrag()
{
    // Lifts the selected points into pending edits, which moveDrag shifts and finishEdits closes.
    beginParameterEdits();
    NoteSelectable::beginDrag (false);
    if (! selectedGroups.empty())
        NoteGroupReferenceSelectable::beginDrag();
}

void TrackInnerSelectionState::moveDrag (int64_t timeDelta, int32_t pitchDelta, const CoordinateState* coordinates)
{
    const CompoundChange step;
    NoteGroupReferenceSelectable::moveDrag (timeDelta, pitchDelta, coordinates);
    NoteSelectable::moveDrag (timeDelta, pitchDelta, coordinates, currentReference);

    // Points follow what the notes really moved (after clamping and snapping).
    auto applied = timeDelta;
    // The first note stands for all, and a group counts only when no note is selected. If its
    // snapshot onset was 1000 and a delta of 130 left it at 1120, the points move by 120. With
    // only points selected they take the raw delta.
    if (! selectedNotes.empty())
        applied = selectedNotes.front()->onset - (noteSnapshot.empty() ? 0 : noteSnapshot.front().onset);
    else if (! selectedGroups.empty())
        applied = selectedGroups.front()->blickOffset - (groupSnapshot.empty() ? 0 : groupSnapshot.front()->blickOffset);

    // The value delta is zero, so a pitch change of the notes leaves the values of the points
    // alone.
    if (auto* group = getCurrentGroup())
        for (const auto& type : group->getAllAutomations())
            group->getParameter (type)->updatePendingEdit (applied, 0.0f);
}

void TrackInnerSelectionState::resizeDrag (bool leftEdge, int32_t pixels, const CoordinateState& coordinates)
{
    // Only the notes are resized; pending point edits get no update here.
    NoteSelectable::resizeDrag (leftEdge, pixels, coordinates, currentReference);
}
