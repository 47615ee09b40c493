/*
 * Key presses and playhead moves become edits of one note group. Both handlers do nothing until
 * setTarget has been given a reference inside a project. A key press ends the sounding note before
 * starting the next, and playhead moves stretch the sounding note and, in overwrite mode, remove
 * notes already passed. A change to the recording status resets the take's state; a change to
 * another status closes the open note and hands the take over. The sounding note and the two note
 * lists carry the take between events.
 */
#include "render/scheduling/RecordingController.h"

#include "model/NoteGroup.h"
#include "model/NoteSegmentIterator.h"
#include "model/Project.h"
#include "model/ProjectBounds.h"
#include "render/scheduling/PlaybackModel.h"

#include <utility>

RecordingController::RecordingController (PlaybackModel& p) : playback (p) {}

// A non-null result also means timeAxis is set, because setTarget leaves both pointers set or both
// null; getPosition and secondsOf rely on this unchecked.
NoteGroup* RecordingController::getGroup() const
{
    return target != nullptr ? target->getTarget() : nullptr;
}

// Compares addresses only and never reads through the pointer, so a note already removed gives -1,
// as null does.
int RecordingController::indexOf (const Note* note) const
{
    if (auto* group = getGroup(); group != nullptr && note != nullptr)
        for (int i = 0; i < group->getNumNotes(); ++i)
            if (group->getNote (i) == note)
                return i;
    return -1;
}

// With the playhead at project blick 1000 and a blickOffset of 400 this gives 600; secondsOf adds
// the 400 back.
int64_t RecordingController::getPosition() const
{
    return timeAxis->getBlickFromSeconds (playback.getPlayhead()) - target->blickOffset;
}

double RecordingController::secondsOf (int64_t targetBlick) const
{
    return timeAxis->getSecondsFromBlick (target->blickOffset + targetBlick);
}

void RecordingController::finishEdit (Note* note)
{
    if (const auto index = indexOf (note); index >= 0)
        getGroup()->finishNoteEdit (index, -1, true);
}

void RecordingController::setTarget (NoteGroupReference* reference)
{
    // Must come before target changes, since finishEdit finds the note through the old group.
    if (target != nullptr && soundingNote != nullptr)
        finishEdit (soundingNote);
    soundingNote = nullptr;
    target = reference;
    auto* project = reference != nullptr ? dynamic_cast<Project*> (reference->getRoot()) : nullptr;
    timeAxis = project != nullptr ? &project->getTimeAxis() : nullptr;
    if (timeAxis == nullptr)
        target = nullptr; // a reference outside any project records nothing
}

// Pass bracketed as true for a note with no edit open, so the change gets its own begin and
// finish.
void RecordingController::setDurationTo (Note& note, int64_t position, bool bracketed)
{
    const auto index = indexOf (&note);
    if (index < 0)
        return;
    if (bracketed)
        getGroup()->beginNoteEdit (index);
    note.duration = position - note.onset;
    note.sendRepositionEvent();
    if (bracketed)
        getGroup()->finishNoteEdit (index, -1, true);
}

void RecordingController::endSoundingNote (int64_t position)
{
    auto* note = soundingNote;
    // Cleared before the lookup, so a note that has left the group is forgotten too.
    soundingNote = nullptr;
    if (indexOf (note) < 0)
        return;
    note->duration = position - note->onset;
    finishEdit (note);
    // Shorter than 30 ms: a slip of the finger, not a note.
    if (secondsOf (note->onset) > playback.getPlayhead() - shortestNoteSeconds)
    {
        // With the playhead at 2.00 s, an onset at 1.98 s lies after 1.97 s and the note goes; one
        // at 1.95 s stays.
        recordedNotes.removeFirstMatchingValue (note);
        getGroup()->removeNote (indexOf (note), true);
    }
}

