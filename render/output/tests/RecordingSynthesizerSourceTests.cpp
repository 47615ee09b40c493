/*
 * Plays keys through the synthesizer and checks both the rendered audio and the state of its
 * voices. prepareToPlay comes first, then MIDI messages are handed in and blocks pulled. A voice
 * has a gate, open while its key is held, and an active flag that outlasts the gate until the
 * sound has faded.
 */
#include "render/output/RecordingSynthesizerSource.h"

#include <gtest/gtest.h>

namespace RecordingSynthesizerTests
{
// Three channels by default, so that a test can see a channel the synthesizer should leave alone.
juce::AudioBuffer<float> render (RecordingSynthesizerSource& synth, int numSamples, int numChannels = 3)
{
    juce::AudioBuffer<float> out (numChannels, numSamples);
    out.clear();
    synth.getNextAudioBlock ({ &out, 0, numSamples });
    return out;
}

void press (RecordingSynthesizerSource& synth, int note) { synth.handleMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100)); }
} // namespace RecordingSynthesizerTests

using namespace RecordingSynthesizerTests;

TEST (RecordingSynthesizerSource, SoundsAKeyOnTheChosenChannelsAndFadesAfterRelease)
{
    RecordingSynthesizerSource synth;
    synth.prepareToPlay (512, 48000.0);
    EXPECT_FLOAT_EQ (synth.getVoice (0).attackCoefficient, 0.995f);
    EXPECT_FLOAT_EQ (synth.getVoice (0).decayCoefficient, 0.9997f);

    press (synth, 69);
    auto out = render (synth, 4800);
    EXPECT_GT (out.getMagnitude (0, 0, 4800), 0.05f);
    EXPECT_EQ (out.getMagnitude (1, 0, 4800), 0.0f); // channel 0 only until told otherwise
    // Counting starts 50 ms in, past the onset of the note. 440 Hz makes 22 cycles in the 50 ms
    // counted, with two crossings each.
    int crossings = 0;
    for (int i = 2400; i < 4800; ++i)
        crossings += (out.getSample (0, i - 1) < 0.0f) != (out.getSample (0, i) < 0.0f);
    EXPECT_NEAR (crossings, 2 * 22, 4); // a 440 Hz fundamental over 50 ms

    synth.setOutputChannels (0, 2);
    out = render (synth, 512);
    EXPECT_EQ (out.getSample (1, 100), out.getSample (0, 100));
    EXPECT_EQ (out.getMagnitude (2, 0, 512), 0.0f);

    synth.handleMidiMessage (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 0)); // a note-off
    // One second is time enough for the fade to end and the voice to be freed.
    render (synth, 48000);
    EXPECT_FALSE (synth.getVoice (0).active.load());
    EXPECT_EQ (render (synth, 512).getMagnitude (0, 0, 512), 0.0f);
}

TEST (RecordingSynthesizerSource, EveryKeyReleasesTheOthersAndANinthStealsTheLongestHeld)
{
    RecordingSynthesizerSource synth;
    synth.prepareToPlay (512, 44100.0);
    for (int key = 0; key < 8; ++key)
    {
        press (synth, 60 + key);
        // Rendering between the presses gives the notes different ages: key 60 is 448 samples
        // older than key 67.
        render (synth, 64);
    }
    for (int v = 0; v < 8; ++v)
    {
        EXPECT_TRUE (synth.getVoice (v).active.load()) << v;
        // Key 60 + v sits on voice v. The earlier seven still fade, so they are active with their
        // gates closed.
        EXPECT_EQ (synth.getVoice (v).gate.load(), v == 7) << v;
    }

    // No voice is free for a ninth key, so it takes voice 0, the oldest, and closes the gate of
    // voice 7.
    press (synth, 80);
    render (synth, 64);
    EXPECT_EQ ((int) synth.getVoice (0).noteNumber, 80);
    EXPECT_TRUE (synth.getVoice (0).gate.load());
    EXPECT_FALSE (synth.getVoice (7).gate.load());
}
