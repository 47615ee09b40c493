// The piano roll's display switches (which layers it draws) and its pitch-editing modes, owned
// by the track editor's model and saved with its layout. Writers change a flag and then post
// EventChanged. Message thread only.
#pragma once

#include "model/NestedObject.h"

class PianoRollModel : public NestedObject
{
public:
    struct EventChanged : juce::Message
    {
        EventChanged (bool retakes, bool pitchEditingMode) : retakesChanged (retakes), pitchEditingModeChanged (pitchEditingMode) {}
        bool retakesChanged;
        // Set when direct pitch editing was switched; the application model then clears the
        // editor's selection, whose items mean different things in the two modes.
        bool pitchEditingModeChanged;
    };

    PianoRollModel() = default;

    juce::ValueTree saveState() const;
    // Reads the saved switches, keeping those the tree lacks; always posts one EventChanged.
    void restoreState (const juce::ValueTree& state);

    void postChanged (bool retakesChanged, bool pitchEditingModeChanged) const;

    // The two mode switches of the editor's buttons and tool commands; while the modes are linked
    // each switch moves the other too. One event each.
    void setDirectPitchEditing (bool on);
    void setFreehand (bool on);

    bool showMelodyOutline = true;
    bool showBasePitchCurve = true;
    bool showRenderedPitchCurve = true;
    bool showWaveform = true;
    bool showPhonemes = false;
    bool showRetakes = true;
    bool modeDirectPitchEditing = false;
    bool modeFreehand = false;
    bool linkEditingAndPitchModes = false;
    // Which takes the take commands act on: pitch (true) or timbre; chosen per session.
    bool retakeTargetPitch = true;
};
