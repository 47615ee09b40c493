#include "lyrics/LyricsProcessor.h"

#include "lyrics/LyricsProcessingJob.h"
#include "model/NoteSegmentIterator.h"
#include "model/PointerTable.h"
#include "model/Project.h"
#include "model/Track.h"

#include <algorithm>
#include <set>

namespace
{
// Selects the queued and running jobs of one key for removal, noting whether there were any.
struct JobsOfKey : juce::ThreadPool::JobSelector
{
    explicit JobsOfKey (const LyricsProcessor::JobKey& k) : key (k) {}
    bool isJobSuitable (juce::ThreadPoolJob* job) override
    {
        const auto* lyricsJob = dynamic_cast<LyricsProcessingJob*> (job);
        if (lyricsJob == nullptr || lyricsJob->getKey() != key || lyricsJob->shouldExit())
            return false;
        found = true;
        return true;
    }
    LyricsProcessor::JobKey key;
    bool found = false;
};

// Finds, and leaves in place, a job of one key that has not copied its entry yet. Called with
// the event lock held, under which jobs copy their entries.
struct WaitingJobOfKey : juce::ThreadPool::JobSelector
{
    explicit WaitingJobOfKey (const LyricsProcessor::JobKey& k) : key (k) {}
    bool isJobSuitable (juce::ThreadPoolJob* job) override
    {
        const auto* lyricsJob = dynamic_cast<LyricsProcessingJob*> (job);
        if (lyricsJob != nullptr && lyricsJob->getKey() == key && ! lyricsJob->shouldExit() && ! lyricsJob->hasCopiedEntry())
            found = true;
        return false;
    }
    LyricsProcessor::JobKey key;
    bool found = false;
};

// Returns the entries shifted.
template <typename Entries>
size_t moveEntry (Entries& entries, int from, int to)
{
    const int count = (int) entries.size();
    if (from == to || from < 0 || from >= count)
        return 0;
    to = std::clamp (to, 0, count - 1);
    // A rotation shifts only the entries between the two places; an erase and an insert would
    // shift the whole tail twice.
    const auto at = entries.begin();
    if (from < to)
        std::rotate (at + from, at + from + 1, at + to + 1);
    else
        std::rotate (at + to, at + from, at + from + 1);
    return (size_t) std::abs (to - from) + 1;
}
} // namespace

LyricsProcessor::LyricsProcessor (DictionaryManager& dictionaryManager, const LyricsVoiceCatalogue* voiceCatalogue)
    : dictionaries (dictionaryManager), voices (voiceCatalogue)
{
}

LyricsProcessor::~LyricsProcessor()
{
    // Running jobs finish (and, asked to stop, deliver nothing) before anything they use goes.
    pool.removeAllJobs (true, -1);
    if (project != nullptr)
    {
        project->removeEndListener (this);
        dictionaries.removeProject (project);
    }
}

void LyricsProcessor::queueJob (const JobKey& key)
{
    pool.addJob (new LyricsProcessingJob (*this, key), true);
}

void LyricsProcessor::requeue (const JobKey& key)
{
    if (hasJobWaitingToCopy (key))
    {
        discardResults (key);
        return;
    }
    cancelJobs (key);
    queueJob (key);
}

bool LyricsProcessor::hasJobWaitingToCopy (const JobKey& key)
{
    // The selector removes nothing, so nothing is waited for.
    WaitingJobOfKey selector (key);
    pool.removeAllJobs (false, 0, &selector);
    return selector.found;
}

bool LyricsProcessor::cancelJobs (const JobKey& key)
{
    // Removing with a zero time-out only asks the running job to stop: it needs `eventLock`,
    // held here, to finish, so waiting for it would stall.
    JobsOfKey selector (key);
    pool.removeAllJobs (true, 0, &selector);
    const bool discarded = discardResults (key);
    return selector.found || discarded;
}

bool LyricsProcessor::discardResults (const JobKey& key)
{
    bool discarded = false;
    const juce::ScopedLock sl (queueLock);
    for (auto* waiting : completed)
    {
        if (waiting->key == key && ! waiting->discarded)
        {
            waiting->discarded = true;
            discarded = true;
        }
    }
    return discarded;
}

