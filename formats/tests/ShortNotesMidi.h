// A MIDI file of one track holding short notes one after another, under one long note when
// asked: the shape in which every note's overlap question meets the long note.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A MIDI file of the one track, 480 ticks a quarter.
inline juce::MemoryBlock midiFileOf (const juce::MidiMessageSequence& sequence)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (sequence);
    juce::MemoryOutputStream bytes;
    file.writeTo (bytes, 1);
    return bytes.getMemoryBlock();
}

inline juce::MemoryBlock midiOfShortNotes (int shortNotes, bool underALongNote)
{
    juce::MidiMessageSequence sequence;
    if (underALongNote)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), 0);
        sequence.addEvent (juce::MidiMessage::noteOff (1, 40), shortNotes * 10.0 + 10);
    }
    for (int i = 0; i < shortNotes; ++i)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), i * 10.0 + 5);
        sequence.addEvent (juce::MidiMessage::noteOff (1, 60), i * 10.0 + 10);
    }
    sequence.updateMatchedPairs();
    return midiFileOf (sequence);
}
