/*
 * Keeps a group's notes in two forms with the same order: live notes, handed out for changing, and
 * published copies with their spans and a span tree, which the lookups read under the read lock.
 * insertAt, takeOut and publishAll change both forms together and need the write lock held.
 * addNote and removeNote build on them, then send the event, post the overlap update and submit an
 * undo action, whose replay calls them again without undo. A group copied outside an edit shares
 * the published form and makes its live notes when first asked for them.
 */
#include "model/NoteGroup.h"

#include "model/CompoundChange.h"
#include "model/CopyOnWrite.h"
#include "model/NoteGroupActions.h"

#include <algorithm>
#include <iterator>

// Goes by the getters, so a note with frozen timing sorts by its old place. Onset decides first,
// then duration: 0 to 480 goes before 0 to 960. Notes equal in both sort neither way.
bool NoteGroup::sortsBefore (const Note& a, const Note& b)
{
    return a.getOnset() < b.getOnset() || (a.getOnset() == b.getOnset() && a.getDuration() < b.getDuration());
}

NoteGroup::NoteGroup (const juce::String& groupName, NestedObject* parentObject)
    : NestedObject (parentObject), name (groupName), uuid (juce::Uuid().toDashedString()), tree (std::make_shared<NoteSpanIndex::Tree>())
{
    // The curve of kind k lands at place k, which lets getParameter use the type's index as the
    // place.
    for (int kind = 0; kind < ParameterType::numBaseKinds; ++kind)
        parameters.push_back (std::make_unique<Automation> (ParameterType { kind, {} }, this));
}

// The copy gets a uuid of its own from the constructor it delegates to. The assignment takes over
// the name, curves and notes but not the uuid.
NoteGroup::NoteGroup (const NoteGroup& other) : NoteGroup (other.name)
{
    *this = other;
}

NoteGroup::~NoteGroup() = default;

NoteGroup& NoteGroup::operator= (const NoteGroup& other)
{
    if (this == &other)
        return *this;

    name = other.name;

    parameters.clear();
    for (const auto& curve : other.parameters)
    {
        parameters.push_back (std::make_unique<Automation> (*curve));
        parameters.back()->setParent (this);
    }

    {
        const ReaderWriterLock::ScopedWrite sw (lock);
        // Outside an edit the published notes are the live ones as their last edit left them.
        // What readers see is immutable, so the copy shares it, with the spans and their tree,
        // until one side changes them, and makes its own live notes only once it asks for them.
        // While edits are open the copy holds the notes as the finished edits will leave them: a
        // recovery backup written during a drag reopens as the drag ends.
        notes.clear();
        notesPending = other.openEditCount == 0;
        if (notesPending)
        {
            published = other.published;
            tree = other.tree;
        }
        else
            publishAll (other.copyNotesAsEditsLeaveThem (*this));
    }

    vocalModes.clear();
    for (const auto& curve : other.vocalModes)
    {
        vocalModes.push_back (std::make_unique<Automation> (*curve));
        vocalModes.back()->setParent (this);
    }
    return *this;
}

//==============================================================================
// Notes first: the path of every note event asks, and a cast that fails walks the hierarchy.
int32_t NoteGroup::getChildKind (const NestedObject* child) const
{
    if (dynamic_cast<const Note*> (child) != nullptr)
        return noteKind;
    // The curve's type chooses the kind, and getChildIndex picks its list by the same test, so
    // that kind and index lead getChild back to the same curve.
    if (auto* curve = dynamic_cast<const Automation*> (child))
        return curve->getType().index == ParameterType::vocalMode ? vocalModeKind : parameterKind;
    return -1;
}

int32_t NoteGroup::getChildIndex (const NestedObject* child) const
{
    const auto indexIn = [] (const auto& list, const NestedObject* object) -> int32_t {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].get() == object)
                return (int32_t) i;
        return -1;
    };

    if (auto* note = dynamic_cast<const Note*> (child))
        return findNote (*note);
    if (auto* curve = dynamic_cast<const Automation*> (child))
        return curve->getType().index == ParameterType::vocalMode ? indexIn (vocalModes, child) : indexIn (parameters, child);
    return -1;
}

