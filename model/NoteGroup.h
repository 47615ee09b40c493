// A named, sorted list of notes with the group's expression curves and vocal modes.
//
// Threads: every change runs on the message thread, which alone touches the live notes
// (getNote). Other threads (render, instant mode) read through the const search and read
// operations below, which take the group's lock for one consistent look and hand out shared,
// immutable copies of the notes (each as its last edit left it). A note removed from the group
// is never seen half-deleted: its copies stay alive as long as a reader holds them.
// The lock guards the note order, the published copies, the span list and the interval tree;
// writers hold it exclusively only while they change those, never while posting events.
#pragma once

#include "model/Automation.h"
#include "model/ChunkedSequence.h"
#include "model/Note.h"
#include "model/NoteSpanIndex.h"
#include "model/ReaderWriterLock.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class NoteGroup : public NestedObject
{
public:
    enum ChildKind
    {
        parameterKind = 0,
        noteKind = 1,
        vocalModeKind = 2
    };

    enum ListChange
    {
        added = 0,
        removed = 1
    };

    struct EventAttributeChange : juce::Message
    {
    };

    struct EventAddRemoveNote final : juce::Message
    {
        EventAddRemoveNote (int32_t i, int32_t k, const void* r) : index (i), kind (k), removedNote (r) {}
        int32_t index, kind;
        const void* removedNote; // identity only; alive while the event is heard
    };

    struct EventAddRemoveVocalMode : juce::Message
    {
        EventAddRemoveVocalMode (int32_t i, int32_t k, const void* r) : index (i), kind (k), removedVocalMode (r) {}
        int32_t index, kind;
        const void* removedVocalMode; // identity only; alive while the event is heard
    };

    // Overlaps between notes may have changed inside the range.
    struct EventOverlapStatusUpdate final : juce::Message
    {
        EventOverlapStatusUpdate (int32_t f, int32_t l, int64_t s, int64_t e) : firstNote (f), lastNote (l), rangeStart (s), rangeEnd (e) {}
        int32_t firstNote, lastNote;
        int64_t rangeStart, rangeEnd;
    };

    struct EventNoteIndexChange final : juce::Message
    {
        EventNoteIndexChange (int32_t o, int32_t n) : oldIndex (o), newIndex (n) {}
        int32_t oldIndex, newIndex;
    };

    struct EventNoteAttributeFinalize final : juce::Message
    {
        EventNoteAttributeFinalize (int32_t i, NoteAttributeChanges c) : noteIndex (i), changes (c) {}
        int32_t noteIndex;
        NoteAttributeChanges changes;
    };

    // What a change did to the notes, in one event (model/NoteGroupNotesChanged.h).
    struct EventNotesChanged;

    class ActionAttributeChange;
    class ActionAddRemoveNote;
    class ActionAddRemoveVocalMode;
    class ActionEditingFinalize;

    // A note as readers on other threads see it, with its index at the moment of the read.
    struct NoteAtIndex
    {
        int index;
        std::shared_ptr<const Note> note;
    };

    explicit NoteGroup (const juce::String& name, NestedObject* parentObject = nullptr);
    NoteGroup (const NoteGroup& other);
    NoteGroup& operator= (const NoteGroup& other);
    ~NoteGroup() override;

    int32_t getChildIndex (const NestedObject* child) const override;
    int32_t getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (int32_t index, int32_t kind) const override;

    const juce::String& getName() const noexcept { return name; }
    void setName (const juce::String& newName, bool undoable);
    const juce::String& getUuid() const noexcept { return uuid; }

    // Whether fewer than two references of the group's project place this group.
    bool hasSingleReference() const;

    //==============================================================================
    // Message thread.
    Note* getNote (int index) const;
    // The note as a writer stores it: a copy that has not made its live notes yet is read from
    // the notes it shares, so that saving it makes none. The index must be valid.
    const Note& getNoteToWrite (int index) const;
    int addNote (std::unique_ptr<Note> note, int index, bool undoable); // index -1: sorted place
    void removeNote (int index, bool undoable);                        // an invalid index does nothing

    // Edit bracket: begin, change the note's fields and post its events, then finish. The finish
    // re-sorts the note (one whose place is still in order, among equal notes too, keeps its
    // index; notes the open edits leave equal keep the order they had before, whatever order the
    // edits are finished in), posts index-change and overlap or attribute-finalised events and
    // records one undo step. forcedIndex >= 0 puts the note at that index among its equals.
    void beginNoteEdit (int index);
    int finishNoteEdit (int index, int forcedIndex, bool undoable);
    int getOpenEditCount() const noexcept { return openEditCount; }

    // For readers of files: store without event or undo. insertNoteSorted puts the note at its
    // sorted place (as addNote with index -1 does) and returns the index.
    void loadName (const juce::String& newName) { name = newName; }
    void loadUuid (const juce::String& newUuid) { uuid = newUuid; }
    int insertNoteSorted (std::unique_ptr<Note> note);
    // Stores notes read in any order at their sorted places; equal notes keep the order they
    // come in, after the equal notes already stored.
    void loadNotes (std::vector<std::unique_ptr<Note>> incoming);
    void loadVocalMode (std::unique_ptr<Automation> curve);
    // Removes every note the test names in one pass (the others keep their order), without event
    // or undo: cleaning up what was read costs the same however many notes go. The test is asked
    // once of each note, in order.
    void dropNotes (const std::function<bool (const Note&)>& drops);

    Automation* getParameter (const ParameterType& type) const;
    Automation* getVocalMode (const juce::String& modeName) const;
    std::vector<ParameterType> getAllAutomations() const;
    int getNumVocalModes() const noexcept { return (int) vocalModes.size(); }
    Automation* getVocalModeAt (int index) const { return index >= 0 && index < getNumVocalModes() ? vocalModes[(size_t) index].get() : nullptr; }
    int addVocalMode (std::unique_ptr<Automation> curve, int index, bool undoable); // -1 appends
    void removeVocalMode (int index, bool undoable);

    //==============================================================================
    // Any thread.
    int getNumNotes() const;
    std::shared_ptr<const Note> readNote (int index) const;
    int findFirstNoteIndexAt (int64_t blick, bool preferPrevious) const;
    int findLastNoteIndexAt (int64_t blick, bool preferNext) const;
    std::pair<int64_t, int64_t> getPaddedNoteSpan (int index, int64_t margin) const;
    std::vector<int> findNotesAt (int64_t blick) const;
    std::vector<NoteAtIndex> readNotesAt (int64_t blick) const;
    // Notes whose spans overlap [from, to), in note order.
    std::vector<NoteAtIndex> readNotesInRange (int64_t from, int64_t to) const;
    // The latest end of a note (one ending before it starts ends at its onset), 0 without notes
    // or before 0: read from the spans' tree, so that asking after every change costs a step.
    int64_t getLatestNoteEnd() const;
    // How many notes readNotesInRange gives over the note's span (made one blick long when
    // shorter), counted no further than two: asked of every note (is it overlapped?), it costs a
    // search, not the notes the span covers.
    int countNotesOver (const Note& note) const;
    // For each note from first to last (clamped to the notes), whether it overlaps another, as
    // countNotesOver (note) != 1 tells, answered along the spans in note order: one search of the
    // spans' tree for the notes reaching across the first note's onset seeds it, and each note
    // after costs its neighbours' spans, not a search. Counted as one index step.
    std::vector<bool> findOverlappedNotes (int first, int last) const;
    // The latest end of the notes starting before the blick and ending after it; the blick itself
    // when none does. One search of the spans' tree, however many notes reach across.
    int64_t getLatestEndAcross (int64_t blick) const;
    // The stretches (start <= end each) widened over every run of touching notes they meet, ends
    // included (a run goes on while the next note in note order starts at or before the latest
    // end so far), then joined where they overlap or touch, in ascending order. Costs the notes
    // of the runs met and a search of the spans' tree for each, never a pass over the group; a
    // run met by several stretches is walked once.
    struct Widened
    {
        std::vector<std::pair<int64_t, int64_t>> stretches;
        uint64_t notesVisited = 0;
    };
    Widened widenOverTouchingRuns (std::vector<std::pair<int64_t, int64_t>> stretches) const;

    // From 0 (not in instant mode) to 1 (in instant mode) at the blick, following the notes'
    // flags with raised-cosine crossings at note boundaries and across gaps.
    float getInstantModeWeightAt (int64_t blick) const;

    // Notes stepped over to keep the order or to search it: moved in their chunk, split off or
    // counted over when a note comes, goes or moves, keyed, compared while looking one up, walked
    // by a range read. Lets tests bound the work of an operation without timing it.
    uint64_t getIndexSteps() const noexcept { return indexSteps.load (std::memory_order_relaxed); }

private:
    using Span = NoteSpanIndex::Span;

    // Note order: by onset, then by duration, as the notes answer them (frozen while edited);
    // notes that compare equal stay in the order they were inserted.
    static bool sortsBefore (const Note& a, const Note& b);
    static Span spanOf (const Note& note) { return { note.getOnset(), std::max (note.getOnset(), note.getEnd()) }; }

    // Callers hold the lock, or are the message thread: as the only writer it reads without it.
    Span widenByOverlaps (Span span) const;
    Span widenOverRuns (Span stretch, uint64_t& notesVisited) const;
    int firstIndexAt (int64_t blick, bool preferPrevious) const;
    int lastIndexAt (int64_t blick, bool preferNext) const;

    // Callers hold the lock exclusively.
    struct Published;
    NoteSpanIndex::Tree& treeToChange();
    Published& publishedToChange();
    int insertSorted (std::unique_ptr<Note> note);
    // Replaces the notes with these, in this order, and publishes them with their spans.
    void publishAll (std::vector<std::unique_ptr<Note>> all);
    void insertAt (int index, std::unique_ptr<Note> note);
    std::unique_ptr<Note> takeOut (int index);
    int resort (int index, bool keepsIndex);

    // A round of edits runs from a begin with no edit open to the finish that closes the last.
    // Notes a round leaves equal keep the order they had before it, whatever order its edits
    // are closed in: the notes stand by time, then by where the round found them (by time, then
    // among equals by key).
    struct Origin
    {
        int64_t onset, duration;
        uint64_t key;
        auto operator<=> (const Origin&) const = default;
    };
    Origin originOf (const Note& note) const;
    // Records where the round found the note, unless it already has.
    void stampOrigin (Note& note) const;
    bool goesBefore (const Note& held, const Note& placed) const;
    // Copies of the live notes in the order the open edits will leave them, at their new times.
    std::vector<std::unique_ptr<Note>> copyNotesAsEditsLeaveThem (NoteGroup& owner) const;

    // Order keys: among notes that compare equal, the keys ascend with the index, so that a note
    // is found by bisection on (onset, duration, key) without a scan of its equals.
    int32_t findNote (const Note& note) const;
    void keyNoteAt (size_t index) const;          // a key between those of its equal neighbours
    void spreadKeysAround (size_t index, uint64_t anchor) const;
    void keyNotes (size_t from, size_t to) const; // fresh keys, ascending with the index

    // While a compound change is open the reports are held and posted as one once it is whole:
    // an edit of many notes reaches listeners once, with the span it covered.
    void postOverlapUpdate (int64_t start, int64_t end, bool preferNextAtEnd);
    void postHeldOverlapUpdate();
    struct HeldOverlap
    {
        bool held = false, preferNextAtEnd = false;
        int64_t start = 0, end = 0;
    };
    // Shared only with the reaction that posts it, which must not outlive the group.
    std::shared_ptr<HeldOverlap> heldOverlap = std::make_shared<HeldOverlap>();
    Span getPendingRange() const { return { pendingEditStart, pendingEditEnd }; }

    juce::String name;
    juce::String uuid;
    std::vector<std::unique_ptr<Automation>> parameters;

    // Makes the live notes from the published ones when the group is a copy that has not been
    // asked for them yet; every use of the live notes comes after it.
    void makeLiveNotes() const;

    mutable ReaderWriterLock lock;
    // Live notes; the message thread's own. A copy of a group starts without them and shares
    // the published notes instead, so that copying a project costs little until it is edited.
    // Each list of the notes is kept in chunks: a note comes, goes or moves without shifting
    // every note after it, so work of one step per note stays n log n for a whole group.
    mutable ChunkedSequence<std::unique_ptr<Note>> notes;
    mutable bool notesPending = false;
    // What readers see: a copy of each live note, parallel to notes, with their spans. Shared with
    // copies of the group until either changes it, so that a copy costs the same for any number
    // of notes.
    struct Published
    {
        ChunkedSequence<std::shared_ptr<const Note>> notes;
        NoteSpanIndex spans;
    };
    std::shared_ptr<Published> published = std::make_shared<Published>();
    std::shared_ptr<NoteSpanIndex::Tree> tree; // shared with copies until either changes it

    std::vector<std::unique_ptr<Automation>> vocalModes;
    int64_t pendingEditStart = 0, pendingEditEnd = 0;
    int32_t openEditCount = 0;
    uint64_t editRound = 0;
    mutable std::atomic<uint64_t> indexSteps { 0 };
    void countIndexSteps (size_t steps) const noexcept { indexSteps.fetch_add (steps, std::memory_order_relaxed); }
};
