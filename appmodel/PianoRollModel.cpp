/*
 * Saves and restores the piano roll's switches through one table of member pointers, and
 * implements the two mode setters, which can move each other. Restoring and both setters write the
 * flags first and post the change event last.
 */
#include "appmodel/PianoRollModel.h"

namespace
{
// The saved switches in the order they are written and read.
using PianoRollFlag = bool PianoRollModel::*;
struct PianoRollSavedFlag
{
    const char* key;
    PianoRollFlag flag;
};

// Saving and restoring both walk this table, so a row added here is covered by both. The take
// target is left out because it lasts only for the session.
constexpr PianoRollSavedFlag pianoRollSavedFlags[] = {
    { "showMelodyOutline", &PianoRollModel::showMelodyOutline },
    { "showBasePitchCurve", &PianoRollModel::showBasePitchCurve },
    { "showRenderedPitchCurve", &PianoRollModel::showRenderedPitchCurve },
    { "showWaveform", &PianoRollModel::showWaveform },
    { "showPhonemes", &PianoRollModel::showPhonemes },
    { "showRetakes", &PianoRollModel::showRetakes },
    { "modeDirectPitchEditing", &PianoRollModel::modeDirectPitchEditing },
    { "modeFreehand", &PianoRollModel::modeFreehand },
    { "linkEditingAndPitchModes", &PianoRollModel::linkEditingAndPitchModes },
};
} // namespace

juce::ValueTree PianoRollModel::saveState() const
{
    juce::ValueTree state ("PianoRoll");
    for (const auto& saved : pianoRollSavedFlags)
        state.setProperty (saved.key, this->*saved.flag, nullptr);
    return state;
}

void PianoRollModel::restoreState (const juce::ValueTree& state)
{
    // Flags are written directly, not through the setters, so a saved pair of modes comes back as
    // stored even when linking is on.
    for (const auto& saved : pianoRollSavedFlags)
        this->*saved.flag = (bool) state.getProperty (saved.key, this->*saved.flag);
    postChanged (false, false);
}

void PianoRollModel::postChanged (bool retakesChanged, bool pitchEditingModeChanged) const
{
    sendEvent (std::make_unique<EventChanged> (retakesChanged, pitchEditingModeChanged));
}

void PianoRollModel::setDirectPitchEditing (bool on)
{
    // Linking flips the other mode instead of copying this one: with freehand on, switching direct
    // editing on turns freehand off. Setting the value already held flips nothing, but the event
    // is still posted.
    if (on != modeDirectPitchEditing && linkEditingAndPitchModes)
        modeFreehand = ! modeFreehand;
    modeDirectPitchEditing = on;
    postChanged (false, true);
}

void PianoRollModel::setFreehand (bool on)
{
    if (on != modeFreehand && linkEditingAndPitchModes)
        modeDirectPitchEditing = ! modeDirectPitchEditing;
    modeFreehand = on;
    postChanged (false, false);
}