NestedObject* NoteGroup::getChild (int32_t index, int32_t kind) const
{
    const auto at = [index] (const auto& list) -> NestedObject* {
        return index >= 0 && (size_t) index < list.size() ? list[(size_t) index].get() : nullptr;
    };

    switch (kind)
    {
        case parameterKind: return at (parameters);
        case noteKind:
            // While the live notes are pending the list is empty, and every index would give null.
            makeLiveNotes();
            return at (notes);
        case vocalModeKind: return at (vocalModes);
        default: return nullptr;
    }
}

void NoteGroup::setName (const juce::String& newName, bool undoable)
{
    // Kept before it is overwritten, as the undo action needs both names. The event follows the
    // change, so that a listener asking for the name gets the new one.
    const auto oldName = name;
    name = newName;
    sendEvent (std::make_unique<EventAttributeChange>());
    if (undoable)
        submitAction (std::make_unique<ActionAttributeChange> (*this, oldName, newName));
}

//==============================================================================
void NoteGroup::makeLiveNotes() const
{
    if (! notesPending)
        return;
    // Cleared first, so that a call coming back here during the loop returns at once and doesn't
    // build a second set.
    notesPending = false;
    std::vector<std::unique_ptr<Note>> live;
    live.reserve (published->notes.size());
    published->notes.visitFrom (0, [&] (const std::shared_ptr<const Note>& note) {
        live.push_back (std::make_unique<Note> (*note));
        live.back()->setParent (const_cast<NoteGroup*> (this));
        return true;
    });
    notes.assign (std::move (live));
    // The copies carry no order key (copying a note leaves it out), so the whole list is keyed
    // anew.
    keyNotes (0, notes.size());
}

Note* NoteGroup::getNote (int index) const
{
    makeLiveNotes();
    return index >= 0 && (size_t) index < notes.size() ? notes[(size_t) index].get() : nullptr;
}

// Answers from the published notes while the live ones are pending, so that writing a group
// doesn't build them. The index is not checked and must be in range.
const Note& NoteGroup::getNoteToWrite (int index) const
{
    const ReaderWriterLock::ScopedRead sr (lock);
    return notesPending ? *published->notes[(size_t) index] : *notes[(size_t) index];
}

NoteSpanIndex::Tree& NoteGroup::treeToChange()
{
    // The tree may be shared with a group copied from this one, so insertAt and takeOut ask for it
    // here and don't write through the member.
    return toChange (tree);
}

NoteGroup::Published& NoteGroup::publishedToChange()
{
    return toChange (published);
}

// With notes of one duration at 0, 480, 480 and 960, a new one at 480 gets index 3: the test holds
// for the first three and fails at 960. The caller holds the write lock.
int NoteGroup::insertSorted (std::unique_ptr<Note> note)
{
    makeLiveNotes();
    // After every note it compares equal to: equal notes keep the order they came in (a file
    // reopens as it was saved). Notes that come in order (a file, most scores) go last at once.
    const auto index = notes.empty() || ! sortsBefore (*note, *notes.back())
                           ? (int) notes.size()
                           : (int) notes.partitionPoint ([&note] (const std::unique_ptr<Note>& held) { return ! sortsBefore (*note, *held); });
    insertAt (index, std::move (note));
    return index;
}

// The index must lie from 0 to the number of notes; addNote clamps it before calling. No event is
// sent from here.
void NoteGroup::insertAt (int index, std::unique_ptr<Note> note)
{
    makeLiveNotes();
    // Span and published copy are both taken before the live list takes over the note, after which
    // the pointer here is empty.
    const auto span = spanOf (*note);
    auto& changed = publishedToChange();
    auto work = changed.notes.insert ((size_t) index, std::make_shared<const Note> (*note));
    work += notes.insert ((size_t) index, std::move (note));
    work += changed.spans.insert (index, span);
    countIndexSteps (work);
    // Keyed once it stands in the list, since the key orders it among the equal notes around it.
    keyNoteAt ((size_t) index);
    treeToChange().insert (span.first, span.second);
}

