// Which model events make instant mode regenerate pitch, and over which notes: the event side of
// the instant-mode processor. Message thread, under the result lock.
#include "editing/InstantModeProcessor.h"
#include "editing/NoteSegments.h"
#include "model/CompoundChange.h"
#include "model/Project.h"

#include <algorithm>
#include <optional>
#include <tuple>

namespace
{
// Limits how far a region widens on either side: backwards from its start through `lowest`,
// forwards from its end through `highest`.
constexpr int64_t regionReach = 2 * Blicks::perQuarter;

// Gives null for a message of another type, so one event can be probed for several types in turn.
template <typename Event>
const Event* as (const juce::Message& message)
{
    return dynamic_cast<const Event*> (&message);
}

bool changesWhatPitchIsGeneratedFrom (const NoteAttributeChanges& c)
{
    return c.toneParamsChanged || c.timingChanged || c.phonemeArraysChanged || c.languageChanged;
}

// A stretch of the group (group blicks) to regenerate, and how far back it may widen.
struct Region
{
    int64_t start, end, lowest;

    static Region of (const Note& note) { return withDefaultReach (note.getOnset(), std::max (note.getEnd(), note.getOnset())); }
    static Region withDefaultReach (int64_t s, int64_t e) { return { s, e, s - regionReach }; }
};
} // namespace

// Peels the path from the root inwards, reading a level and then descending past it, so the
// handlers get a path relative to their own object.
void InstantModeProcessor::handleModelEvent (ObjectPath path, const juce::Message& event)
{
    const juce::ScopedLock sl (resultLock);
    if (as<Project::EventAddRemoveTrack> (event) != nullptr)
        return handleTrackAddRemove (event);
    if (path.getNumLevels() == 0)
        return;

    const auto kind = path.getKind (-1), index = path.getIndex (-1);
    path.descend (1);
    if (kind == Project::libraryKind)
    {
        auto* group = project.getNoteGroup (index);
        const auto below = path.getKind (-1);
        if (group == nullptr || ! (path.getNumLevels() == 0 || below == NoteGroup::noteKind || below == NoteGroup::parameterKind))
            return;
        // One library group can be placed by several references, each with its own offset, voice
        // and takes, so each placement is regenerated.
        for (int t = 0; t < project.getNumTracks(); ++t)
        {
            auto* track = project.getTrack (t);
            for (int n = 1; n <= track->getNumGroupReferences(); ++n)
                if (auto* reference = track->getGroupReference (n); reference->getTarget() == group)
                    handleGroupEvent (*reference, path, event);
        }
    }
    else if (kind == Project::trackKind)
    {
        auto* track = project.getTrack (index);
        if (track == nullptr)
            return;
        if (as<Track::EventAddRemoveGroupReference> (event) != nullptr)
            return handleGroupReferenceAddRemove (*track, event);
        if (path.getNumLevels() == 0)
            return;
        const auto childKind = path.getKind (-1), childIndex = path.getIndex (-1);
        path.descend (1);
        if (childKind == Track::mainRefKind)
        {
            // A voice, database or dictionary change here also goes to the track's other
            // references, with the same path, since the tests for these three don't look at it. A
            // take or a move stays with the main reference.
            handleReferenceEvent (track->mainRef, path, event);
            if (as<NoteGroupReference::EventDictionaryChange> (event) != nullptr || as<NoteGroupReference::EventVoiceChange> (event) != nullptr
                || as<NoteGroupReference::EventDatabaseChange> (event) != nullptr)
                for (int n = 1; n <= track->getNumGroupReferences(); ++n)
                    handleReferenceEvent (*track->getGroupReference (n), path, event);
        }
        else if (childKind == Track::mainGroupKind)
            handleGroupEvent (track->mainRef, path, event);
        else if (childKind == Track::groupReferenceKind)
        {
            // The path counts group references from 0, while getGroupReference has the main
            // reference at 0, hence the shift by one.
            if (auto* reference = track->getGroupReference (childIndex + 1))
                handleReferenceEvent (*reference, path, event);
        }
    }
    else if (kind == Project::timeAxisKind)
    {
        if (const auto* tempo = as<TimeAxis::EventTempoUpdate> (event))
            handleTempoUpdate (tempo->position);
    }
}