void LyricsProcessor::setProject (Project* newProject)
{
    const juce::ScopedLock sl (eventLock);
    // No waiting here: a running job reads the document and reports only under `eventLock`; asked
    // to stop, it does neither.
    pool.removeAllJobs (true, 0);
    {
        const juce::ScopedLock ql (queueLock);
        for (auto* waiting : completed)
            waiting->discarded = true;
    }
    results.rebuild (newProject, voices);
    // Edits of a dictionary reach the notes of the projects the manager knows.
    if (project != nullptr)
    {
        project->removeEndListener (this);
        dictionaries.removeProject (project);
    }
    if (newProject != nullptr)
    {
        newProject->addEndListener (this);
        dictionaries.addProject (newProject);
    }
    project = newProject;
    for (int t = 0; t < (int) results.tracks.size(); ++t)
        for (int g = 0; g < (int) results.tracks[(size_t) t]->groups.size(); ++g)
            queueJob ({ t, g, -1 });
}

void LyricsProcessor::processEvent (ObjectPath path, const juce::Message& event)
{
    if (path.isGlobal)
        return;
    const juce::ScopedLock sl (eventLock);
    if (project == nullptr)
        return;

    if (path.getNumLevels() == 0)
    {
        if (dynamic_cast<const Project::EventAddRemoveTrack*> (&event) != nullptr)
            onTrackAddRemove (event);
        return;
    }

    const auto* notesChanged = dynamic_cast<const NoteGroup::EventNotesChanged*> (&event);
    const int topIndex = path.getIndex (-1);
    const int topKind = path.getKind (-1);
    path.descend (1);

    if (topKind == Project::libraryKind)
    {
        const auto* group = project->getNoteGroup (topIndex);
        if (group == nullptr || notesChanged == nullptr || path.getNumLevels() != 0)
            return;
        // A library group can be the target of several references.
        for (int t = 0; t < (int) results.tracks.size(); ++t)
            for (int g = 0; g < (int) results.tracks[(size_t) t]->groups.size(); ++g)
                if (results.tracks[(size_t) t]->groups[(size_t) g]->group == group)
                    onNotesChanged (t, g, *notesChanged);
        return;
    }
    if (topKind != Project::trackKind)
        return;

    const int t = topIndex;
    if (dynamic_cast<const Track::EventAddRemoveGroupReference*> (&event) != nullptr && path.getNumLevels() == 0)
        return onReferenceAddRemove (t, event);
    if (dynamic_cast<const Track::EventGroupReferenceIndexChange*> (&event) != nullptr && path.getNumLevels() == 0)
        return onReferenceIndexChange (t, event);
    if (path.getNumLevels() == 0)
        return;

    const int childIndex = path.getIndex (-1);
    const int childKind = path.getKind (-1);
    path.descend (1);
    if (childKind == Track::mainRefKind)
        onReferenceEvent (t, 0, event);
    else if (childKind == Track::mainGroupKind && notesChanged != nullptr && path.getNumLevels() == 0)
        onNotesChanged (t, 0, *notesChanged);
    else if (childKind == Track::groupReferenceKind)
        onReferenceEvent (t, childIndex + 1, event);
}

void LyricsProcessor::onReferenceEvent (int t, int g, const juce::Message& event)
{
    const auto* voiceChange = dynamic_cast<const NoteGroupReference::EventVoiceChange*> (&event);
    const bool handled = dynamic_cast<const NoteGroupReference::EventDatabaseChange*> (&event) != nullptr
                         || dynamic_cast<const NoteGroupReference::EventDictionaryChange*> (&event) != nullptr
                         || (voiceChange != nullptr && voiceChange->isFinal);
    auto* entry = results.getGroup (t, g);
    if (! handled || entry == nullptr)
        return;

    // The other references of a track inherit the main reference's database and voice.
    const int last = g == 0 ? (int) results.tracks[(size_t) t]->groups.size() - 1 : g;
    for (int i = g; i <= last; ++i)
    {
        auto* target = results.getGroup (t, i);
        {
            const ResultTable::ScopedWrite sw (results.getLock());
            for (auto& note : target->notes)
                note.pending = true;
            target->updateLanguage (voices);
        }
        requeue ({ t, i, -1 });
    }
}