std::unique_ptr<Note> NoteGroup::takeOut (int index)
{
    makeLiveNotes();
    auto& changed = publishedToChange();
    // Read before the erase: the tree finds its entry by the span, and afterwards this index
    // belongs to the next note.
    const auto span = changed.spans[index];
    treeToChange().remove (span.first, span.second);
    // The two note lists report their work through these arguments, as their erase returns the
    // note itself; the span list returns its work.
    size_t copyWork = 0, liveWork = 0;
    const auto spanWork = changed.spans.erase (index);
    changed.notes.erase ((size_t) index, copyWork);
    auto note = notes.erase ((size_t) index, liveWork);
    countIndexSteps (spanWork + copyWork + liveWork);
    return note;
}

// A span from 480 to 960 under a note from 0 to 1000 becomes 0 to 1000. With nothing overlapping
// it comes back as it was.
NoteGroup::Span NoteGroup::widenByOverlaps (Span span) const
{
    if (const auto hull = tree->findOverlapHull (span.first, span.second, false))
    {
        span.first = std::min (span.first, (int64_t) hull->first);
        span.second = std::max (span.second, (int64_t) hull->second);
    }
    return span;
}

int NoteGroup::firstIndexAt (int64_t blick, bool preferPrevious) const
{
    // An empty group also answers 0, so the caller must check the count before using the index.
    // The caller holds the lock.
    if (published->spans.size() == 0)
        return 0;

    // A note sounding at the place wins over the nearest one, whatever the preference.
    if (const auto containing = published->spans.findFirstNoteAt (*tree, blick); containing >= 0)
        return containing;

    const auto i = published->spans.findIndexAt (blick);
    // The note found starts after the place, which therefore lies in a gap. Between 0 to 480 and
    // 960 to 1440, place 700 gives the second note, or the first with preferPrevious.
    return (blick < published->spans[i].first && i > 0 && preferPrevious) ? i - 1 : i;
}

int NoteGroup::lastIndexAt (int64_t blick, bool preferNext) const
{
    if (published->spans.size() == 0)
        return 0;

    // The later of the two, so that of several notes sounding at the place the last is given. In a
    // gap the previous note is the default here, the reverse of firstIndexAt.
    const auto i = std::max (published->spans.findIndexAt (blick), published->spans.findLastNoteAt (*tree, blick));
    return (blick < published->spans[i].first && i > 0 && ! preferNext) ? i - 1 : i;
}

int NoteGroup::addNote (std::unique_ptr<Note> note, int index, bool undoable)
{
    makeLiveNotes();
    note->setParent (this);
    // Taken now, as the note is moved into the list below and the overlap range still needs its
    // span.
    const auto span = spanOf (*note);
    {
        const ReaderWriterLock::ScopedWrite sw (lock);
        // A negative index asks for the sorted place. Undo and redo pass a real one, which puts
        // the note back where it stood even among equal notes.
        if (index < 0)
            index = insertSorted (std::move (note));
        else
        {
            index = std::min (index, (int) notes.size());
            insertAt (index, std::move (note));
        }
    }
    sendEvent (std::make_unique<EventAddRemoveNote> (index, added, nullptr));

    // Looked up with the lock released and the note already in the tree, so the range covers the
    // notes it now overlaps.
    const auto range = widenByOverlaps (span);
    postOverlapUpdate (range.first, range.second, false);

    if (undoable)
        submitAction (std::make_unique<ActionAddRemoveNote> (*this, index, false, *notes[(size_t) index]));
    return index;
}

void NoteGroup::removeNote (int index, bool undoable)
{
    // Besides checking the index, getNote makes the live notes, which are indexed directly below.
    if (getNote (index) == nullptr)
        return;

    // Submitted while the note still stands at the index, since the action is given its content.
    if (undoable)
        submitAction (std::make_unique<ActionAddRemoveNote> (*this, index, true, *notes[(size_t) index]));

    // Widened while the note is still in the tree. Removing 480 to 960 from under a note of 0 to
    // 1000 gives 0 to 1000, so the note that loses an overlap is covered as well.
    const auto range = widenByOverlaps (published->spans[index]);
    std::unique_ptr<Note> removedNote;
    {
        const ReaderWriterLock::ScopedWrite sw (lock);
        removedNote = takeOut (index);
    }
    // Listeners that still point at the note read it while they hear of its removal.
    sendEvent (std::make_unique<EventAddRemoveNote> (index, removed, removedNote.get()));
    // The event names the note by address and may be gathered until the whole change ends, so the
    // note is handed over and not destroyed here.
    CompoundChange::retire (std::move (removedNote));

    // Posted for the last note too: what it sounded in must be rendered again.
    postOverlapUpdate (range.first, range.second, true);
}

