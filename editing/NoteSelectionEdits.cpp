/*
 * Changes the selected notes, either as one-off commands or as the repeated steps of a drag. The
 * commands that set a value on each note share editEachSelectedNote, which brackets every change
 * in its own edit. The drag steps open no edits on the selected notes: they rely on beginDrag
 * having opened them and filled noteSnapshot, and they compute from those copies, so errors do not
 * build up from step to step. A resize may also draw in one neighbouring note, whose edit stays
 * open until finishEdits.
 */
#include "editing/NoteSelectable.h"
#include "model/NoteGroup.h"
#include "model/ProjectBounds.h"
#include "editing/viewmodels/CoordinateState.h"
#include "model/CompoundChange.h"

#include <cmath>
#include <utility>

// The body of this template is visible only in this file, so the commands that call it have to be
// defined here too. Notes that have no group are skipped.
template <typename Change>
void NoteSelectable::editEachSelectedNote (Change&& change)
{
    // Listeners hear of the whole selection once, when every note is done.
    const CompoundChange edit;
    const auto notes = selectedNotes; // an event handler may change the selection
    for (auto* note : notes)
    {
        auto* group = dynamic_cast<NoteGroup*> (note->getParent());
        if (group == nullptr)
            continue;
        const auto index = group->getChildIndex (note);
        group->beginNoteEdit (index);
        change (*note);
        group->finishNoteEdit (index, -1, true);
    }
}

void NoteSelectable::transposeSelectedNotes (int32_t semitones, double lowest, double highest)
{
    // The casts drop any fraction, and hi is raised to at least lo because std::clamp is undefined
    // for a reversed range. Each note is clamped by itself, so a chord can narrow: 60 and 64 moved
    // up 4 under a limit of 66 become 64 and 66.
    const auto lo = (int32_t) lowest;
    const auto hi = std::max (lo, (int32_t) highest);
    editEachSelectedNote ([&] (Note& note) {
        note.pitch = std::clamp (note.pitch + semitones, lo, hi);
        note.sendRepositionEvent();
    });
}

void NoteSelectable::resetPhonemes()
{
    editEachSelectedNote ([] (Note& note) {
        note.phonemes = {};
        note.sendLyricsEditEvent();
    });
}

void NoteSelectable::resetPitchAttributes()
{
    editEachSelectedNote ([] (Note& note) {
        note.attributes.resetPitchTransition();
        note.attributes.resetVibrato();
        note.sendAttributeEditEvent();
    });
}

void NoteSelectable::resetSystemPitchAttributes()
{
    editEachSelectedNote ([] (Note& note) {
        note.systemAttributes.resetPitchTransition();
        note.systemAttributes.resetVibrato();
        note.sendAttributeEditEvent();
    });
}

void NoteSelectable::resetTimingAndPhonemes()
{
    editEachSelectedNote ([] (Note& note) {
        note.attributes.resetTiming();
        note.sendAttributeEditEvent();
    });
}

void NoteSelectable::resetDetune()
{
    editEachSelectedNote ([] (Note& note) {
        note.detune = 0;
        note.sendRepositionEvent();
    });
}

juce::String NoteSelectable::splitNoteAt (Note* note, int64_t position)
{
    auto* group = note != nullptr ? dynamic_cast<NoteGroup*> (note->getParent()) : nullptr;
    if (group == nullptr || position <= note->onset || position >= note->onset + note->duration)
        return {};
    if (auto crossed = ProjectBounds::findExcessOfNotesInto (*group, 1); crossed.isNotEmpty())
        return crossed;

    // The end has to be read before the first part is shortened. A note at 100 of length 400 cut
    // at 250 becomes 100 to 250 and 250 to 500.
    const auto oldEnd = note->onset + note->duration;
    const auto index = group->getChildIndex (note);
    group->beginNoteEdit (index);
    note->duration = position - note->onset;
    note->sendRepositionEvent();
    group->finishNoteEdit (index, -1, true);

    auto second = std::make_unique<Note>();
    second->onset = position;
    second->duration = oldEnd - position;
    second->pitch = note->pitch;
    second->musicalType = note->musicalType;
    second->setInstantMode (note->isInstantMode()); // a hand-tuned note stays hand-tuned in both halves
    second->lyrics = "-";
    const auto added = group->addNote (std::move (second), -1, true);
    selectNote (group->getNote (added));
    return {};
}