void LyricsProcessor::onNotesChanged (int t, int g, const NoteGroup::EventNotesChanged& change)
{
    auto* entry = results.getGroup (t, g);
    if (entry == nullptr || entry->group == nullptr)
        return;
    const auto& group = *entry->group;
    std::vector<const Note*> reread;
    for (const auto& edit : change.edits)
        if (asksToReread (edit))
            reread.push_back (edit.note);
    if (reread.empty() && ! change.changesOrder() && ! change.overlaps.has_value())
        return;

    // The requeue below stops a job that copied the entries before they moved.
    if (change.changesOrder() && ! replaysCheaply (*entry, change))
        rebuildEntry (*entry, reread);
    else
    {
        // Handlers run on the thread that edits the document, which alone reads the live notes.
        const ResultTable::ScopedWrite sw (results.getLock());
        replaySteps (*entry, change);
        for (const auto& edit : change.edits)
            if (const auto i = group.getChildIndex (edit.note); i >= 0 && i < (int) entry->notes.size())
            {
                auto& result = entry->notes[(size_t) i];
                result.pending = result.takeTimes (*edit.note) || result.pending;
                if (asksToReread (edit) || result.inputsDiffer (*edit.note))
                {
                    result.readNote (*edit.note);
                    result.pending = true;
                }
                ++entryWork;
            }
    }
    if (const auto& overlaps = change.overlaps)
    {
        const ResultTable::ScopedWrite sw (results.getLock());
        pendSpan (*entry, overlaps->firstNote, overlaps->lastNote, overlaps->rangeEnd);
    }
    requeue ({ t, g, -1 });
}

// Replaying costs the entries each step shifts; the rebuild, a pass over the old and the new
// entries. While the shifts stay within the group's size the replay is never dearer than the
// pass, and a small change in a large group costs what it changed; a change of many steps, whose
// shifts would grow as steps times notes, takes the pass. Either way a change costs linear work.
// Steps the entry was built with (it was made during the change) are already in it.
bool LyricsProcessor::replaysCheaply (const GroupResult& entry, const NoteGroup::EventNotesChanged& change)
{
    using StepKind = NoteGroup::EventNotesChanged::StepKind;
    const auto budget = (size_t) std::max (1, entry.group->getNumNotes());
    auto size = (int64_t) entry.notes.size();
    size_t shifts = 0;
    for (const auto& step : change.steps)
    {
        if (step.serial <= entry.builtAfterStep)
            continue;
        if (step.kind == StepKind::added)
            shifts += (size_t) std::max<int64_t> (1, size++ - step.to);
        else if (step.kind == StepKind::removed)
            shifts += (size_t) std::max<int64_t> (1, size-- - step.from);
        else
            shifts += (size_t) std::abs ((int64_t) step.to - step.from) + 1;
        if (shifts > budget)
            return false;
    }
    return true;
}

// The steps as they came: each entry inserted, erased or moved at the step's indices, and the
// entries beside each place a note came or went pending (their neighbours changed). A note added
// or moved takes its times, and an added one its lyric, from the live note: it is alive, the
// group as the change left it.
void LyricsProcessor::replaySteps (GroupResult& entry, const NoteGroup::EventNotesChanged& change)
{
    using StepKind = NoteGroup::EventNotesChanged::StepKind;
    auto& notes = entry.notes;
    const auto pend = [&notes] (int i) {
        if (i >= 0 && i < (int) notes.size())
            notes[(size_t) i].pending = true;
    };
    for (const auto& step : change.steps)
    {
        if (step.serial <= entry.builtAfterStep)
            continue;
        const int count = (int) notes.size();
        if (step.kind == StepKind::added)
        {
            const int at = std::clamp ((int) step.to, 0, count);
            NoteResult added;
            added.readNote (*step.note);
            notes.insert (notes.begin() + at, std::move (added));
            entryWork += notes.size() - (size_t) at;
            pend (at - 1);
            pend (at + 1);
        }
        else if (step.kind == StepKind::removed)
        {
            if (step.from < 0 || step.from >= count)
                continue;
            notes.erase (notes.begin() + step.from);
            entryWork += notes.size() - (size_t) step.from + 1;
            pend (step.from - 1);
            pend (step.from);
        }
        else
        {
            const int from = step.from, to = std::clamp ((int) step.to, 0, std::max (0, count - 1));
            if (from < 0 || from >= count)
                continue;
            entryWork += moveEntry (notes, from, to);
            // The notes that were beside it where it left, and those beside it where it came.
            pend (from < to ? from - 1 : from + 1);
            pend (from);
            pend (to - 1);
            pend (to + 1);
            notes[(size_t) to].takeTimes (*step.note);
            notes[(size_t) to].pending = true;
        }
    }
}