// Sends no event, posts no overlap update and submits no undo action: whoever calls this answers
// for them.
int NoteGroup::insertNoteSorted (std::unique_ptr<Note> note)
{
    note->setParent (this);
    const ReaderWriterLock::ScopedWrite sw (lock);
    return insertSorted (std::move (note));
}

void NoteGroup::loadNotes (std::vector<std::unique_ptr<Note>> incoming)
{
    makeLiveNotes();
    for (auto& note : incoming)
        note->setParent (this);

    const ReaderWriterLock::ScopedWrite sw (lock);
    // Sorted once, whatever order they come in: placing each at its sorted place would cost a
    // search and a move each. A stable sort keeps equal notes in their order, the stored ones first.
    auto all = notes.release();
    all.reserve (all.size() + incoming.size());
    std::move (incoming.begin(), incoming.end(), std::back_inserter (all));
    std::stable_sort (all.begin(), all.end(), [] (const auto& a, const auto& b) { return sortsBefore (*a, *b); });
    // Both forms are replaced under the one lock, so a reader meets the old notes or the complete
    // new list, never a half. No event is sent.
    publishAll (std::move (all));
}

std::vector<std::unique_ptr<Note>> NoteGroup::copyNotesAsEditsLeaveThem (NoteGroup& owner) const
{
    makeLiveNotes();
    std::vector<std::pair<Origin, std::unique_ptr<Note>>> copies;
    copies.reserve (notes.size());
    notes.visitFrom (0, [&] (const std::unique_ptr<Note>& note) {
        // The origin is asked of the live note, because its copy carries neither the order key nor
        // the edit origin.
        copies.emplace_back (originOf (*note), std::make_unique<Note> (*note));
        copies.back().second->setParent (&owner);
        return true;
    });
    // The copies answer their new times, not frozen ones.
    std::sort (copies.begin(), copies.end(), [] (const auto& a, const auto& b) {
        // std::sort doesn't keep equal elements in order, so the origin decides between them: of
        // two notes dragged to the same onset and duration, the one with the lower origin goes
        // first.
        return sortsBefore (*a.second, *b.second) || (! sortsBefore (*b.second, *a.second) && a.first < b.first);
    });
    std::vector<std::unique_ptr<Note>> ordered;
    ordered.reserve (copies.size());
    for (auto& copy : copies)
        ordered.push_back (std::move (copy.second));
    return ordered;
}

// The notes must come sorted and with their parent set, and the caller holds the write lock. This
// is the way to replace the whole list; single notes go through insertAt and takeOut.
void NoteGroup::publishAll (std::vector<std::unique_ptr<Note>> all)
{
    // Built aside as new objects, since the present ones may be shared with a copied group, which
    // must go on seeing its own notes.
    auto fresh = std::make_shared<Published>();
    auto freshTree = std::make_shared<NoteSpanIndex::Tree>();
    std::vector<std::shared_ptr<const Note>> copies;
    std::vector<Span> spans;
    copies.reserve (all.size());
    spans.reserve (all.size());
    for (const auto& note : all)
    {
        const auto span = spanOf (*note);
        copies.push_back (std::make_shared<const Note> (*note));
        spans.push_back (span);
        freshTree->insert (span.first, span.second);
    }
    countIndexSteps (all.size());
    // Only after the loop, which still reads the notes through the vector given up here.
    notes.assign (std::move (all));
    keyNotes (0, notes.size());
    fresh->notes.assign (std::move (copies));
    fresh->spans.assign (std::move (spans));
    published = std::move (fresh);
    tree = std::move (freshTree);
}

