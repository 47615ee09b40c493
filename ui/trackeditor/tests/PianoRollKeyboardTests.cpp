/*
 * Tests the on-screen keyboard strip by its geometry and its response to mouse and MIDI input. The
 * fixture gives the strip a fixed vertical scale, so a y position stands for a known key, and
 * registers a listener that records the keys played. One test asks for keys by position; the other
 * feeds in MIDI notes and a mouse sweep, then compares the recorded keys and the highlight.
 */
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/trackeditor/PianoRollKeyboard.h"
#include "ui/trackeditor/tests/TrackEditorTestSupport.h"

using namespace trackeditor_test;

namespace
{
struct Played : PianoRollKeyboard::Listener
{
    void pianoKeyPressed (int key) override { keys.push_back (key); }
    std::vector<int> keys;
};

// A strip 51 x 240 px at 10 px per semitone centred on E4 (64): C4 (60) spans y 155 to 165.
struct KeyStrip : EditedTrack
{
    void SetUp() override
    {
        EditedTrack::SetUp();
        strip.setSize (51, 240);
        CoordinateState editor (CoordinateState::linkEverything);
        editor.setHeight (240);
        editor.setValueLimits (0, 128);
        editor.setValueScale (10.0);
        // Value 64 lies at half the height, y 120, so key k is centred on y 120 + (64 - k) * 10:
        // 61 at 150, 62 at 140.
        editor.setValueCenter (64.0);
        strip.syncCoordinates (&editor);
        strip.setListener (&played);
    }
    // x stays at 10, where the black keys reach, so a vertical sweep meets them as well as the
    // white ones.
    juce::MouseEvent at (int y, bool dragged = false)
    {
        return toolkit_test::mouseEvent (strip, { 10.0f, (float) y }, leftButton, { 10.0f, 160.0f }, 1, dragged);
    }

    PianoRollKeyboard strip;
    Played played;
};

TEST_F (KeyStrip, BlackKeysLieOverWhiteKeys)
{
    EXPECT_EQ (strip.keyAt ({ 10, 160 }), 60);
    EXPECT_EQ (strip.keyAt ({ 10, 150 }), 61) << "C#4 from y 145 to 155 over the white keys";
    EXPECT_EQ (strip.keyAt ({ 10, 155 }), 60) << "the black key excludes its bottom edge";
    EXPECT_EQ (strip.keyAt ({ 10, 145 }), 61) << "and includes its top edge";
    // With 120 px to the octave, a white key is about 17 px high: C4 runs from y 165 up to about
    // 148, D4 on to about 131.
    EXPECT_EQ (strip.keyAt ({ 40, 150 }), 60) << "right of the black key: the white key under it (seven to the octave)";
    EXPECT_EQ (strip.keyAt ({ 40, 140 }), 62);
    toolkit_test::saveScreenshot (toolkit_test::paint (strip), "piano-roll-key-strip");

    strip.setSize (0, 240);
    EXPECT_EQ (strip.getNumWhiteKeys(), 0) << "a strip of no width has no keys";
}

TEST_F (KeyStrip, SweepsPlayEachKeyOnceAndPressesClearTheMidiHighlight)
{
    strip.handleMidiMessage (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
    strip.handleMidiMessage (juce::MidiMessage::noteOff (1, 65));
    EXPECT_EQ (strip.getHighlightedKey(), 64) << "a note-off of another key leaves the highlight";
    toolkit_test::saveScreenshot (toolkit_test::paint (strip), "piano-roll-key-strip-midi");

    strip.mouseDown (at (160));
    // Still within C4 (y 155 to 165), so 60 is not recorded again.
    strip.mouseDrag (at (162, true));
    strip.mouseDrag (at (150, true));
    strip.mouseDrag (at (140, true));
    strip.mouseUp (at (140));
    EXPECT_EQ (played.keys, (std::vector<int> { 60, 61, 62 }));
    EXPECT_EQ (strip.getHighlightedKey(), -1);

    strip.handleMidiMessage (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
    strip.handleMidiMessage (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 0));
    EXPECT_EQ (strip.getHighlightedKey(), -1) << "a note-on of velocity 0 is a note-off";

    strip.setListener (nullptr);
    // With no listener the press is reported to nobody, and the record keeps its three keys.
    strip.mouseDown (at (160));
    EXPECT_EQ (played.keys.size(), 3u);
}
} // namespace
