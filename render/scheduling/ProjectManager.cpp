/*
 * Keeps a render-side mirror of the project's tracks and group references and steers it by the
 * document's events. An event enters at handleModelEvent, which shows it to the playback and
 * bounce sources that exist, takes one level off its path and hands the rest to the track or group
 * managers concerned. The lists change on the message thread under their locks, so that thread may
 * walk them unlocked, while another thread takes the project's lock first and a track's lock
 * second. Findings of render jobs come back as reports, are kept per note and end as sentences for
 * the user.
 */
#include "render/scheduling/ProjectManager.h"
#include "render/scheduling/VoiceAvailability.h"

#include "model/Project.h"
#include "model/Track.h"
#include "render/scheduling/ProjectAudioSource.h"
#include "render/scheduling/ProjectBouncer.h"

namespace LRS
{
//==============================================================================
ProjectManager::TrackRenderState::TrackRenderState (ProjectManager& o, Scheduler* s, Track& t)
    : owner (o), scheduler (s), track (t)
{
    const juce::ScopedLock sl (lock);
    // The main reference has to come first: its manager is addressed as managers[0], and further
    // references count from 1, so reference k and manager k share an index.
    managers.add (new GroupManager (owner, scheduler, track.mainRef));
    for (int i = 1; i <= track.getNumGroupReferences(); ++i)
        managers.add (new GroupManager (owner, scheduler, *track.getGroupReference (i)));
}

ProjectManager::TrackRenderState::~TrackRenderState()
{
    const juce::ScopedLock sl (lock);
    for (int i = managers.size(); --i >= 0;)
        managers.remove (i);
}

int ProjectManager::TrackRenderState::getNumGroupManagers() const
{
    const juce::ScopedLock sl (lock);
    return managers.size();
}

GroupManager* ProjectManager::TrackRenderState::getGroupManager (int index) const
{
    const juce::ScopedLock sl (lock);
    // An index out of range gives null, as OwnedArray checks it. The lock covers only the lookup,
    // so another thread must hold getLock() for as long as it uses the pointer.
    return managers[index];
}

void ProjectManager::TrackRenderState::setLyricsResults (LyricsProcessor::TrackResult* results)
{
    // Remembered so that a manager inserted later can pick up its own result. Results pair with
    // managers by index; a manager beyond the end of the results gets null, as does every manager
    // when the results go.
    lyricsResults = results;
    for (int j = 0; j < managers.size(); ++j)
        managers[j]->setLyricsResult (results != nullptr && j < (int) results->groups.size() ? results->groups[(size_t) j].get() : nullptr);
}

void ProjectManager::TrackRenderState::handleAddRemoveGroupReference (int index, bool removal)
{
    const juce::ScopedLock sl (lock);
    if (removal)
    {
        if (index >= 0 && index < managers.size())
            managers.remove (index);
        return;
    }
    // On insertion the model already holds the new reference, and the index is used for both the
    // model and the managers, which keeps the two lists in step.
    auto* reference = track.getGroupReference (index);
    if (reference == nullptr)
        return;
    auto* manager = managers.insert (index, new GroupManager (owner, scheduler, *reference));
    if (lyricsResults != nullptr && index < (int) lyricsResults->groups.size())
        manager->setLyricsResult (lyricsResults->groups[(size_t) index].get());
}

void ProjectManager::TrackRenderState::handleGroupReferenceIndexChange (int from, int to)
{
    const juce::ScopedLock sl (lock);
    // The target is clamped to the list: with 4 managers, a move from 1 to 9 ends at 3. A source
    // outside the list is ignored.
    if (from != to && from >= 0 && from < managers.size())
        managers.move (from, juce::jlimit (0, managers.size() - 1, to));
}

void ProjectManager::TrackRenderState::forOtherManagers (const std::function<void (GroupManager&)>& function)
{
    for (int i = 1; i < managers.size(); ++i)
        function (*managers[i]);
}

void ProjectManager::TrackRenderState::handleEvent (ObjectPath path, const juce::Message& event)
{
    // An empty path means that the event concerns the track itself, here its list of references.
    if (path.getNumLevels() == 0)
    {
        if (const auto* change = dynamic_cast<const Track::EventAddRemoveGroupReference*> (&event))
        {
            handleAddRemoveGroupReference (change->index, change->isRemoval);
            // Called after the list's lock is released. A group that went may have been the last
            // one a waiting block lacked.
            owner.wakeBlockReaders();
        }
        else if (const auto* move = dynamic_cast<const Track::EventGroupReferenceIndexChange*> (&event))
            handleGroupReferenceIndexChange (move->oldIndex, move->newIndex);
        return;
    }
    // The main group and main reference cases use managers[0] without a further check.
    if (managers.isEmpty())
        return;

    // Read before descend, which drops this level and leaves the path relative to the group or
    // reference it names.
    const auto kind = path.getKind (-1), index = path.getIndex (-1);
    path.descend (1);
    switch (kind)
    {
        case Track::mainGroupKind:
        {
            managers[0]->handleNoteGroupEvent (path, event);
            // Every further reference adds the main group's curves to its own.
            const auto* modified = dynamic_cast<const Automation::EventDataModified*> (&event);
            const auto curveKind = path.getKind (-1);
            // Only edits of a parameter or vocal mode curve go further. Note edits in the main
            // group stop at its own manager, since the other references have notes of their own.
            if (modified == nullptr || path.getNumLevels() != 1 || (curveKind != NoteGroup::parameterKind && curveKind != NoteGroup::vocalModeKind))
                return;
            const auto* curve = curveKind == NoteGroup::parameterKind ? track.mainGroup.getParameter ({ path.getIndex (-1), {} })
                                                                      : track.mainGroup.getVocalModeAt (path.getIndex (-1));
            if (curve == nullptr)
                return;
            forOtherManagers ([&] (GroupManager& manager) {
                // The range is in the main group's own time, so the main reference's offset goes
                // along with it. Without a range the extent of the edit is unknown and the whole
                // group is redone.
                if (modified->hasRange)
                    manager.invalidateCurveEdit (*curve, modified->affectedRange.start, modified->affectedRange.end, track.mainRef.blickOffset);
                else
                    manager.invalidateGroup();
            });
            return;
        }

        case Track::mainRefKind:
        {
            const auto inTimbreTakes = path.getNumLevels() > 0 && path.getKind (-1) == NoteGroupReference::timbreTakesKind;
            if (inTimbreTakes)
            {
                const auto* take = dynamic_cast<const RetakeList::EventTakeModified*> (&event);
                if (take == nullptr)
                    return;
                managers[0]->handleReferenceEvent (path, event);
                // Other references are redone only for the take in use; an edit of an inactive
                // take stays with the main reference's manager.
                if (take->isActive)
                    forOtherManagers ([] (GroupManager& manager) { manager.invalidateGroup(); });
                return;
            }

            managers[0]->handleReferenceEvent (path, event);
            // Deeper events, such as those on a part of the main reference, concern its own
            // manager alone. Below, a dictionary or database change reaches just the references
            // that leave theirs empty, while a voice change reaches all of them, but only once it
            // is final.
            if (path.getNumLevels() != 0)
                return;
            // References that inherit from the main one follow its changes.
            if (dynamic_cast<const NoteGroupReference::EventDictionaryChange*> (&event) != nullptr)
                forOtherManagers ([] (GroupManager& m) { if (m.getReference().dictionary.isEmpty()) m.invalidateGroup(); });
            else if (dynamic_cast<const NoteGroupReference::EventDatabaseChange*> (&event) != nullptr)
                forOtherManagers ([] (GroupManager& m) { if (m.getReference().database.name.isEmpty()) m.invalidateGroup(); });
            else if (const auto* voice = dynamic_cast<const NoteGroupReference::EventVoiceChange*> (&event); voice != nullptr && voice->isFinal)
                forOtherManagers ([] (GroupManager& m) { m.invalidateGroup(); });
            return;
        }

        case Track::groupReferenceKind:
            // The path counts further references from 0 while managers[0] is the main one, so path
            // index 0 goes to managers[1].
            if (index + 1 < managers.size())
                managers[index + 1]->handleReferenceEvent (path, event);
            return;

        default:
            return;
    }
}

//==============================================================================
ProjectManager::ProjectManager (Scheduler* s, Project& p, OutputBuffer::Format f)
    : format (f), scheduler (s), project (p)
{
    // Comes before the tracks, because getTimeAxis returns null until the first snapshot is stored
    // and group managers are made in the loop below.
    takeTimeAxisSnapshot();
    for (int i = 0; i < project.getNumTracks(); ++i)
        tracks.add (new TrackRenderState (*this, scheduler, *project.getTrack (i)));
    // Registered once the tracks stand and removed first in the destructor, so the registration
    // never spans a half-built track list.
    VoiceAvailability::add (this);
}

ProjectManager::~ProjectManager()
{
    VoiceAvailability::remove (this);
    stopTimer();
    // Their readers stop waiting for the tracks before the tracks go.
    bouncer.reset();
    audioSource.reset();
    const juce::ScopedLock sl (lock);
    for (int i = tracks.size(); --i >= 0;)
        tracks.remove (i);
}

int ProjectManager::getNumTracks() const
{
    const juce::ScopedLock sl (lock);
    return tracks.size();
}

// Null when out of range. The lock is released on return, so a thread other than the message
// thread holds getLock() around both the call and the use of the result; the lock is re-entrant,
// which makes that possible.
ProjectManager::TrackRenderState* ProjectManager::getTrack (int index) const
{
    const juce::ScopedLock sl (lock);
    return tracks[index];
}

GroupManager* ProjectManager::getGroupManager (int trackIndex, int groupIndex) const
{
    const auto* state = getTrack (trackIndex);
    return state != nullptr ? state->getGroupManager (groupIndex) : nullptr;
}

int ProjectManager::countActiveJobs() const
{
    const juce::ScopedLock sl (lock);
    int count = 0;
    for (auto* state : tracks)
    {
        // Project lock first, then track lock: the same order as in ProjectOutputReader, since
        // opposite orders in two threads could deadlock. The getters below take the track's lock
        // again, which a CriticalSection allows.
        const juce::ScopedLock stateLock (state->getLock());
        for (int i = 0; i < state->getNumGroupManagers(); ++i)
            count += state->getGroupManager (i)->countActiveJobs();
    }
    return count;
}

ProjectAudioSource& ProjectManager::getAudioSource()
{
    if (audioSource == nullptr)
        audioSource = std::make_unique<ProjectAudioSource> (*this, playbackBufferCapacity);
    return *audioSource;
}

ProjectBouncer& ProjectManager::getBouncer()
{
    if (bouncer == nullptr)
        bouncer = std::make_unique<ProjectBouncer> (*this);
    return *bouncer;
}

void ProjectManager::deliverNoteReport (const NoteReport& report)
{
    // The job may have outlived the manager it names.
    auto* group = liveGroupManagers.contains (report.group) ? report.group : nullptr;
    // Such a report speaks of the whole group, so its note fields are not looked at. An empty
    // string inside the optional is a finding too: it replaces an earlier reason when the voice
    // sings again.
    if (report.toneInsteadOfVoice.has_value())
    {
        if (group != nullptr)
            group->setToneInsteadOfVoice (*report.toneInsteadOfVoice);
        return;
    }
    // The insertion succeeds only for a text not seen before, which limits each to one call. The
    // group plays no part here, so a problem is told even when its group has gone.
    if (report.text.isNotEmpty() && reportedProblems.insert (report.text).second && onRenderProblem != nullptr)
        onRenderProblem (report.text);
    if (group != nullptr)
        group->getNoteProblems()->set (report.onset, report.lyric, report.reason);
}

namespace
{
// The notes of one track left silent for one cause: how many, and the earliest of them.
struct SilentNotes
{
    struct First
    {
        const GroupManager* group;
        // Counts from 0; describe prints it plus 1.
        int index;
        double seconds;
        juce::String reason;
    };