void NoteGroup::dropNotes (const std::function<bool (const Note&)>& drops)
{
    makeLiveNotes();
    // A group that loses no note is not touched. The test is asked once of each note.
    size_t first = 0;
    // Counts the notes kept before the first one to drop, where the visit ends: keep, keep, drop
    // leaves first at 2. The increment is always above zero and is there just for the count.
    notes.visitFrom (0, [&] (const std::unique_ptr<Note>& note) { return ! drops (*note) && ++first > 0; });
    if (first == notes.size())
        return;

    std::vector<std::unique_ptr<Note>> dropped;
    {
        const ReaderWriterLock::ScopedWrite sw (lock);
        auto all = notes.release();
        std::vector<std::unique_ptr<Note>> kept;
        kept.reserve (all.size());
        // Notes before first are known to stay and first itself is known to go, so the test is
        // asked only of those after it.
        for (size_t i = 0; i < all.size(); ++i)
            (i == first || (i > first && drops (*all[i])) ? dropped : kept).push_back (std::move (all[i]));
        // Rebuilt from the notes kept, which keep their order: one pass, however many go.
        publishAll (std::move (kept));
    }
    // Retired after the lock is released. No removal event is sent for these notes.
    for (auto& note : dropped)
        CompoundChange::retire (std::move (note));
}

// Appends without looking for a curve of the same type and without an event, unlike addVocalMode.
void NoteGroup::loadVocalMode (std::unique_ptr<Automation> curve)
{
    curve->setParent (this);
    vocalModes.push_back (std::move (curve));
}

//==============================================================================
Automation* NoteGroup::getParameter (const ParameterType& type) const
{
    // All vocal modes share one type index, so they are told apart by name. The others are found
    // by their place.
    if (type.index == ParameterType::vocalMode)
        return getVocalMode (type.name);
    return type.index >= 0 && (size_t) type.index < parameters.size() ? parameters[(size_t) type.index].get() : nullptr;
}

Automation* NoteGroup::getVocalMode (const juce::String& modeName) const
{
    for (const auto& curve : vocalModes)
        if (curve->getType().name == modeName)
            return curve.get();
    return nullptr;
}

std::vector<ParameterType> NoteGroup::getAllAutomations() const
{
    std::vector<ParameterType> types;
    for (const auto& curve : parameters)
        types.push_back (curve->getType());
    for (const auto& curve : vocalModes)
        types.push_back (curve->getType());
    return types;
}

int NoteGroup::addVocalMode (std::unique_ptr<Automation> curve, int index, bool undoable)
{
    // A type already held keeps its curve: its index is returned, the new curve is discarded, and
    // neither event nor undo action follows.
    for (size_t i = 0; i < vocalModes.size(); ++i)
        if (vocalModes[i]->getType() == curve->getType())
            return (int) i;

    curve->setParent (this);
    // Negative or past the end means last. With three modes, -1 and 7 both become 3.
    index = (index < 0 || (size_t) index > vocalModes.size()) ? (int) vocalModes.size() : index;
    vocalModes.insert (vocalModes.begin() + index, std::move (curve));
    sendEvent (std::make_unique<EventAddRemoveVocalMode> (index, added, nullptr));

    if (undoable)
        submitAction (std::make_unique<ActionAddRemoveVocalMode> (*this, index, false, *vocalModes[(size_t) index]));
    return index;
}

void NoteGroup::removeVocalMode (int index, bool undoable)
{
    if (index < 0 || (size_t) index >= vocalModes.size())
        return;

    // Before the move below, which leaves an empty pointer in the list.
    if (undoable)
        submitAction (std::make_unique<ActionAddRemoveVocalMode> (*this, index, true, *vocalModes[(size_t) index]));

    // Taken out of the list but held here, so that the event can still point at it.
    auto curve = std::move (vocalModes[(size_t) index]);
    vocalModes.erase (vocalModes.begin() + index);
    sendEvent (std::make_unique<EventAddRemoveVocalMode> (index, removed, curve.get()));
    CompoundChange::retire (std::move (curve));
}

