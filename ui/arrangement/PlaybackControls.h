// The transport row of a view's title bar: toggles to keep the playhead after pausing, to loop
// and to tick the metronome, and the play/pause, stop, record and seek buttons. It drives the
// playback model and the settings and keeps no state of its own: the owner calls updateButtons
// on the model's status and mode events. Message thread only.
#pragma once

#include "ui/toolkit/ButtonSet.h"

#include <functional>

class PlaybackModel;

class PlaybackControls : public juce::Component, private ButtonSet::Listener
{
public:
    enum Toggle
    {
        keepPlayheadToggle = 0,
        loopToggle = 1,
        metronomeToggle = 2
    };

    explicit PlaybackControls (PlaybackModel* playback);
    ~PlaybackControls() override;

    // Icons for the current status, toggles from the model and the settings, without notifying.
    void updateButtons();
    void setButtonGraphics (GraphicalButton& button, juce::Path icon, bool active);

    ButtonSet& getToggles() noexcept { return toggles; }
    GraphicalButton& getPlayPauseButton() noexcept { return playPause; }
    GraphicalButton& getStopButton() noexcept { return stop; }
    GraphicalButton& getRecordButton() noexcept { return record; }
    GraphicalButton& getBeginningButton() noexcept { return toBeginning; }
    GraphicalButton& getEndButton() noexcept { return toEnd; }

    // Asked before the play and record buttons start the transport: false keeps it stopped (the
    // owner has told the user why). Unset, they always start it.
    std::function<bool()> mayStart;

    void paint (juce::Graphics&) override {}
    void resized() override;

private:
    void buttonSetStateChanged (ButtonSet*, int buttonIndex, bool isOn) override;
    void postToggleHint (int index);

    PlaybackModel& playback;
    GraphicalButton record { GraphicalButton::plainTemplate };
    GraphicalButton playPause { GraphicalButton::plainTemplate };
    GraphicalButton stop { GraphicalButton::plainTemplate };
    GraphicalButton toBeginning { GraphicalButton::plainTemplate };
    GraphicalButton toEnd { GraphicalButton::plainTemplate };
    ButtonSet toggles { ButtonSet::freeSelection, 24 };
};