void NoteSelectable::deleteSelectedNotes()
{
    const CompoundChange edit;
    // clearNotes empties the member list, so the loop needs its own copy. Clearing first also
    // closes open edits while the notes are still in their group; each index is looked up afresh
    // because a removal shifts the later ones.
    const auto notes = selectedNotes;
    clearNotes (true);
    for (auto* note : notes)
        if (auto* group = dynamic_cast<NoteGroup*> (note->getParent()))
            group->removeNote (group->getChildIndex (note), true);
}

//==============================================================================
void NoteSelectable::moveDrag (int64_t timeDelta, int32_t pitchDelta, const CoordinateState* coordinates, const NoteGroupReference* reference)
{
    // One step of a drag reaches listeners as one change.
    const CompoundChange step;
    if (selectedNotes.empty() || noteSnapshot.size() < selectedNotes.size())
        return;

    auto earliest = std::numeric_limits<int64_t>::max();
    for (const auto* note : selectedNotes)
        earliest = std::min (earliest, note->getOnset());
    const auto offset = reference != nullptr ? reference->blickOffset : 0;
    // The offset turns group time into the reference's time on the track, where no note may start
    // before 0. With the earliest onset at 300 and an offset of 100, a delta of -500 is held to
    // -400 for the whole selection.
    timeDelta = std::max (timeDelta, -(earliest + offset));

    // Without a move in time nothing is snapped, so a purely vertical drag leaves notes that lie
    // off the grid where they are.
    const auto snapping = coordinates != nullptr && reference != nullptr && timeDelta != 0;
    for (size_t i = 0; i < selectedNotes.size(); ++i)
    {
        auto& note = *selectedNotes[i];
        const auto& s = noteSnapshot[i];
        const auto onset = snapping ? coordinates->snap (s.onset + timeDelta + offset) - offset : s.onset + timeDelta;
        const auto pitch = s.pitch + pitchDelta;
        // Most motions of the mouse snap to where the notes already are: listeners hear of none.
        if (note.onset == onset && note.pitch == pitch)
            continue;
        note.onset = onset;
        note.pitch = pitch;
        note.sendRepositionEvent();
    }
}

void NoteSelectable::resizeDrag (bool leftEdge, int32_t pixels, const CoordinateState& coordinates, const NoteGroupReference* reference)
{
    const CompoundChange edit;
    if (selectedNotes.empty() || noteSnapshot.size() < selectedNotes.size())
        return;

    // One grid step is the shortest length a drag asks for before snapping; the max avoids a
    // division by zero.
    const auto step = Blicks::perQuarter / std::max (1, coordinates.getSnapDivision());
    const auto delta = (int64_t) (pixels / coordinates.getTimePxPerUnit());
    const auto offset = reference != nullptr ? reference->blickOffset : 0;

    for (size_t i = 0; i < selectedNotes.size(); ++i)
    {
        auto& note = *selectedNotes[i];
        const auto& s = noteSnapshot[i];
        const auto [onsetBefore, durationBefore] = std::pair (note.onset, note.duration);
        if (! leftEdge)
        {
            // Equals the larger of step and s.duration + delta: with a step of 10, a length of 40
            // and a delta of -35, the result is 40 - 30 = 10. It is then the note's end that
            // snaps, not its length.
            note.duration = s.duration + std::max (step - s.duration, delta);
            if (reference != nullptr)
                note.duration = coordinates.snap (note.onset + note.duration + offset) - offset - note.onset;
        }
        else
        {
            // The end stays fixed while the onset moves, at most to one step before it: a note at
            // 100 of length 40 with a step of 10 stops at 130.
            auto onset = s.onset + std::min (delta, s.duration - step);
            if (reference != nullptr)
                onset = std::max<int64_t> (coordinates.snap (onset + offset), 0) - offset;
            else
                onset = std::max<int64_t> (onset, 0);
            note.onset = onset;
            note.duration = s.onset + s.duration - onset;
        }
        if (note.onset != onsetBefore || note.duration != durationBefore)
            note.sendRepositionEvent();
    }

    // The neighbour is sought only until one is found; from then on each step adjusts that same
    // note.
    if (selectedNotes.size() == 1 && neighbourNote == nullptr && overlaplessResizing)
        pullInNeighbour (leftEdge, *selectedNotes.front());
    if (neighbourNote != nullptr)
        adjustNeighbour (leftEdge, *selectedNotes.front());
}

