// Test helper: writes a one-note Standard MIDI file, a score to drop on or hand to the studio.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace window_test
{
inline juce::File writeMidiScore (const juce::File& file)
{
    juce::MidiMessageSequence notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    notes.addEvent (juce::MidiMessage::noteOff (1, 60), 480.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (notes);
    juce::FileOutputStream out (file);
    midi.writeTo (out);
    return file;
}
} // namespace window_test