void RecordingController::startNote (int noteNumber, int64_t position)
{
    auto& group = *getGroup();
    // Checked before anything is changed, so a refused key leaves the neighbouring notes as they
    // were.
    if (const auto crossed = ProjectBounds::findExcessOfNotesInto (group, 1); crossed.isNotEmpty())
    {
        if (! std::exchange (boundCrossedInTake, true))
            onBoundCrossed (crossed);
        return;
    }
    if (auto* last = recordedNotes.getLast(); last != nullptr && indexOf (last) >= 0)
    {
        // A key soon after the last one joins it: the last note ends where this one begins.
        if (secondsOf (last->onset + last->duration) > playback.getPlayhead() - joinGapSeconds)
            setDurationTo (*last, position, true);
    }
    else if (recordedNotes.isEmpty() && overwriteMode())
    {
        // Reached only while the take holds no notes: the note under the key is cut to end there.
        const auto segment = NoteSegmentIterator::at (group, position);
        if (! segment.isGap && segment.nonEmpty && segment.startBlick <= position && position < segment.endBlick)
            if (auto* covered = group.getNote (segment.index); covered != nullptr)
                setDurationTo (*covered, position, true);
    }

    auto note = std::make_unique<Note> (&group);
    note->onset = position;
    note->duration = 1;
    // Stored without the target's offset: key 60 with a pitchOffset of 12 becomes 48. The release
    // test in handleMidiMessage subtracts the same offset.
    note->pitch = noteNumber - target->pitchOffset;
    note->lyrics = defaultLyrics();
    auto* added = note.get();
    // This edit stays open while the key is held; finishEdit closes it.
    group.beginNoteEdit (group.addNote (std::move (note), -1, true));
    recordedNotes.add (added);
    soundingNote = added;
}

void RecordingController::handleMidiMessage (const juce::MidiMessage& message)
{
    if (getGroup() == nullptr || playback.getStatus() != PlaybackModel::recording)
        return;

    const auto position = getPosition();
    const auto pressed = message.isNoteOn(); // velocity 0 counts as a release
    const auto released = message.isNoteOff();
    // Releasing a key that a later one has replaced does not match the pitch, so the newer note
    // sounds on.
    if (soundingNote != nullptr && (pressed || (released && message.getNoteNumber() - target->pitchOffset == soundingNote->pitch)))
        endSoundingNote (position);
    if (pressed)
        startNote (message.getNoteNumber(), position);
}

// Works in two passes: collect the notes under the playhead, then delete the collected ones it has
// left. A note from 100 to 150 is collected at 120 and removed at 150.
void RecordingController::removeOverwritten (int64_t position)
{
    auto& group = *getGroup();
    // The notes covering the position: the segments from the one there on, past empty gaps
    // between overlapping notes, while they are notes that contain it.
    for (auto segment = NoteSegmentIterator::at (group, position); segment.index < group.getNumNotes(); ++segment)
    {
        if (segment.isGap && ! segment.nonEmpty)
            continue;
        if (segment.isGap || segment.startBlick > position || position >= segment.endBlick)
            break;
        auto* note = group.getNote (segment.index);
        if (note != nullptr && ! overwrittenNotes.contains (note) && ! recordedNotes.contains (note))
            overwrittenNotes.add (note);
    }

    // Runs backwards so that removing an entry does not shift those still to be visited.
    for (int i = overwrittenNotes.size(); --i >= 0;)
    {
        auto* note = overwrittenNotes[i];
        const auto index = indexOf (note);
        if (index < 0)
        {
            overwrittenNotes.remove (i);
            continue;
        }
        // The playhead has left it.
        if (position >= std::max (note->onset + note->duration, note->onset) || position < note->onset)
        {
            group.removeNote (index, true);
            overwrittenNotes.remove (i);
        }
    }
}

void RecordingController::handlePlaybackEvent (const juce::Message& event)
{
    if (getGroup() == nullptr)
        return;

    if (const auto* status = dynamic_cast<const PlaybackModel::EventStatusChanged*> (&event))
    {
        if (status->status == PlaybackModel::recording)
        {
            target->newUndoRecord();
            overwrittenNotes.clear();
            boundCrossedInTake = false;
            return;
        }
        if (soundingNote != nullptr)
            finishEdit (soundingNote);
        soundingNote = nullptr;
        // Copied and cleared first, so the callback gets the take while the member list is already
        // empty.
        const auto take = recordedNotes;
        recordedNotes.clear();
        onRecordingFinished (take);
        return;
    }

    if (dynamic_cast<const PlaybackModel::EventPlayheadMoved*> (&event) == nullptr || playback.getStatus() != PlaybackModel::recording)
        return;
    const auto position = getPosition();
    if (overwriteMode() && ! recordedNotes.isEmpty())
        removeOverwritten (position);
    if (soundingNote != nullptr && indexOf (soundingNote) >= 0)
    {
        // No begin or finish here, as the edit opened by startNote is still running.
        soundingNote->duration = position - soundingNote->onset;
        soundingNote->sendRepositionEvent();
    }
}
