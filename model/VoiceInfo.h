// The voice settings of a group reference: note expression defaults, global parameter offsets,
// transposition and vocal-mode settings. Unset floats are NaN and inherit from the track's main
// reference. Message thread only.
#pragma once

#include "model/NestedObject.h"

#include <cmath>
#include <map>

class VoiceInfo : public NestedObject
{
public:
    enum TriState
    {
        triFalse = 0,
        triTrue = 1,
        triUnset = 2
    };

    VoiceInfo() = default;
    explicit VoiceInfo (NestedObject* parentObject) : NestedObject (parentObject) {}
    VoiceInfo (const VoiceInfo& other) : NestedObject (other) { *this = other; }
    VoiceInfo& operator= (const VoiceInfo& other);
    ~VoiceInfo() override = default;

    bool operator== (const VoiceInfo& other) const;
    bool operator!= (const VoiceInfo& other) const { return ! operator== (other); }

    void resetToDefaults();
    void fillWithDefaults();

    float getTransposeSemitones() const noexcept { return transposeCents / 100.0f + transposeSemitones; }
    double getPitchRatio() const noexcept { return std::pow (2.0, getTransposeSemitones() / 12.0); }

    float tF0Left = NAN, tF0Right = NAN, dF0Left = NAN, dF0Right = NAN;
    float tF0VbrStart = NAN, tF0VbrLeft = NAN, tF0VbrRight = NAN;
    float dF0Vbr = NAN, dF0VbrMod = NAN, fF0Vbr = NAN;
    float paramLoudness = NAN, paramTension = NAN, paramBreathiness = NAN, paramGender = NAN, paramToneShift = NAN;
    float transposeCents = NAN, transposeSemitones = NAN;
    int32_t renderMode = 0; // 1 prefers speed, 2 prefers quality
    int32_t relaxedPronunciation = triUnset;
    int32_t improviseAttackRelease = triUnset;
    bool vocalModeInherited = true;
    juce::String vocalModePreset;
    std::map<juce::String, float> vocalModeParams; // offset per vocal mode name

    // Calls visit (a's float, b's same float) for each of the seventeen floats.
    template <typename Visit>
    static void forEachFloat (VoiceInfo& a, const VoiceInfo& b, Visit&& visit);
};

template <typename Visit>
void VoiceInfo::forEachFloat (VoiceInfo& a, const VoiceInfo& b, Visit&& visit)
{
    for (auto member : { &VoiceInfo::tF0Left, &VoiceInfo::tF0Right, &VoiceInfo::dF0Left, &VoiceInfo::dF0Right,
                         &VoiceInfo::tF0VbrStart, &VoiceInfo::tF0VbrLeft, &VoiceInfo::tF0VbrRight, &VoiceInfo::dF0Vbr,
                         &VoiceInfo::dF0VbrMod, &VoiceInfo::fF0Vbr, &VoiceInfo::paramLoudness, &VoiceInfo::paramTension,
                         &VoiceInfo::paramBreathiness, &VoiceInfo::paramGender, &VoiceInfo::paramToneShift,
                         &VoiceInfo::transposeCents, &VoiceInfo::transposeSemitones })
        visit (a.*member, b.*member);
}
