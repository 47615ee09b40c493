#include "model/DBInfo.h"
#include "model/VoiceInfo.h"

#include <gtest/gtest.h>

TEST (VoiceInfo, StartsUnsetAndFillsWithDefaults)
{
    VoiceInfo voice;
    EXPECT_TRUE (std::isnan (voice.tF0Left));
    EXPECT_TRUE (std::isnan (voice.transposeSemitones));
    EXPECT_EQ (voice.renderMode, 0);
    EXPECT_EQ (voice.relaxedPronunciation, VoiceInfo::triUnset);
    EXPECT_TRUE (voice.vocalModeInherited);

    voice.vocalModeParams["Soft"] = 10.0f;
    voice.fillWithDefaults();
    EXPECT_FLOAT_EQ (voice.tF0Left, 0.07f);
    EXPECT_FLOAT_EQ (voice.fF0Vbr, 5.5f);
    EXPECT_EQ (voice.paramToneShift, 0.0f);
    EXPECT_TRUE (voice.vocalModeParams.empty());

    voice.resetToDefaults();
    EXPECT_EQ (voice, VoiceInfo());
}

TEST (VoiceInfo, EqualityTreatsTwoUnsetValuesAsEqual)
{
    VoiceInfo a, b;
    EXPECT_EQ (a, b);
    b.paramGender = 0.0f;
    EXPECT_NE (a, b);
    a.paramGender = 0.0f;
    a.vocalModeParams["Soft"] = 1.0f;
    EXPECT_NE (a, b);
    b.vocalModeParams["Soft"] = 1.0f;
    EXPECT_EQ (a, b);

    VoiceInfo copy (a);
    EXPECT_EQ (copy, a);
    EXPECT_EQ (copy.getParent(), nullptr);
}

TEST (VoiceInfo, TransposesInSemitonesAndRatio)
{
    VoiceInfo voice;
    voice.transposeCents = 150.0f;
    voice.transposeSemitones = 1.0f;
    EXPECT_FLOAT_EQ (voice.getTransposeSemitones(), 2.5f);
    voice.transposeCents = 0.0f;
    voice.transposeSemitones = 12.0f;
    EXPECT_DOUBLE_EQ (voice.getPitchRatio(), 2.0);
}

TEST (DBInfo, OverridesWinWhenSet)
{
    DBInfo info;
    EXPECT_EQ (info.version, "-2");
    info.language = "english";
    info.phoneset = "arpabet";
    info.languageOverride = "japanese";
    EXPECT_EQ (info.getEffectiveLanguage(), "japanese");
    EXPECT_EQ (info.getEffectivePhoneset(), "arpabet");
    DBInfo other = info;
    EXPECT_EQ (other, info);
    other.version = "-1";
    EXPECT_NE (other, info);
}