bool LyricsProcessor::asksToReread (const NoteGroup::EventNotesChanged::Edit& edit)
{
    return edit.lyricsEdited || (edit.attributesEdited && edit.attributeChanges.languageChanged)
           || (edit.instantModeSwitched && edit.note->isInstantMode());
}

void LyricsProcessor::pendSpan (GroupResult& entry, int first, int last, int64_t end)
{
    const auto& group = *entry.group;
    auto& notes = entry.notes;
    const auto after = NoteSegmentIterator::at (group, end + 1);
    if (! (after.isGap && after.endBlick > after.startBlick))
        last = std::max (last, after.index);
    for (int i = std::max (0, first); i <= last && i < (int) notes.size(); ++i)
    {
        ++entryWork;
        if (const auto* note = group.getNote (i))
            notes[(size_t) i].takeTimes (*note);
        notes[(size_t) i].pending = true;
    }
}

// One pass over the group's notes: each keeps its entry (and its result) when it had one, and
// is pending when it was, when its lyric inputs or times changed, or when a neighbour did.
void LyricsProcessor::rebuildEntry (GroupResult& entry, const std::vector<const Note*>& rereadNotes)
{
    const auto& group = *entry.group;
    const ResultTable::ScopedWrite sw (results.getLock());
    auto old = std::move (entry.notes);
    entry.notes.clear();
    PointerTable<const Note*, size_t> oldIndexOf;
    oldIndexOf.reserve (old.size());
    std::vector<const Note*> oldSources;
    for (size_t j = 0; j < old.size(); ++j)
    {
        oldSources.push_back (old[j].source);
        if (old[j].source != nullptr)
            oldIndexOf.insert (old[j].source, j);
    }
    PointerTable<const Note*> reread;
    reread.reserve (rereadNotes.size());
    for (const auto* note : rereadNotes)
        reread.insert (note);

    const auto count = group.getNumNotes();
    std::vector<std::ptrdiff_t> oldIndex ((size_t) count, -1);
    entry.notes.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        const auto& note = *group.getNote (i);
        auto& result = entry.notes.emplace_back();
        const auto* found = oldIndexOf.find (&note);
        if (found == nullptr)
        {
            result.readNote (note);
            result.pending = true;
            continue;
        }
        const auto j = *found;
        oldIndex[(size_t) i] = (std::ptrdiff_t) j;
        result = std::move (old[j]);
        const bool moved = result.takeTimes (note);
        result.pending = result.pending || moved;
        if (result.inputsDiffer (note) || reread.contains (&note))
        {
            result.readNote (note);
            result.pending = true;
        }
    }
    // A note whose neighbours changed is converted again in its new context.
    for (int i = 0; i < count; ++i)
    {
        const auto j = oldIndex[(size_t) i];
        if (j < 0)
            continue;
        const auto* before = i > 0 ? entry.notes[(size_t) i - 1].source : nullptr;
        const auto* after = i + 1 < count ? entry.notes[(size_t) i + 1].source : nullptr;
        const auto* oldBefore = j > 0 ? oldSources[(size_t) j - 1] : nullptr;
        const auto* oldAfter = (size_t) j + 1 < oldSources.size() ? oldSources[(size_t) j + 1] : nullptr;
        if (before != oldBefore || after != oldAfter)
            entry.notes[(size_t) i].pending = true;
    }
    entryWork += old.size() + (size_t) count;
}

void LyricsProcessor::onReferenceIndexChange (int t, const juce::Message& event)
{
    const auto& change = static_cast<const Track::EventGroupReferenceIndexChange&> (event);
    auto* track = results.getTrack (t);
    if (track == nullptr)
        return;
    const int from = change.oldIndex, to = change.newIndex;
    std::vector<int> outstanding;
    for (int i = std::min (from, to); i <= std::max (from, to); ++i)
        if (cancelJobs ({ t, i, -1 }))
            outstanding.push_back (i);
    {
        const ResultTable::ScopedWrite sw (results.getLock());
        moveEntry (track->groups, from, to);
    }
    for (const int i : outstanding)
        queueJob ({ t, i == from ? to : (from > to ? i + 1 : i - 1), -1 });
}