//==============================================================================
int NoteGroup::getNumNotes() const
{
    const ReaderWriterLock::ScopedRead sr (lock);
    // Counts the published notes, so a group whose live notes are pending answers without making
    // them.
    return (int) published->notes.size();
}

std::shared_ptr<const Note> NoteGroup::readNote (int index) const
{
    const ReaderWriterLock::ScopedRead sr (lock);
    // The shared pointer keeps this copy alive after the lock is released, even when the group
    // removes or replaces the note. Out of range gives null.
    return index >= 0 && (size_t) index < published->notes.size() ? published->notes[(size_t) index] : nullptr;
}

int NoteGroup::findFirstNoteIndexAt (int64_t blick, bool preferPrevious) const
{
    const ReaderWriterLock::ScopedRead sr (lock);
    return firstIndexAt (blick, preferPrevious);
}

int NoteGroup::findLastNoteIndexAt (int64_t blick, bool preferNext) const
{
    const ReaderWriterLock::ScopedRead sr (lock);
    return lastIndexAt (blick, preferNext);
}

std::vector<int> NoteGroup::findNotesAt (int64_t blick) const
{
    const ReaderWriterLock::ScopedRead sr (lock);
    return published->spans.findNotesAt (*tree, blick);
}

std::vector<NoteGroup::NoteAtIndex> NoteGroup::readNotesAt (int64_t blick) const
{
    const ReaderWriterLock::ScopedRead sr (lock);
    std::vector<NoteAtIndex> result;
    // Index and note are read under one lock and so belong together; an index looked up in a
    // second call could already name another note.
    for (const auto index : published->spans.findNotesAt (*tree, blick))
        result.push_back ({ index, published->notes[(size_t) index] });
    return result;
}

std::vector<NoteGroup::NoteAtIndex> NoteGroup::readNotesInRange (int64_t from, int64_t to) const
{
    const ReaderWriterLock::ScopedRead sr (lock);
    std::vector<NoteAtIndex> result;
    if (published->spans.size() == 0 || to <= from)
        return result;

    // The notes reaching into the range from before it come from the tree, so that the notes
    // under a long one are not walked; then every note starting inside the range, in order.
    auto indices = published->spans.findNotesAcross (*tree, from);
    // For 480 to 960 over notes at 0 to 600, 480 to 700 and 960 to 1200, the tree gives index 0
    // and this stretch runs from 1 up to 2, so notes 0 and 1 are returned. One starting at the end
    // of the range is left out.
    const auto first = published->spans.firstStartingFrom (from), last = published->spans.firstStartingFrom (to);
    for (auto index = first; index < last; ++index)
        indices.push_back (index);
    countIndexSteps (indices.size());

    result.reserve (indices.size());
    for (const auto index : indices)
        result.push_back ({ index, published->notes[(size_t) index] });
    return result;
}

int NoteGroup::countNotesOver (const Note& note) const
{
    // A note of no length counts as one blick long, so that it can still meet others.
    const auto from = note.getOnset(), to = std::max (from + 1, note.getEnd());
    const ReaderWriterLock::ScopedRead sr (lock);
    // The difference of two places counts the notes starting inside the span without walking them.
    // The note itself is among them when the group holds it.
    const auto starting = published->spans.firstStartingFrom (to) - published->spans.firstStartingFrom (from);
    countIndexSteps (1);
    // The count stops at two. With two starting inside, the tree isn't asked; one inside and one
    // reaching in from before also give 2.
    return starting >= 2 ? 2 : std::min (2, starting + published->spans.countNotesAcrossUpToTwo (*tree, from));
}