// A tempo change moves what follows it in seconds, so each reference is regenerated from the note
// at the change to its last. A change at quarter 10 and an offset of 4 quarters start the search
// at quarter 6 of the group.
void InstantModeProcessor::handleTempoUpdate (int64_t position)
{
    for (int t = 0; t < project.getNumTracks(); ++t)
    {
        auto* track = project.getTrack (t);
        if (track->mainRef.isInstrumental)
            continue;
        for (int n = 0; n <= track->getNumGroupReferences(); ++n)
        {
            auto& reference = *track->getGroupReference (n);
            if (auto* group = reference.getTarget(); group != nullptr && group->getNumNotes() > 0)
                launchJob (InstantModeProcessingJob::LaunchOptions::fromNotes (
                    reference, juce::jlimit (0, group->getNumNotes() - 1, NoteSegmentIterator::at (*group, position - reference.blickOffset).index),
                    group->getNumNotes() - 1, project.getTimeAxis()));
        }
    }
}

void InstantModeProcessor::handleTrackAddRemove (const juce::Message& event)
{
    const auto& change = static_cast<const Project::EventAddRemoveTrack&> (event);
    if (change.isRemoval)
        return cancelJobsOn (static_cast<const Track*> (change.track));
    if (auto* track = project.getTrack (change.index))
        for (int n = 0; n <= track->getNumGroupReferences(); ++n)
            launchOverSpan (*track->getGroupReference (n));
}

void InstantModeProcessor::handleGroupReferenceAddRemove (Track& track, const juce::Message& event)
{
    const auto& change = static_cast<const Track::EventAddRemoveGroupReference&> (event);
    if (change.isRemoval)
        return cancelJobsOn (static_cast<const NoteGroupReference*> (change.removedReference));
    if (auto* reference = track.getGroupReference (change.index))
        launchOverSpan (*reference);
}

// Takes the reference's span in project blicks and finds its notes in group blicks, hence the
// offset taken off. The indices may lie past the last note; the job's constructor caps them.
void InstantModeProcessor::launchOverSpan (NoteGroupReference& reference)
{
    auto* group = reference.getTarget();
    if (group == nullptr || group->getNumNotes() == 0)
        return;
    const auto onset = reference.getOnset();
    const auto end = std::max (onset, onset + reference.getDuration());
    const auto first = NoteSegmentIterator::at (*group, onset - reference.blickOffset).index;
    const auto last = NoteSegments::atOrAfter (*group, end - reference.blickOffset).index;
    launchJob ({ &reference, onset, end, first, last, &project.getTimeAxis() });
}

void InstantModeProcessor::relaunch (NoteGroupReference& reference)
{
    cancelJobsOn (&reference);
    launchOverSpan (reference);
}

void InstantModeProcessor::handleReferenceEvent (NoteGroupReference& reference, ObjectPath path, const juce::Message& event)
{
    const auto* take = as<RetakeList::EventTakeModified> (event);
    const auto* reposition = as<NoteGroupReference::EventReposition> (event);
    const auto* voice = as<NoteGroupReference::EventVoiceChange> (event);
    // Interim steps of a move or voice edit start nothing, which spares a job per step. A take
    // counts only if it is active and the path places it among the reference's pitch takes.
    const bool relaunchNeeded = (take != nullptr && take->isActive && path.getNumLevels() > 0 && path.getKind (-1) == NoteGroupReference::pitchTakesKind)
                                || (reposition != nullptr && reposition->isFinal)
                                || as<NoteGroupReference::EventDatabaseChange> (event) != nullptr
                                || as<NoteGroupReference::EventDictionaryChange> (event) != nullptr
                                || (voice != nullptr && voice->affectsInstantPitch && voice->isFinal);
    if (relaunchNeeded)
        relaunch (reference);
}

