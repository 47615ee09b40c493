// Keeps the phonemes of every note of the open project current while the user edits: model
// events mark the notes they touch pending and queue a conversion job for the group reference
// on one background thread; results come back to the message thread, enter the result table
// and are announced with EventLyricsUpdate.
//
// Threads and locks: event handlers and setProject run on the thread that edits the document
// (the message thread, or an editing thread posting events synchronously) under `eventLock`;
// jobs run on the pool thread and report completion under `eventLock`, then `queueLock`
// (always in that order). The table changes only under `eventLock` and its own write lock;
// readers on another thread than the one handling events take ResultTable::ScopedRead.
#pragma once

#include "lyrics/DictionaryManager.h"
#include "lyrics/LyricsProcessingJobListener.h"
#include "lyrics/LyricsVoiceCatalogue.h"
#include "model/JoiningThreadPool.h"
#include "model/NestedObject.h"
#include "model/NoteEventGatherer.h"
#include "model/NoteGroupNotesChanged.h"
#include "model/Project.h"

#include <memory>
#include <vector>

class Note;
class NoteGroup;
class NoteGroupReference;
class Track;

class LyricsProcessor : public NestedObject, public LyricsProcessingJobListener, private juce::MessageListener, private Project::EndListener
{
public:
    // One note's lyric and what it converted to.
    struct NoteResult
    {
        int64_t start = 0; // blicks
        int64_t end = 0;   // never below start
        juce::String phonemeInput;
        juce::String lyrics;
        juce::String phonemes; // phoneme names separated by single blanks
        juce::String accentInput;
        juce::String accent;
        juce::String languageOverride;
        juce::String phonesetOverride;
        bool pending = true;
        // The last conversion gave nothing for this note (no phonemizer for its language, or
        // the front end failed): `phonemes` holds only what the user typed, if anything.
        bool unconverted = false;
        // The note this entry was read from: identity only, never read through. A change that
        // reorders the notes is mirrored by finding each note's entry by it.
        const Note* source = nullptr;

        // Takes times, lyric, typed phonemes and accent, and language overrides from the note;
        // a note without typed phonemes keeps its previous result until the new one arrives.
        void readNote (const Note& note);
        // Takes only the note's times; says whether they changed.
        bool takeTimes (const Note& note);
        // The lyric, typed phonemes, accent or language overrides differ from the note's.
        bool inputsDiffer (const Note& note) const;
    };

    struct GroupResult
    {
        juce::String language;
        juce::String phoneset;
        bool relaxedPronunciation = false;
        std::vector<NoteResult> notes; // in the target group's note order
        NoteGroup* group = nullptr;
        NoteGroupReference* reference = nullptr;
        // Made while a change settled (for a track the change added), the entry holds the order
        // steps gathered so far: replaying the change skips them.
        uint64_t builtAfterStep = NoteEventGatherer::getStepsGathered();

        // An entry for the reference: every note pending.
        static std::unique_ptr<GroupResult> forReference (NoteGroupReference& reference, const LyricsVoiceCatalogue* voices);
        void updateLanguage (const LyricsVoiceCatalogue* voices);
        // Maximal runs [first, end) of touching notes that hold at least one pending note.
        std::vector<std::pair<int, int>> getPendingRuns() const;
    };

    struct TrackResult
    {
        std::vector<std::unique_ptr<GroupResult>> groups; // 0: the main reference, j: reference j
        Track* track = nullptr;

        static std::unique_ptr<TrackResult> forTrack (Track& track, const LyricsVoiceCatalogue* voices);
    };

    class ResultTable
    {
    public:
        // Null when out of range.
        TrackResult* getTrack (int track) const;
        GroupResult* getGroup (int track, int group) const;
        GroupResult* getGroupOf (const NoteGroupReference* reference) const;

        void rebuild (Project* project, const LyricsVoiceCatalogue* voices);

        // Held by readers on a thread other than the one handling model events.
        using ScopedRead = juce::ScopedReadLock;
        using ScopedWrite = juce::ScopedWriteLock;
        juce::ReadWriteLock& getLock() const noexcept { return lock; }

        std::vector<std::unique_ptr<TrackResult>> tracks; // in the project's track order
        Project* project = nullptr;

    private:
        mutable juce::ReadWriteLock lock;
    };

    struct JobKey
    {
        int32_t track = 0;
        int32_t group = 0;
        int32_t serial = -1;

        bool operator== (const JobKey& other) const = default;
    };

    struct JobResult
    {
        JobKey key;
        bool discarded = false;
        juce::Array<int> changedNotes;
        std::vector<NoteResult> notes; // the converted notes, in the order of changedNotes
    };

