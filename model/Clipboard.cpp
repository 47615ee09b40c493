/*
 * Keeps detached copies of selected notes, group references and parameter points, and pastes them
 * as new objects into a track, a group or an arrangement. Copying shifts notes and points into
 * track time; each paste then works out one offset with getPasteOffset and adds it to the stored
 * times, so spacing is kept. The group references and their track indices are parallel lists that
 * must grow and shrink together. Each paste opens its CompoundChange first and shares one
 * UndoTransaction among its steps.
 */
#include "model/Clipboard.h"

#include "model/Project.h"
#include "model/ProjectBounds.h"
#include "model/CompoundChange.h"

#include <algorithm>

bool Clipboard::hasParameterPoints() const
{
    // Looks at the points, since clearing leaves emptied curves in the list.
    return std::any_of (parameterCurves.begin(), parameterCurves.end(), [] (const auto& curve) { return ! curve->getPoints().empty(); });
}

void Clipboard::clearParameterPoints()
{
    for (auto& curve : parameterCurves)
        curve->removeAll (false);
}

// Finds the curve of this type or appends an empty one, which keeps one curve per type. The
// returned reference survives later growth of the vector because the curves are held by pointer.
Automation& Clipboard::storedCurveFor (const ParameterType& type)
{
    for (auto& curve : parameterCurves)
        if (curve->getType() == type)
            return *curve;
    parameterCurves.push_back (std::make_unique<Automation> (type));
    return *parameterCurves.back();
}

//==============================================================================
void Clipboard::copyFromTrackSelection (const TrackSelection& selection, int64_t origin, bool hasOrigin)
{
    notes.clear();
    clearParameterPoints();

    const auto* current = selection.getCurrentReference();
    // Moves group time to track time: a note at 100 in a group whose reference sits at 400 is
    // stored at 500.
    const auto offset = current != nullptr ? current->blickOffset : 0;
    for (const auto* note : selection.getSelectedNotes())
    {
        notes.push_back (*note);
        notes.back().onset += offset;
    }

    copyGroupReferences (selection.getSelectedGroupReferences());

    const auto* group = current != nullptr ? current->getTarget() : nullptr;
    for (const auto& [type, times] : selection.getSelectedPoints())
    {
        const auto* source = group != nullptr && ! times.empty() ? group->getParameter (type) : nullptr;
        if (source == nullptr)
            continue;
        auto& stored = storedCurveFor (type);
        // A selected time at which the curve has no point is skipped.
        for (const auto t : times)
            if (const auto point = source->getPoints().find (t); point != source->getPoints().end())
                stored.addPoint (t + offset, point->second, false);
    }

    copyOrigin = origin;
    hasCopyOrigin = hasOrigin;
    // Sent last, when the contents and the origin both belong to the new copy.
    sendEvent (std::make_unique<EventContentChanged>());
}

void Clipboard::copyFromArrangementSelection (const ArrangementSelection& selection, int64_t origin, bool hasOrigin)
{
    notes.clear();
    clearParameterPoints();
    copyGroupReferences (selection.getSelectedGroupReferences());
    copyOrigin = origin;
    hasCopyOrigin = hasOrigin;
    sendEvent (std::make_unique<EventContentChanged>());
}

// Adds exactly one track index per reference, -1 when it has no track or project, because
// pasteIntoArrangement reads both lists with the same index.
void Clipboard::copyGroupReferences (const std::vector<NoteGroupReference*>& references)
{
    groupReferences.clear();
    trackIndices.clear();
    for (const auto* reference : references)
    {
        groupReferences.push_back (*reference);
        // Only the group id is kept: the group may be gone by the time of the paste.
        groupReferences.back().setTarget (nullptr);

        const auto* track = reference->getTrack();
        const auto* project = track != nullptr ? track->getProject() : nullptr;
        trackIndices.push_back (project != nullptr ? project->getChildIndex (track) : -1);
    }
}