void LyricsProcessor::onReferenceAddRemove (int t, const juce::Message& event)
{
    const auto& change = static_cast<const Track::EventAddRemoveGroupReference&> (event);
    auto* track = results.getTrack (t);
    if (track == nullptr || track->track == nullptr)
        return;
    const int k = change.index;
    std::vector<int> outstanding;
    for (int j = std::max (k, 0); j < (int) track->groups.size(); ++j)
        if (cancelJobs ({ t, j, -1 }))
            outstanding.push_back (j);

    if (change.isRemoval)
    {
        if (k < 0 || k >= (int) track->groups.size())
            return;
        {
            const ResultTable::ScopedWrite sw (results.getLock());
            track->groups.erase (track->groups.begin() + k);
        }
        for (const int j : outstanding)
            if (j != k)
                queueJob ({ t, j - 1, -1 });
        return;
    }

    auto* reference = track->track->getGroupReference (k);
    if (reference == nullptr || k > (int) track->groups.size())
        return;
    {
        auto added = GroupResult::forReference (*reference, voices);
        const ResultTable::ScopedWrite sw (results.getLock());
        track->groups.insert (track->groups.begin() + k, std::move (added));
    }
    queueJob ({ t, k, -1 });
    for (const int j : outstanding)
        queueJob ({ t, j + 1, -1 });
}

void LyricsProcessor::onTrackAddRemove (const juce::Message& event)
{
    const auto& change = static_cast<const Project::EventAddRemoveTrack&> (event);
    const int k = change.index;
    std::vector<JobKey> outstanding;
    for (int i = std::max (k, 0); i < (int) results.tracks.size(); ++i)
        for (int j = 0; j < (int) results.tracks[(size_t) i]->groups.size(); ++j)
            if (cancelJobs ({ i, j, -1 }))
                outstanding.push_back ({ i, j, -1 });

    if (change.isRemoval)
    {
        if (k < 0 || k >= (int) results.tracks.size())
            return;
        {
            const ResultTable::ScopedWrite sw (results.getLock());
            results.tracks.erase (results.tracks.begin() + k);
        }
        for (const auto& key : outstanding)
            if (key.track != k)
                queueJob ({ key.track - 1, key.group, -1 });
        return;
    }

    auto* track = project->getTrack (k);
    if (track == nullptr || k > (int) results.tracks.size())
        return;
    {
        auto added = TrackResult::forTrack (*track, voices);
        const ResultTable::ScopedWrite sw (results.getLock());
        results.tracks.insert (results.tracks.begin() + k, std::move (added));
    }
    for (int g = 0; g < (int) results.tracks[(size_t) k]->groups.size(); ++g)
        queueJob ({ k, g, -1 });
    for (const auto& key : outstanding)
        queueJob ({ key.track + 1, key.group, -1 });
}

void LyricsProcessor::jobFinished (LyricsProcessingJob* job)
{
    auto result = job->takeResult();
    if (result == nullptr)
        return;
    {
        const juce::ScopedLock sl (queueLock);
        completed.add (result.release());
    }
    postMessage (new JobCompleteMessage());
}

void LyricsProcessor::handleMessage (const juce::Message& message)
{
    if (dynamic_cast<const JobCompleteMessage*> (&message) == nullptr)
        return;
    std::unique_ptr<JobResult> result;
    {
        const juce::ScopedLock sl (queueLock);
        if (completed.isEmpty())
            return;
        result.reset (completed.removeAndReturn (0));
    }
    if (result->discarded)
        return;
    {
        const juce::ScopedLock sl (eventLock);
        auto* entry = results.getGroup (result->key.track, result->key.group);
        if (entry == nullptr)
            return;
        const ResultTable::ScopedWrite sw (results.getLock());
        for (int k = 0; k < result->changedNotes.size() && k < (int) result->notes.size(); ++k)
        {
            const int i = result->changedNotes[k];
            if (i < 0 || i >= (int) entry->notes.size())
                break;
            auto& note = entry->notes[(size_t) i];
            const auto& converted = result->notes[(size_t) k];
            note.pending = false;
            note.phonemes = converted.phonemes;
            note.accent = converted.accent;
            note.unconverted = converted.unconverted;
        }
    }
    sendEvent (std::make_unique<EventLyricsUpdate> (result->key.track, result->key.group, result->key.serial, std::move (result->changedNotes)));
}
