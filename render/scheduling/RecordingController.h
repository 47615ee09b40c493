// Turns the keys played while the playback model records into notes of the group being edited,
// timed by the playhead: one note per key, monophonic, growing while the key is held; in
// overwrite mode existing notes the playhead crosses are cut or removed. Message thread only.
// Notes are kept as pointers and looked up in the group before every use, so a note removed
// meanwhile (by an undo, say) is simply forgotten.
#pragma once

#include "model/NoteGroupReference.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

class Note;
class PlaybackModel;
class TimeAxis;

class RecordingController
{
public:
    explicit RecordingController (PlaybackModel& playback);

    void setTarget (NoteGroupReference* reference);
    void handleMidiMessage (const juce::MidiMessage& message);
    void handlePlaybackEvent (const juce::Message& event);

    // Called with the notes of a take when it ends (also with none).
    std::function<void (const juce::Array<Note*>&)> onRecordingFinished = [] (const juce::Array<Note*>&) {};
    // The settings "recordingOverwriteMode" and "defaultLyrics", read at each use.
    std::function<bool()> overwriteMode = [] { return false; };
    std::function<juce::String()> defaultLyrics = [] { return juce::String ("la"); };
    // A key that would cross a bound of the project records no note: told once a take, with the
    // bound's sentence.
    std::function<void (const juce::String&)> onBoundCrossed = [] (const juce::String&) {};

    static constexpr double shortestNoteSeconds = 0.03, joinGapSeconds = 0.2;

private:
    NoteGroup* getGroup() const;
    int indexOf (const Note* note) const;
    int64_t getPosition() const; // blicks in the target's frame
    double secondsOf (int64_t targetBlick) const;
    void finishEdit (Note* note);
    void setDurationTo (Note& note, int64_t position, bool bracketed);
    void endSoundingNote (int64_t position);
    void startNote (int noteNumber, int64_t position);
    void removeOverwritten (int64_t position);

    PlaybackModel& playback;
    const TimeAxis* timeAxis = nullptr;
    NoteGroupReference* target = nullptr;
    Note* soundingNote = nullptr;
    juce::Array<Note*> overwrittenNotes;
    juce::Array<Note*> recordedNotes;
    bool boundCrossedInTake = false;
};