//==============================================================================
int64_t Clipboard::getContentStart (int64_t base) const
{
    // The maximum stands for "nothing found", so an empty clipboard gives base itself. With the
    // earliest item at 480 and a base of 100 the result is 580.
    auto earliest = std::numeric_limits<int64_t>::max();
    for (const auto& note : notes)
        earliest = std::min (earliest, note.onset);
    for (const auto& curve : parameterCurves)
        if (! curve->getPoints().empty())
            earliest = std::min (earliest, curve->getPoints().begin()->first);
    for (const auto& reference : groupReferences)
        earliest = std::min (earliest, reference.blickOffset);
    return earliest == std::numeric_limits<int64_t>::max() ? base : base + earliest;
}

// Returns the shift to add to every stored time. If the mode's shift would put content too early,
// all of it moves later together: content at 100 with a shift of -250 would start at -150, so a
// lower bound of 0 raises the shift to -100.
int64_t Clipboard::getPasteOffset (const PasteOptions& options, int64_t earliest, int64_t lowerBound) const
{
    // Covers a caller whose earliest leaves out the points; getContentStart has already counted
    // them.
    for (const auto& curve : parameterCurves)
        if (! curve->getPoints().empty())
            earliest = std::min (earliest, curve->getPoints().begin()->first);

    auto offset = options.time;
    // With the earliest item at 480 and a time of 1920 the shift is 1440. Relative mode without a
    // copied origin falls back to shifting by the plain time.
    if (options.mode == PasteOptions::earliestAtTime)
        offset -= earliest;
    else if (options.mode == PasteOptions::keepRelativeToVisibleRange && hasCopyOrigin)
        offset -= copyOrigin;

    // Content never lands before the lower bound.
    if (const auto start = getContentStart (offset); start < lowerBound)
        offset += lowerBound - start;
    return offset;
}

//==============================================================================
void Clipboard::pasteNotesAndPoints (NoteGroup& group, int64_t offset, int64_t minimumTime, TrackSelection* selection,
                                     const PasteOptions& options, UndoTransaction& undo)
{
    for (const auto& stored : notes)
    {
        auto note = std::make_unique<Note> (stored);
        note->onset += offset;
        // Taken before the move, which leaves the unique_ptr empty; the selection needs the object
        // that the group now owns.
        auto* pasted = note.get();
        // Opens the undo record only before the first change, so an empty clipboard leaves no
        // empty undo step.
        undo.beginIfNeeded();
        group.addNote (std::move (note), -1, true);
        if (selection != nullptr)
            selection->selectNote (pasted);
    }

    // Counted before the loop because redirecting to the panel's vocal mode is only unambiguous
    // when a single curve has points.
    const auto curvesWithPoints = std::count_if (parameterCurves.begin(), parameterCurves.end(), [] (const auto& c) { return ! c->getPoints().empty(); });
    for (const auto& stored : parameterCurves)
    {
        if (stored->getPoints().empty())
            continue;

        // A single vocal mode goes into the vocal mode the parameter panel shows.
        auto type = stored->getType();
        if (curvesWithPoints == 1 && options.hasTargetParameter && type.index == ParameterType::vocalMode
            && options.targetParameter.index == ParameterType::vocalMode)
            type = options.targetParameter;

        undo.beginIfNeeded();
        auto* target = group.getParameter (type);
        // The group has no curve of this type yet, so one is created and added undoably before it
        // receives points.
        if (target == nullptr)
        {
            auto mode = std::make_unique<Automation> (type, &group);
            target = mode.get();
            group.addVocalMode (std::move (mode), -1, true);
        }

        std::vector<int64_t> pastedTimes;
        // Both callers pass the bound they gave to getPasteOffset, so this test is a second guard.
        // Only times really pasted are selected.
        for (const auto& [t, v] : stored->getPoints())
            if (t + offset >= minimumTime)
            {
                target->addPoint (t + offset, v, true);
                pastedTimes.push_back (t + offset);
            }
        if (selection != nullptr && ! pastedTimes.empty())
            selection->selectPoints (type, pastedTimes);
    }
}

// Counts the notes alone; points and group references do not enter into this bound.
juce::String Clipboard::findBoundCrossedByPasteInto (const NoteGroup& group) const
{
    return ProjectBounds::findExcessOfNotesInto (group, (int64_t) notes.size());
}

