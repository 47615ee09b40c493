/*
 * Copies, compares and resets voice settings as a whole. The floats go through forEachFloat, while
 * the other fields are listed by hand, so a new field of another type has to be added to
 * assignment, comparison and reset alike.
 */
#include "model/VoiceInfo.h"

VoiceInfo& VoiceInfo::operator= (const VoiceInfo& other)
{
    forEachFloat (*this, other, [] (float& mine, float theirs) { mine = theirs; });
    renderMode = other.renderMode;
    relaxedPronunciation = other.relaxedPronunciation;
    improviseAttackRelease = other.improviseAttackRelease;
    vocalModeInherited = other.vocalModeInherited;
    vocalModePreset = other.vocalModePreset;
    vocalModeParams = other.vocalModeParams;
    return *this;
}

bool VoiceInfo::operator== (const VoiceInfo& other) const
{
    bool floatsEqual = true;
    // The cast only satisfies the visitor's signature; the lambda writes nothing to the object.
    // NaN never equals itself, so two unset floats need the explicit test to count as equal.
    forEachFloat (const_cast<VoiceInfo&> (*this), other, [&] (float& mine, float theirs) {
        floatsEqual = floatsEqual && ((std::isnan (mine) && std::isnan (theirs)) || mine == theirs);
    });

    return floatsEqual && renderMode == other.renderMode && relaxedPronunciation == other.relaxedPronunciation
           && improviseAttackRelease == other.improviseAttackRelease && vocalModeInherited == other.vocalModeInherited
           && vocalModePreset == other.vocalModePreset && vocalModeParams == other.vocalModeParams;
}

void VoiceInfo::resetToDefaults()
{
    forEachFloat (*this, *this, [] (float& mine, float) { mine = NAN; });
    renderMode = 0;
    relaxedPronunciation = triUnset;
    improviseAttackRelease = triUnset;
    vocalModeInherited = true;
    vocalModePreset = {};
    vocalModeParams.clear();
}

void VoiceInfo::fillWithDefaults()
{
    // Puts the fields that are not floats into their reset state. The assignments below then cover
    // all seventeen floats, so none stays NaN.
    resetToDefaults();
    tF0Left = tF0Right = 0.07f;
    dF0Left = dF0Right = 0.15f;
    tF0VbrStart = 0.25f;
    tF0VbrLeft = tF0VbrRight = 0.2f;
    dF0Vbr = dF0VbrMod = 1.0f;
    fF0Vbr = 5.5f;
    paramLoudness = paramTension = paramBreathiness = paramGender = paramToneShift = 0.0f;
    transposeCents = transposeSemitones = 0.0f;
}