    struct JobCompleteMessage : juce::Message
    {
    };

    struct EventLyricsUpdate : juce::Message
    {
        EventLyricsUpdate (int32_t t, int32_t g, int32_t s, juce::Array<int> changed)
            : track (t), group (g), serial (s), changedNotes (std::move (changed)) {}
        int32_t track, group, serial;
        juce::Array<int> changedNotes;
    };

    explicit LyricsProcessor (DictionaryManager& dictionaries = DictionaryManager::getInstance(), const LyricsVoiceCatalogue* voices = nullptr);
    ~LyricsProcessor() override;

    int32_t getChildIndex (const NestedObject*) const override { return -1; }
    int32_t getChildKind (const NestedObject*) const override { return -1; }
    NestedObject* getChild (int32_t, int32_t) const override { return nullptr; }

    // Drops all work for the previous project, rebuilds the table and converts everything.
    void setProject (Project* newProject);
    // The jobs queued or running. Any thread.
    int getNumJobs() const { return pool.getNumJobs(); }
    // One model event of the project, its path relative to the project. The notes of a group are
    // heard as NoteGroup::EventNotesChanged, one per change (NoteEventGatherer).
    void processEvent (ObjectPath path, const juce::Message& event);

    const ResultTable& getResults() const noexcept { return results; }
    // Entries moved, inserted, erased or rebuilt to keep each group's entries in its notes'
    // order: lets tests bound the work of a change without timing it. Message thread.
    uint64_t getEntryWork() const noexcept { return entryWork; }
    // True when it asked a job of the key to stop, removed a queued one, or discarded a result.
    bool cancelJobs (const JobKey& key);

    void jobStarted (LyricsProcessingJob*) override {}
    void jobFinished (LyricsProcessingJob* job) override;

    // For the jobs: they copy their entry and find their dictionary when they start, and report
    // completion, holding it.
    juce::CriticalSection& getEventLock() noexcept { return eventLock; }
    DictionaryManager& getDictionaries() const noexcept { return dictionaries; }
    const LyricsVoiceCatalogue* getVoices() const noexcept { return voices; }

protected:
    // Jobs find their entry's reference when they start: the table must not outlive the project
    // it points into, whether or not its owner let the processor go first.
    void projectEnding (Project&) override { setProject (nullptr); }

private:
    void handleMessage (const juce::Message& message) override;

    void queueJob (const JobKey& key);
    // A job of the key that has not copied its entry yet converts the entry as it is then, so an
    // edit needs a new job only once the last one has started: a burst of edits to a large group
    // costs each event the same.
    void requeue (const JobKey& key);
    bool hasJobWaitingToCopy (const JobKey& key);
    bool discardResults (const JobKey& key);
    void onTrackAddRemove (const juce::Message& event);
    void onReferenceAddRemove (int track, const juce::Message& event);
    void onReferenceIndexChange (int track, const juce::Message& event);
    void onReferenceEvent (int track, int group, const juce::Message& event);
    // What a change did to the notes of the entry's group, heard once the change is whole.
    void onNotesChanged (int track, int group, const NoteGroup::EventNotesChanged& change);
    // Notes added, removed or moved: one pass over the group's notes, each keeping its entry (and
    // its result), found by identity, unless its lyric, its times or its neighbours changed.
    // Shifting the entries once per step would cost a change of many notes the square.
    void rebuildEntry (GroupResult& entry, const std::vector<const Note*>& reread);
    // The entries of the span's notes take their times and are pending, and so is the note that
    // follows the span without a gap (it is converted with it).
    void pendSpan (GroupResult& entry, int first, int last, int64_t end);
    // Whether replaying the change's order steps on the entry costs no more than rebuilding it.
    static bool replaysCheaply (const GroupResult& entry, const NoteGroup::EventNotesChanged& change);
    // The change's order steps mirrored on the entry one by one: a change of few steps.
    void replaySteps (GroupResult& entry, const NoteGroup::EventNotesChanged& change);
    // Whether the edit changed what the note's phonemes are made from.
    static bool asksToReread (const NoteGroup::EventNotesChanged::Edit& edit);
    uint64_t entryWork = 0;

    DictionaryManager& dictionaries;
    const LyricsVoiceCatalogue* voices;

    ResultTable results;
    juce::CriticalSection eventLock;
    Project* project = nullptr;
    juce::CriticalSection queueLock;
    juce::OwnedArray<JobResult> completed;
    JoiningThreadPool pool { 1 };

    JUCE_DECLARE_NON_COPYABLE (LyricsProcessor)
};
