// Per-note expression values, in two layers on each note (set by the user, filled by the
// system). Unset floats are NaN; a missing per-phoneme element reads as its default.
#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

// Which groups of note attributes differ between two records.
struct NoteAttributeChanges
{
    bool pitchParamsChanged = false;
    bool toneParamsChanged = false;
    bool timingChanged = false;
    bool phonemeArraysChanged = false;
    bool exprGroupChanged = false;
    bool languageChanged = false;

    bool any() const noexcept
    {
        return pitchParamsChanged || toneParamsChanged || timingChanged || phonemeArraysChanged || exprGroupChanged || languageChanged;
    }
    bool operator== (const NoteAttributeChanges&) const = default;
};

struct NoteAttributes
{
    float tF0Offset = NAN, tF0Left = NAN, tF0Right = NAN, dF0Left = NAN, dF0Right = NAN;
    float tF0VbrStart = NAN, tF0VbrLeft = NAN, tF0VbrRight = NAN, dF0Vbr = NAN, pF0Vbr = NAN, fF0Vbr = NAN, dF0Jitter = NAN;
    float tNoteOffset = NAN;
    float rTone = NAN, rIntonation = NAN;
    float dF0VbrMod = NAN;
    std::vector<float> dur;
    std::vector<int32_t> alt;
    std::vector<float> strength;
    juce::String exprGroup;
    juce::String languageOverride;
    juce::String phonesetOverride;

    static bool isSet (float v) noexcept { return ! std::isnan (v); }

    // The groups in which the two records differ (two unset values do not differ).
    NoteAttributeChanges compare (const NoteAttributes& other) const;
    bool operator== (const NoteAttributes& other) const { return ! compare (other).any(); }
    bool operator!= (const NoteAttributes& other) const { return compare (other).any(); }

    float getDur (int phoneme) const;
    int32_t getAlt (int phoneme) const;
    float getStrength (int phoneme) const;
    void setDur (int phoneme, float value);
    void setAlt (int phoneme, int32_t value);
    void setStrength (int phoneme, float value);

    // Copies what is unset here and set in `other`; the per-phoneme arrays are left alone.
    NoteAttributeChanges inheritUnset (const NoteAttributes& other);
    // Copies every set value of `other` that differs from this one.
    NoteAttributeChanges assignSetValues (const NoteAttributes& other);

    bool resetPitchTransition();
    bool resetVibrato();
    bool resetTiming();
    bool resetAll(); // keeps the language and phoneme-set overrides
    bool clearExprGroup();
};