void InstantModeProcessor::handleGroupEvent (NoteGroupReference& reference, ObjectPath path, const juce::Message& event)
{
    auto* group = reference.getTarget();
    if (group == nullptr)
        return;
    // Measured only where needed: it walks every note of the group.
    const auto contentLength = [&reference] { return std::max<int64_t> (0, reference.getDuration()); };

    if (const auto* change = as<NoteGroup::EventNotesChanged> (event))
        return holdRegionsOf (reference, *change);

    std::optional<Region> region;
    if (path.getNumLevels() > 1 && path.getKind (-1) == NoteGroup::noteKind)
    {
        // A change of a take the note sings.
        const auto* note = group->getNote (path.getIndex (-1));
        path.descend (1);
        const auto* take = as<RetakeList::EventTakeModified> (event);
        if (note != nullptr && take != nullptr && take->isActive && path.getKind (-1) == 0)
            region = Region::of (*note);
    }
    else if (path.getNumLevels() > 0 && path.getKind (-1) == NoteGroup::parameterKind && path.getIndex (-1) == ParameterType::vibratoEnv)
    {
        const auto* curve = group->getParameter ({ ParameterType::vibratoEnv, {} });
        if (const auto* data = as<Automation::EventDataModified> (event); data != nullptr && curve != nullptr)
        {
            auto s = data->hasRange ? data->affectedRange.start : 0;
            auto e = data->hasRange ? data->affectedRange.end : contentLength();
            const auto& points = curve->getPoints();
            // With no point at or after the edit's end, the edit shapes the curve up to the end of
            // the content. In 16 quarters of content, an edit of 10 to 12 with the last point at
            // 11 becomes 10 to 16; one of 20 to 22 with the last point at 21 becomes an empty
            // region at 16.
            if (points.empty() || points.rbegin()->first < e)
            {
                e = contentLength();
                s = std::min (s, e);
            }
            region = Region::withDefaultReach (s, e);
        }
        else if (as<Automation::EventInterpolationMethodChanged> (event) != nullptr)
            region = Region { 0, contentLength(), -regionReach };
    }
    if (region.has_value())
        holdRegion ({ &reference, region->start, region->end, region->lowest });
}

// Notes that came, went or moved are in the overlap span; a note leaving instant mode, or an
// edit of what pitch is not generated from, needs no new pitch.
void InstantModeProcessor::holdRegionsOf (NoteGroupReference& reference, const NoteGroup::EventNotesChanged& change)
{
    if (const auto& overlaps = change.overlaps)
    {
        const auto region = Region::withDefaultReach (overlaps->rangeStart, overlaps->rangeEnd);
        holdRegion ({ &reference, region.start, region.end, region.lowest });
    }
    // Attribute changes wait until the edit is finalized, so its interim steps hold nothing, while
    // a lyrics edit counts at once.
    for (const auto& edit : change.edits)
        if ((edit.finalized && changesWhatPitchIsGeneratedFrom (edit.finalizedChanges)) || edit.lyricsEdited
            || (edit.instantModeSwitched && edit.note->isInstantMode()))
        {
            const auto region = Region::of (*edit.note);
            holdRegion ({ &reference, region.start, region.end, region.lowest });
        }
}

// Collects regions while a compound change is open and launches them once it is whole. Only the
// region that finds the list empty registers the callback, so many edits in one change lead to one
// launch.
void InstantModeProcessor::holdRegion (const HeldRegion& region)
{
    const auto first = heldRegions.empty();
    heldRegions.push_back (region);
    // The region is in the list by now, so it is found even if the callback runs at once. The
    // callback can outlive the processor, hence the weak flag checked before `this` is used.
    if (first)
        CompoundChange::whenWhole ([this, processorAlive = std::weak_ptr<bool> (alive)] {
            if (processorAlive.lock() != nullptr)
                launchHeldRegions();
        });
}

