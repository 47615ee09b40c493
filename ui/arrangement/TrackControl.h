// The header of one track row: colour strip with grip, icon, name, default voice (or audio file),
// mute and solo, gain and pan. Every change goes through the document in its own undo step; the
// header shows the track again when the events come back (updateControls). Message thread only.
#pragma once

#include "ui/toolkit/FilledTextField.h"
#include "ui/toolkit/FunctionalTimer.h"
#include "ui/toolkit/GraphicalButton.h"
#include "ui/toolkit/ReinsertionDragArea.h"

class ApplicationModel;
class Track;
class TrackItemModel;

class TrackControl : public juce::Component,
                     private juce::Label::Listener,
                     private juce::Button::Listener,
                     private juce::Slider::Listener
{
public:
    TrackControl (ApplicationModel* application, TrackItemModel* row);
    ~TrackControl() override;

    void updateControls();
    // The voice label pulses while playback runs and the track needs a voice.
    void setPulsing (bool shouldPulse);

    Track& getTrack() const;
    TrackItemModel& getRow() const noexcept { return row; }
    juce::Label& getNameLabel() noexcept { return nameLabel; }
    juce::Label& getVoiceLabel() noexcept { return voiceLabel; }
    GraphicalButton& getMuteButton() noexcept { return muteButton; }
    GraphicalButton& getSoloButton() noexcept { return soloButton; }
    juce::Slider& getGainKnob() noexcept { return gainKnob; }
    juce::Slider& getPanKnob() noexcept { return panKnob; }
    ReinsertionDragArea& getDragArea() noexcept { return dragArea; }

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void labelTextChanged (juce::Label* label) override;
    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;

    bool isInstrumental() const;
    juce::String voiceText() const;
    void fitVoiceLabel();
    void updateVoiceColour();
    void installMuteSoloPainters();
    void showHeaderMenu();
    void chooseVoice();
    void chooseInstrumentalAudio();
    void showKnobValue (juce::Slider& knob);
    void moveInDisplayOrder (int destination);

    ApplicationModel& application;
    TrackItemModel& row;
    // A name of any length (a script's, an import's): its editor holds what it answers at once.
    FilledTextLabel nameLabel { "labelTrackName", "Track Name" };
    juce::Label voiceLabel { "labelDefaultVoice", "Default Voice" };
    ReinsertionDragArea dragArea;
    GraphicalButton muteButton { GraphicalButton::plainTemplate };
    GraphicalButton soloButton { GraphicalButton::plainTemplate };
    juce::Slider gainKnob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    juce::Slider panKnob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    juce::Path icon;
    bool pulsing = false;
    int pulseTick = 0;
    FunctionalTimer pulseTimer;
    bool mixerEditOpen = false;
};
