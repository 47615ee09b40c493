// The piano keyboard at the left of the piano roll: it follows the editor's vertical view,
// labels every C with its octave, lights the key under the pointer, plays the keys pressed or
// swept with the mouse, and shows the keys arriving from the MIDI input. Message thread only.
#pragma once

#include "editing/viewmodels/CoordinateState.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

class PianoRollKeyboard : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void pianoKeyPressed (int key) = 0;
    };

    PianoRollKeyboard();

    void setListener (Listener* newListener) { listener = newListener; }
    void syncCoordinates (const CoordinateState* editorState);
    void handleMidiMessage (const juce::MidiMessage& message);
    // The key under a point of the strip, black keys first.
    std::optional<int> keyAt (juce::Point<int> point) const;
    int getHighlightedKey() const noexcept { return midiHighlight ? highlightedKey : -1; }
    int getNumWhiteKeys() const noexcept { return (int) whiteKeys.size(); }

    void resized() override { updateLayout(); }
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void paint (juce::Graphics& g) override;

private:
    struct Key
    {
        juce::Rectangle<float> bounds;
        int number;
    };

    void updateLayout();
    std::optional<int> keyUnderPointer (juce::Point<int> point) const;
    void paintKey (juce::Graphics& g, const Key& key, juce::Colour colour, std::optional<int> hovered, float endWidth) const;

    Listener* listener = nullptr;
    CoordinateState coordinateState { CoordinateState::linkEverything };
    std::vector<Key> whiteKeys;
    std::vector<Key> blackKeys;
    juce::Point<int> lastPointer;
    int pressedKey = -1;
    bool midiHighlight = false;
    int highlightedKey = -1;
    double valueCenter = 128.0;
    double valueScale = 10.0;
};