void NoteSelectable::pullInNeighbour (bool leftEdge, Note& resized)
{
    auto* group = dynamic_cast<NoteGroup*> (resized.getParent());
    if (group == nullptr)
        return;
    const auto index = group->getChildIndex (&resized);
    // getOnset and getEnd answer the values the edits were opened with.
    if (! leftEdge)
    {
        // Notes that already overlapped before the drag are left alone. With the resized note
        // originally ending at 100 and the next starting at 120, a dragged end of 110 does
        // nothing, while 130 opens the neighbour's edit.
        auto* next = group->getNote (index + 1);
        if (next != nullptr && next->getOnset() >= resized.getEnd() && resized.onset + resized.duration > next->getOnset())
        {
            group->beginNoteEdit (index + 1);
            neighbourNote = next;
        }
    }
    else
    {
        auto* previous = index > 0 ? group->getNote (index - 1) : nullptr;
        if (previous != nullptr && previous->getEnd() <= resized.getOnset() && resized.onset < previous->getEnd())
        {
            group->beginNoteEdit (index - 1);
            neighbourNote = previous;
        }
    }
}

void NoteSelectable::adjustNeighbour (bool leftEdge, const Note& resized)
{
    constexpr int64_t shortest = 44100000; // a sixteenth of a quarter
    auto& neighbour = *neighbourNote;
    const auto initialOnset = neighbour.getOnset();
    const auto initialEnd = neighbour.getEnd();
    if (! leftEdge)
    {
        const auto newEnd = resized.onset + resized.duration;
        if (newEnd < initialOnset)
            return;
        // The neighbour gives way at its start and keeps its end. If it ends at 1411200000, its
        // onset goes no further than 1367100000, which leaves the shortest length.
        neighbour.onset = std::min (newEnd, initialEnd - shortest);
        neighbour.duration = initialEnd - neighbour.onset;
    }
    else
    {
        if (resized.onset > initialEnd)
            return;
        neighbour.duration = std::max (resized.onset - neighbour.onset, shortest);
    }
    neighbour.sendRepositionEvent();
}

void NoteSelectable::detuneDrag (int32_t cents)
{
    const CompoundChange step;
    if (noteSnapshot.size() < selectedNotes.size())
        return;
    for (size_t i = 0; i < selectedNotes.size(); ++i)
    {
        auto& note = *selectedNotes[i];
        const auto& s = noteSnapshot[i];
        const auto d = s.detune + cents;
        // Pitch and detune are split again from one total in cents, which the split preserves.
        // Pitch 60 with detune 20 dragged by 50 stays at 60 with 70; dragged by 70 it reaches 90,
        // beyond the limit of 75, so 6090 cents become pitch 61 with detune -10.
        const auto total = s.pitch * 100 + d;
        // From the snapshot every step: a drag that carried into the next semitone and came back
        // must not leave the carried pitch with a detune beyond a semitone.
        const auto [pitchBefore, detuneBefore] = std::pair (note.pitch, note.detune);
        note.pitch = s.pitch;
        if (d < -75 || d > 75)
            note.pitch = (int32_t) std::nearbyint ((float) total / 100.0f);
        note.detune = total - note.pitch * 100;
        if (note.pitch != pitchBefore || note.detune != detuneBefore)
            note.sendRepositionEvent();
    }
}
