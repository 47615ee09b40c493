/*
 * Steps through a note group as pairs of a note index and a gap flag, where gap i comes just
 * before note i and the end is the gap at the note count. The constructor and both step functions
 * finish in update, which reads the notes around the position and derives the bounds from them.
 * The increment and decrement operators then pass over an empty gap between notes, so a walk
 * yields rests only where time lies between them.
 */
#include "model/NoteSegmentIterator.h"

#include <algorithm>
#include <limits>

NoteSegmentIterator::NoteSegmentIterator (const NoteGroup& g, int i, bool gap) : index (i), isGap (gap), group (&g)
{
    update();
}

NoteSegmentIterator NoteSegmentIterator::begin (const NoteGroup& group)
{
    NoteSegmentIterator it (group, 0, true);
    // A first note at or before blick 0 leaves no rest ahead of it, so the walk starts on the note
    // itself.
    if (! it.nonEmpty && group.getNumNotes() > 0)
        ++it;
    return it;
}

NoteSegmentIterator NoteSegmentIterator::end (const NoteGroup& group)
{
    return { group, group.getNumNotes(), true };
}

NoteSegmentIterator NoteSegmentIterator::at (const NoteGroup& group, int64_t blick)
{
    const auto count = group.getNumNotes();
    if (count == 0)
        return { group, 0, true };

    const auto i = group.findFirstNoteIndexAt (blick, true);
    const auto note = group.readNote (i);
    if (note == nullptr)
        return end (group);

    const auto onset = note->getOnset(), stop = std::max (onset, note->getEnd());
    if (onset <= blick && blick < stop)
        return { group, i, false };

    // With notes over 0 to 10 and 20 to 30, and note 0 found for blick 15, its end has passed, so
    // gap 1 from 10 to 20 is taken.
    NoteSegmentIterator it (group, (blick >= note->getEnd() && i + 1 < count) ? i + 1 : i, true);
    if (! it.nonEmpty)
        ++it;
    return it;
}

NoteSegmentIterator NoteSegmentIterator::lastAt (const NoteGroup& group, int64_t blick)
{
    const auto count = group.getNumNotes();
    if (count == 0)
        return { group, 0, true };

    const auto i = group.findLastNoteIndexAt (blick, true);
    const auto note = group.readNote (i);
    if (i >= count || note == nullptr)
        return --end (group);

    return { group, i, blick < note->getOnset() };
}

std::shared_ptr<const Note> NoteSegmentIterator::getNote() const
{
    return group->readNote (index);
}

int64_t NoteSegmentIterator::getReachBefore() const
{
    const auto previous = index > 0 ? group->readNote (index - 1) : nullptr;
    if (previous == nullptr)
        return std::numeric_limits<int64_t>::lowest();
    // Earlier notes start no later than the previous one: those reaching past its onset are found
    // in the spans' tree, and those from the same onset end no later than it, the order being by
    // duration among them.
    const auto onset = previous->getOnset();
    return std::max ({ onset, previous->getEnd(), group->getLatestEndAcross (onset) });
}

void NoteSegmentIterator::update()
{
    const auto note = getNote();
    if (note == nullptr)
    {
        nonEmpty = false;
        return;
    }

    const auto onset = note->getOnset();
    if (! isGap)
    {
        startBlick = onset;
        endBlick = std::max (onset, note->getEnd());
        nonEmpty = true;
        isRest = false;
        return;
    }

    if (index == 0)
    {
        // An onset of 480 gives a rest from 0 to 480; an onset of -5 gives -5 to -5, which is
        // empty.
        startBlick = std::min<int64_t> (0, onset);
        endBlick = onset;
    }
    else
    {
        const auto previous = group->readNote (index - 1);
        startBlick = previous != nullptr ? previous->getEnd() : onset;
        // If the previous note ends at 30 and this one starts at 20, the gap becomes 30 to 30
        // instead of getting a negative length.
        endBlick = std::max (startBlick, onset);
    }

    nonEmpty = endBlick - startBlick > 0;
    if (nonEmpty)
        isRest = true;
}

void NoteSegmentIterator::stepForward()
{
    if (isGap)
        isGap = false;
    else
    {
        ++index;
        isGap = true;
    }
    update();
}

void NoteSegmentIterator::stepBack()
{
    if (isGap)
    {
        --index;
        isGap = false;
    }
    else
        isGap = true;
    update();
}

NoteSegmentIterator& NoteSegmentIterator::operator++()
{
    stepForward();
    if (! nonEmpty && index < group->getNumNotes())
        stepForward();
    return *this;
}

NoteSegmentIterator& NoteSegmentIterator::operator--()
{
    stepBack();
    // Stops on the first gap even when it is empty, as no note lies before it.
    if (! nonEmpty && ! (isGap && index == 0))
        stepBack();
    return *this;
}