std::vector<bool> NoteGroup::findOverlappedNotes (int first, int last) const
{
    const ReaderWriterLock::ScopedRead sr (lock);
    const auto& spans = published->spans;
    // Clamped at both ends, so the result begins at the clamped first. A range outside the notes
    // gives an empty list.
    first = std::max (0, first);
    last = std::min (last, spans.size() - 1);
    std::vector<bool> overlapped;
    if (first > last)
        return overlapped;
    countIndexSteps (1);
    overlapped.reserve ((size_t) (last - first + 1));
    // The run with a span either side, read in one pass: each span looked up by its index would
    // be a descent of the chunks' counts, three per note.
    const auto from = std::max (0, first - 1);
    std::vector<std::pair<int64_t, int64_t>> run;
    run.reserve ((size_t) (last - from + 2));
    spans.visitFrom (from, [&] (const std::pair<int64_t, int64_t>& span) {
        run.push_back (span);
        // Goes on until the note after last is read, if there is one: for 3 to 5 the run starts at
        // 2 and stops once it holds 2 to 6.
        return from + (int) run.size() <= last + 1;
    });
    const auto spanAt = [&] (int i) { return run[(size_t) (i - from)]; };
    // A note is overlapped when one starting before it reaches past its onset (the latest end
    // so far), when a note of its onset lies before it, or when the next one starts inside its
    // span, made one blick long when shorter.
    const auto seed = spanAt (first).first;
    // Brings in the notes ahead of the range that reach over its first onset, however far back
    // they start.
    const auto hull = tree->findOverlapHull (seed, seed, false);
    auto latestEnd = hull.has_value() ? std::max<int64_t> (seed, hull->second) : seed;
    for (auto i = first; i <= last; ++i)
    {
        // With spans 0 to 1000, 480 to 600 and 700 to 900, the third is overlapped because the
        // latest end is still 1000, although its neighbour ended at 600.
        const auto [start, stop] = spanAt (i);
        const auto reachedOver = latestEnd > start;
        const auto twinBefore = i > 0 && spanAt (i - 1).first == start;
        const auto nextStartsInside = i + 1 < spans.size() && spanAt (i + 1).first < std::max (start + 1, stop);
        overlapped.push_back (reachedOver || twinBefore || nextStartsInside);
        // Raised after the tests, or each note would count as reaching over itself.
        latestEnd = std::max (latestEnd, stop);
    }
    return overlapped;
}

int64_t NoteGroup::getLatestEndAcross (int64_t blick) const
{
    const ReaderWriterLock::ScopedRead sr (lock);
    countIndexSteps (1);
    const auto hull = tree->findOverlapHull (blick, blick, false);
    // When no note lies across the place, the place itself is returned.
    return hull.has_value() ? std::max<int64_t> (blick, hull->second) : blick;
}

int64_t NoteGroup::getLatestNoteEnd() const
{
    const ReaderWriterLock::ScopedRead sr (lock);
    // The last note in order need not end last, as an earlier one may be longer, so the tree is
    // asked. An empty group gives 0.
    return std::max<int64_t> (0, tree->findLatestStop().value_or (0));
}

NoteGroup::Widened NoteGroup::widenOverTouchingRuns (std::vector<std::pair<int64_t, int64_t>> stretches) const
{
    const ReaderWriterLock::ScopedRead sr (lock);
    std::sort (stretches.begin(), stretches.end());
    Widened widened;
    auto& joined = widened.stretches;
    for (const auto& stretch : stretches)
    {
        // A stretch starting inside one widened already meets its runs, which it holds whole.
        if (! joined.empty() && stretch.first <= joined.back().second)
        {
            // Reaches past the run it starts in: a run of 0 to 500 and a stretch of 400 to 900 are
            // widened again as 0 to 900. One ending inside the run adds nothing.
            if (stretch.second > joined.back().second)
                joined.back() = widenOverRuns ({ joined.back().first, stretch.second }, widened.notesVisited);
        }
        else
            joined.push_back (widenOverRuns (stretch, widened.notesVisited));
    }
    return widened;
}