bool Clipboard::pasteIntoTrack (Track& track, const PasteOptions& options, TrackSelection* selection)
{
    // Declared first and so destroyed last: reactions queued during the paste wait until
    // everything is placed and selected.
    const CompoundChange paste;
    // Checked before the selection is cleared, so a refused paste leaves the selection as it was.
    if (findBoundCrossedByPasteInto (track.mainGroup).isNotEmpty())
        return false;
    const auto offset = getPasteOffset (options, getContentStart (0), 0);
    UndoTransaction undo { track };
    if (selection != nullptr)
        undo.begun = selection->clearAll (true); // the paste joins the edits it finished

    pasteNotesAndPoints (track.mainGroup, offset, 0, selection, options, undo);

    auto* project = track.getProject();
    // Without a project the stored group ids cannot be looked up, so the paste succeeds only if
    // there were no references to place.
    if (project == nullptr)
        return groupReferences.empty();

    bool allPlaced = true;
    for (const auto& stored : groupReferences)
    {
        auto* group = project->findNoteGroupByUUID (stored.groupID);
        if (group == nullptr)
        {
            // A reference whose group is gone is skipped and the rest are still pasted; the result
            // reports the loss.
            allPlaced = false;
            continue;
        }
        auto copy = std::make_unique<NoteGroupReference> (stored);
        // Stored references have a null target, so the group found by id is set before the track
        // receives the copy.
        copy->setTarget (group);
        copy->blickOffset += offset;
        auto* pasted = copy.get();
        undo.beginIfNeeded();
        track.addGroupReference (std::move (copy), 0, true);
        if (selection != nullptr)
            selection->selectGroup (pasted);
    }
    return allPlaced;
}

bool Clipboard::pasteIntoGroup (NoteGroupReference& reference, const PasteOptions& options, TrackSelection* selection)
{
    const CompoundChange paste;
    auto* group = reference.getTarget();
    if (group == nullptr)
        return groupReferences.empty();
    if (findBoundCrossedByPasteInto (*group).isNotEmpty())
        return false;

    // The paste time is taken relative to the reference; nothing lands before the track's 0.
    auto relative = options;
    // With the reference at 400, a paste time of 1000 becomes 600 in group time, and the bound of
    // -400 is the track's 0.
    relative.time -= reference.blickOffset;
    const auto offset = getPasteOffset (relative, getContentStart (0), -reference.blickOffset);

    UndoTransaction undo { reference };
    if (selection != nullptr)
        undo.begun = selection->clearAll (true);
    pasteNotesAndPoints (*group, offset, -reference.blickOffset, selection, options, undo);
    // Group references are not pasted into a group, so having some gives false even though the
    // notes and points went in.
    return groupReferences.empty();
}

// Puts each reference on the track at the index it was copied from, in whichever project is given.
// A missing track, a missing group or an instrumental track skips that reference and makes the
// result false.
bool Clipboard::pasteIntoArrangement (Project& project, const PasteOptions& options, ArrangementSelection* selection)
{
    const CompoundChange paste;
    const auto offset = getPasteOffset (options, getContentStart (0), 0);
    UndoTransaction undo { project };
    if (selection != nullptr)
        undo.begun = selection->clearAll (true);

    bool allPlaced = true;
    for (size_t i = 0; i < groupReferences.size(); ++i)
    {
        const auto& stored = groupReferences[i];
        auto* track = project.getTrack (trackIndices[i]);
        auto* group = project.findNoteGroupByUUID (stored.groupID);
        if (track == nullptr || group == nullptr || track->mainRef.isInstrumental)
        {
            allPlaced = false;
            continue;
        }

        auto copy = std::make_unique<NoteGroupReference> (stored);
        copy->setTarget (group);
        // The offset already keeps the earliest content at 0 or later; the clamp holds that rule
        // for each reference on its own.
        copy->blickOffset = std::max<int64_t> (0, copy->blickOffset + offset);
        auto* pasted = copy.get();
        undo.beginIfNeeded();
        track->addGroupReference (std::move (copy), 0, true);
        if (selection != nullptr)
            selection->selectGroup (pasted);
    }
    return allPlaced;
}
