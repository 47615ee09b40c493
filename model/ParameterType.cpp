/*
 * Holds the one shared table of parameter kinds, built on the first call and handed out by
 * reference from then on.
 */
#include "model/ParameterType.h"

const std::array<ParameterTypeInfo, 10>& ParameterTypeInfo::getTable()
{
    // Rows stand in the order of their index, so row 7 describes kind 7; a new kind needs its row
    // at the matching position and a larger array size in both declarations.
    static const std::array<ParameterTypeInfo, 10> table { {
        { 0, "Pitch Deviation", "pitchDelta", -1200.0f, 1200.0f, "cents", "cents", true, 0.0f },
        { 1, "Vibrato Envelope", "vibratoEnv", 0.0f, 2.0f, "x", "x", true, 1.0f },
        { 2, "Loudness", "loudness", -48.0f, 24.0f, "dB", "dB", true, 0.0f },
        { 3, "Tension", "tension", -2.0f, 2.0f, "Tense", "Relaxed", false, 0.0f },
        { 4, "Breathiness", "breathiness", -2.0f, 2.0f, "Breathy", "Clean", false, 0.0f },
        { 5, "Voicing", "voicing", 0.0f, 1.0f, "Voiced", "Unvoiced", false, 1.0f },
        { 6, "Gender", "gender", -2.0f, 2.0f, "Masculine", "Feminine", false, 0.0f },
        { 7, "Tone Shift", "toneShift", -800.0f, 800.0f, "cents", "cents", true, 0.0f },
        { 8, "Vocal Mode", "vocalMode", -150.0f, 150.0f, "", "", true, 0.0f },
        { 9, "Rap Intonation", "rapIntonation", 0.0f, 1.0f, "", "", false, 0.0f },
    } };
    return table;
}