NoteGroup::Span NoteGroup::widenOverRuns (Span stretch, uint64_t& notesVisited) const
{
    auto [start, end] = stretch;
    ++notesVisited;
    if (const auto met = tree->findOverlapHull (start, end, true))
    {
        start = std::min (start, (int64_t) met->first);
        end = std::max (end, (int64_t) met->second);
    }
    // Onwards: each note starting by the run's end so far goes on the run (those starting inside
    // the stretch were met).
    const auto& spans = published->spans;
    // From a stretch of 0 to 480, notes at 480 to 960 and 960 to 1200 carry the end to 1200; one
    // at 1300 starts past it and ends the walk. Touching is enough to go on.
    for (auto i = spans.firstStartingFrom (stretch.second); i < spans.size() && spans[i].first <= end; ++i)
    {
        ++notesVisited;
        end = std::max (end, spans[i].second);
    }
    // Backwards: the note before the run goes on it when it reaches the run's start, and so does
    // every note after one that does, which may start far back (the tree finds it).
    for (auto i = spans.firstStartingFrom (start) - 1; i >= 0;)
    {
        ++notesVisited;
        if (spans[i].second >= start)
        {
            start = spans[i--].first;
            continue;
        }
        // Notes are sorted by onset, not by end: the one just before may stop early while a long
        // one further back still reaches the start.
        const auto reaching = tree->findFirstOverlapping (start, start, true);
        // Goes on only when the start really moves back, so the loop can't turn on the same note
        // for ever.
        if (! reaching.has_value() || reaching->first >= start)
            break;
        start = reaching->first;
        i = spans.firstStartingFrom (start) - 1;
    }
    return { start, end };
}

std::pair<int64_t, int64_t> NoteGroup::getPaddedNoteSpan (int index, int64_t margin) const
{
    const ReaderWriterLock::ScopedRead sr (lock);
    // An index outside the notes gives 0 to 0.
    if (index < 0 || index >= published->spans.size())
        return {};

    const auto [onset, end] = published->spans[index];
    auto start = onset - margin;
    if (index > 0)
    {
        const auto previousEnd = published->spans[index - 1].second;
        // Neighbours share a gap by halves. For a note at 960 to 1440 with margin 240, a previous
        // end at 600 gives the larger of 720 and 780, so 780. If the previous note touches or
        // overlaps, there is no padding.
        start = previousEnd < onset ? std::max (start, (previousEnd + onset) / 2) : onset;
    }

    auto stop = end + margin;
    if (index + 1 < published->spans.size())
    {
        const auto nextOnset = published->spans[index + 1].first;
        // The same on the right: with the next note at 2000, the smaller of 1680 and 1720, so
        // 1680.
        stop = nextOnset > end ? std::min (stop, (end + nextOnset) / 2) : end;
    }
    // Holds the whole note inside the result even when the margin is negative.
    return { std::min (start, onset), std::max (stop, end) };
}

//==============================================================================
bool NoteGroup::ActionAttributeChange::apply (const juce::String& n) const
{
    // The group is looked up at each replay and not held by the action. When it isn't found, false
    // is returned and nothing changes.
    auto* group = resolveTarget<NoteGroup>();
    if (group == nullptr)
        return false;
    // Without undo, or replaying an action would submit another.
    group->setName (n, false);
    return true;
}

bool NoteGroup::ActionAddRemoveNote::doAdd()
{
    auto* group = resolveTarget<NoteGroup>();
    if (group == nullptr)
        return false;
    // Adds a copy and keeps its own note, so that the action can be replayed again after a further
    // undo.
    group->addNote (std::make_unique<Note> (note), index, false);
    return true;
}

bool NoteGroup::ActionAddRemoveNote::doRemove()
{
    auto* group = resolveTarget<NoteGroup>();
    // The index is checked here because removeNote returns silently on a bad one, and the action
    // would report success.
    if (group == nullptr || group->getNote (index) == nullptr)
        return false;
    group->removeNote (index, false);
    return true;
}

bool NoteGroup::ActionAddRemoveVocalMode::doAdd()
{
    auto* group = resolveTarget<NoteGroup>();
    if (group == nullptr)
        return false;
    // Again a copy, placed at the index recorded. If a curve of this type is present by then,
    // addVocalMode leaves the list as it is.
    group->addVocalMode (std::make_unique<Automation> (curve), index, false);
    return true;
}

bool NoteGroup::ActionAddRemoveVocalMode::doRemove()
{
    auto* group = resolveTarget<NoteGroup>();
    if (group == nullptr || index >= group->getNumVocalModes())
        return false;
    group->removeVocalMode (index, false);
    return true;
}