    void add (const GroupManager& group, int index, double seconds, const juce::String& reason)
    {
        // The count is tested first because `first` is still empty for the first note. On a tie
        // the note added earlier stays: times 4.0, 2.5, 2.5 give count 3 and the second note.
        if (++count == 1 || seconds < first->seconds)
            first = First { &group, index, seconds, reason };
    }

    // " 2 notes silent <because> (the first, note 3 "la" at 1.00 s: <why>)."
    juce::String describe (const juce::String& trackName, const juce::String& becauseOne, const juce::String& becauseMany) const
    {
        // Needs at least one added note, otherwise `first` is empty. The target exists, because
        // notes are added only from groups that have one.
        const auto& notes = *first->group->getReference().getTarget();
        const auto noteName = "note " + juce::String (first->index + 1) + " \"" + notes.getNote (first->index)->lyrics + "\" at "
                              + juce::String (first->seconds, 2) + " s: " + first->reason;
        return "Track " + trackName + " left " + (count == 1 ? "1 note silent " + becauseOne + " (" : juce::String (count) + " notes silent " + becauseMany + " (the first, ")
               + noteName + ").";
    }

    int count = 0;
    std::optional<First> first;
};

// "it overlaps note 4 "how"": the first other note over its span.
juce::String describeOverlap (const NoteGroup& notes, int index)
{
    const auto& note = *notes.getNote (index);
    // The span is at least one blick long, so a note of zero length is still looked up. The range
    // also yields the note itself, which the index test skips.
    for (const auto& over : notes.readNotesInRange (note.getOnset(), std::max (note.getOnset() + 1, note.getEnd())))
        if (over.index != index)
            return "it overlaps note " + juce::String (over.index + 1) + " \"" + over.note->lyrics + "\"";
    return "it overlaps another note";
}
} // namespace

juce::StringArray ProjectManager::describeWhatWasNotSung (bool allTracks)
{
    noteReports.deliverPending();
    const auto& axis = project.getTimeAxis();
    juce::StringArray said;
    for (auto* state : tracks)
    {
        const auto& track = state->getTrack();
        if (! allTracks && ! track.renderEnabled)
            continue;
        const auto name = "\"" + track.name + "\"";
        // One tally per cause for the whole track, so several groups share one sentence and the
        // earliest note is sought across all of them.
        SilentNotes unsingable, overlapping;
        for (int i = 0; i < state->getNumGroupManagers(); ++i)
        {
            auto& group = *state->getGroupManager (i);
            // Groups of one track that fell back for the same reason give the same sentence, which
            // is added once.
            if (const auto& why = group.getToneInsteadOfVoice(); why.isNotEmpty())
                said.addIfNotAlreadyThere ("Track " + name + " was sung by the default tone instead of its voice: " + why + ".");
            const auto* notes = group.getReference().getTarget();
            const auto& marks = *group.getNoteProblems();
            // The flags are indexed like the notes. A reference without a target gets an empty
            // list, and the loop below then does not run.
            const auto overlapped = notes != nullptr ? notes->findOverlappedNotes (0, notes->getNumNotes() - 1) : std::vector<bool>();
            for (int n = 0; notes != nullptr && n < notes->getNumNotes(); ++n)
            {
                // An overlapped note is never sung, whatever its last render found of its lyric.
                const auto& note = *notes->getNote (n);
                // A note's onset counts from its group's start; the reference's offset places it
                // in the project. Onset 100 under offset 400 is converted at 500.
                const auto seconds = axis.getSecondsFromBlick (note.getOnset() + group.getReference().blickOffset);
                if (overlapped[(size_t) n])
                    overlapping.add (group, n, seconds, {});
                else if (const auto reason = marks.get (note); reason.isNotEmpty())
                    unsingable.add (group, n, seconds, reason);
            }
        }
        if (unsingable.count > 0)
            said.add (unsingable.describe (name, "that its voice cannot sing", "that its voice cannot sing"));
        if (overlapping.count > 0)
        {
            overlapping.first->reason = describeOverlap (*overlapping.first->group->getReference().getTarget(), overlapping.first->index);
            said.add (overlapping.describe (name, "because it overlaps another", "because they overlap others"));
        }
    }
    return said;
}

// Takes no lock and so belongs on the message thread, where the lists change. The function must
// not add or remove tracks or groups during the walk.
void ProjectManager::forEachGroupManager (const std::function<void (GroupManager&)>& function)
{
    for (auto* state : tracks)
        for (int i = 0; i < state->getNumGroupManagers(); ++i)
            function (*state->getGroupManager (i));
}

void ProjectManager::setLyricsResults (const LyricsProcessor::ResultTable* results)
{
    // Held as a bare pointer for tracks inserted later, so the table must outlive its use here.
    // Passing null clears it down to the group managers.
    lyricsResults = results;
    for (int i = 0; i < tracks.size(); ++i)
        tracks[i]->setLyricsResults (results != nullptr ? results->getTrack (i) : nullptr);
}

void ProjectManager::setThrottleFactor (double factor)
{
    forEachGroupManager ([factor] (GroupManager& manager) { manager.setThrottleFactor (factor); });
    throttleFactor = factor;
}

void ProjectManager::setPlaybackStatus (bool playing, bool recording, double positionSeconds)
{
    forEachGroupManager ([&] (GroupManager& manager) {
        manager.setPlaybackStatus (playing, positionSeconds);
        // The delay is set on every call, so the first status without recording brings it back to
        // 0.
        manager.setStartDelay (recording ? 500 : 0);
    });
}

void ProjectManager::setVisibleRange (int64_t startBlick, int64_t endBlick, bool applyNow)
{
    if (applyNow)
    {
        // A request still waiting would otherwise replace this newer range when its timer fired.
        stopTimer();
        applyVisibleRange (startBlick, endBlick);
        return;
    }
    pendingVisibleStart = startBlick;
    pendingVisibleEnd = endBlick;
    // Applied once the view has stood still a while: every restart puts it off again.
    startTimer (visibleRangeSettleMs);
}

void ProjectManager::applyVisibleRange (int64_t startBlick, int64_t endBlick)
{
    // Both ends are converted on the one snapshot held here. A reversed range becomes an empty
    // one: 3.0 s to 2.0 s is passed on as 3.0 s to 3.0 s.
    const auto axis = getTimeAxis();
    const auto start = axis->getSecondsFromBlick (startBlick);
    const auto end = std::max (axis->getSecondsFromBlick (endBlick), start);
    forEachGroupManager ([&] (GroupManager& manager) { manager.setVisibleRange (start, end); });
}

void ProjectManager::timerCallback()
{
    // A juce::Timer repeats until stopped; this makes it fire once per series of requests.
    stopTimer();
    applyVisibleRange (pendingVisibleStart, pendingVisibleEnd);
}

void ProjectManager::handleModelEvent (ObjectPath path, const juce::Message& event)
{
    if (path.isGlobal)
        return;

    // Tests the member instead of calling getAudioSource, so that an event does not create a
    // source. The path is passed on before descend shortens it.
    if (audioSource != nullptr)
    {
        audioSource->getEmbeddedAudioSource().handleModelEvent (path, event);
        if (path.getNumLevels() > 0)
            audioSource->getMetronome().updateTimeAxis (path);
    }
    if (bouncer != nullptr)
        bouncer->getSource().getEmbeddedAudioSource().handleModelEvent (path, event);

    if (path.getNumLevels() == 0)
    {
        if (const auto* change = dynamic_cast<const Project::EventAddRemoveTrack*> (&event))
        {
            handleAddRemoveTrack (change->index, change->isRemoval);
            wakeBlockReaders();
        }
        return;
    }

    const auto kind = path.getKind (-1), index = path.getIndex (-1);
    path.descend (1);
    switch (kind)
    {
        case Project::timeAxisKind:
            if (const auto* tempo = dynamic_cast<const TimeAxis::EventTempoUpdate*> (&event))
                handleTempoUpdate (*tempo);
            return;

        case Project::libraryKind:
        {
            // Several references in different tracks may share one library group, so each manager
            // whose target it is gets the event.
            const auto* group = project.getNoteGroup (index);
            forEachGroupManager ([&] (GroupManager& manager) {
                if (group != nullptr && manager.getReference().getTarget() == group)
                    manager.handleNoteGroupEvent (path, event);
            });
            return;
        }

        case Project::trackKind:
            if (auto* state = tracks[index])
                state->handleEvent (path, event);
            return;

        default:
            return;
    }
}

void ProjectManager::takeTimeAxisSnapshot()
{
    // The copy is finished before it is stored, so another thread sees the old map or the new one,
    // never one half written.
    auto snapshot = std::make_shared<TimeAxis>();
    *snapshot = project.getTimeAxis();
    timeAxis.store (std::move (snapshot));
}

void ProjectManager::handleTempoUpdate (const TimeAxis::EventTempoUpdate& event)
{
    // Published first, so that managers asking for the time axis below convert with the new tempo.
    takeTimeAxisSnapshot();

    const auto from = project.getTimeAxis().getSecondsFromBlick (event.position);
    forEachGroupManager ([from] (GroupManager& manager) {
        // The same blicks now last a different number of seconds, so lengths are renewed before
        // the audio from the change onwards is invalidated.
        manager.updateLength();
        manager.invalidateFromSeconds (from);
    });
}

void ProjectManager::handleAddRemoveTrack (int index, bool removal)
{
    const juce::ScopedLock sl (lock);
    if (removal)
    {
        if (index >= 0 && index < tracks.size())
            tracks.remove (index);
        return;
    }
    // The project must already hold the new track at this index, as the state is built from it.
    auto* track = project.getTrack (index);
    if (track == nullptr)
        return;
    auto* state = tracks.insert (index, new TrackRenderState (*this, scheduler, *track));
    if (lyricsResults != nullptr)
        state->setLyricsResults (lyricsResults->getTrack (index));
}

void ProjectManager::handleDatabaseNotification (const juce::String& databaseName, const juce::String& version)
{
    forEachGroupManager ([&] (GroupManager& manager) {
        const auto database = manager.getReference().getEffectiveDatabase();
        if (database.name != databaseName)
            return;
        // A named version spares groups pinned to a different version.
        const auto pinnedElsewhere = version.isNotEmpty() && version != "-1" && database.version != "-1"
                                     && database.version != "-2" && database.version != version;
        // With version "120" announced, a group on "120", "-1" or "-2" is redone and one on "110"
        // is spared. An empty or "-1" announcement redoes every group using that database.
        if (! pinnedElsewhere)
            manager.invalidateGroup();
    });
}
} // namespace LRS