// Regions of one reference that overlap or touch are launched as one.
void InstantModeProcessor::launchHeldRegions()
{
    const juce::ScopedLock sl (resultLock);
    // A moved-from vector has no guaranteed content, and holdRegion registers the next callback
    // only if the list is empty, so it is cleared explicitly.
    auto regions = std::move (heldRegions);
    heldRegions.clear();
    // Sorting by reference and then start puts regions that can merge side by side, so comparing
    // with the current run is enough.
    std::sort (regions.begin(), regions.end(), [] (const HeldRegion& a, const HeldRegion& b) {
        return std::tie (a.reference, a.start) < std::tie (b.reference, b.start);
    });
    // Each widened region overlaps the next as often as not (a region takes the note after it):
    // launched one by one, each job would replace the last with one over their union, and collect
    // its notes again.
    std::vector<InstantModeProcessingJob::LaunchOptions> ranges;
    const auto widen = [this, &ranges] (const HeldRegion& region) {
        if (auto range = widenedOverInstantNotes (region))
            ranges.push_back (*range);
    };
    std::optional<HeldRegion> run;
    for (const auto& region : regions)
    {
        // In quarters, 0 to 4, 3 to 6 and 6 to 8 become one run of 0 to 8, while 9 to 10 opens a
        // new one. The run keeps the lowest limit of its members, so merging doesn't shorten the
        // reach backwards.
        if (run.has_value() && run->reference == region.reference && region.start <= run->end)
        {
            run->end = std::max (run->end, region.end);
            run->lowest = std::min (run->lowest, region.lowest);
            continue;
        }
        if (run.has_value())
            widen (*run);
        run = region;
    }
    if (run.has_value())
        widen (*run);
    launchJobs (std::move (ranges));
}

// A reference removed while the change was open has gone by now.
bool InstantModeProcessor::placesAGroupOfTheProject (const NoteGroupReference* reference) const
{
    // Compares addresses without looking behind the pointer, which may no longer lead to a live
    // reference.
    for (int t = 0; t < project.getNumTracks(); ++t)
    {
        auto* track = project.getTrack (t);
        for (int n = 0; n <= track->getNumGroupReferences(); ++n)
            if (track->getGroupReference (n) == reference)
                return true;
    }
    return false;
}

// Within reach of the region.
std::optional<InstantModeProcessingJob::LaunchOptions> InstantModeProcessor::widenedOverInstantNotes (const HeldRegion& region)
{
    // Must come before the reference is dereferenced below.
    if (! placesAGroupOfTheProject (region.reference))
        return std::nullopt;
    auto& reference = *region.reference;
    auto* group = reference.getTarget();
    if (group == nullptr || group->getNumNotes() == 0)
        return std::nullopt;

    auto s = region.start;
    const auto e = region.end;
    // Searching one blick before the start finds the preceding segment even when the region begins
    // exactly on a note. That segment and the one at or after the end set the initial range,
    // whether or not they are in instant mode.
    auto r = NoteSegmentIterator::at (*group, s - 1);
    auto q = NoteSegments::atOrAfter (*group, e);
    auto first = r.index, last = std::max (r.index, q.index);
    auto top = e;

    const auto begin = NoteSegmentIterator::begin (*group);
    // Steps back until a rest, a note out of instant mode, the group's start or the limit. With
    // instant notes of one quarter each, numbered by onset, a region of 8 to 9 has its limit at 6:
    // from note 7 it takes 6, then 5, and stops because 5 is below the limit.
    while (r != begin && ! r.isRest && s >= region.lowest)
    {
        --r;
        if (r.isRest || ! group->getNote (r.index)->isInstantMode())
            break;
        s = r.startBlick;
        first = r.index;
        last = std::max (last, first);
        top = std::max (top, r.startBlick);
    }
    const auto highest = e + regionReach;
    // Goes forward on similar terms, measured from the region's own end. In the same example it
    // takes notes 9, 10 and 11, then stops because `top` is 12 and `highest` is 11.
    while (! NoteSegments::isPastEnd (q) && q.nonEmpty && ! q.isRest && top <= highest && group->getNote (q.index)->isInstantMode())
    {
        last = q.index;
        top = q.endBlick;
        first = std::min (first, last);
        ++q;
    }

    // The searches can end outside the notes, and fromNotes reads the notes at both indices.
    const auto count = group->getNumNotes();
    return InstantModeProcessingJob::LaunchOptions::fromNotes (reference, juce::jlimit (0, count - 1, first), juce::jlimit (0, count - 1, last),
                                                                project.getTimeAxis());
}
