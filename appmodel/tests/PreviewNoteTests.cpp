/*
 * Checks a synthesized preview note as plain samples: its length, matching channels, fade at both
 * ends and decay, then inputs that yield an empty buffer.
 */
#include "appmodel/PreviewNote.h"

#include <gtest/gtest.h>

TEST (PreviewNote, DecaysFromSilenceToSilenceOnBothChannels)
{
    const auto buffer = PreviewNote::synthesize (44100.0, 440.0, 0.5, 1.0);
    ASSERT_EQ (buffer.getNumChannels(), 2);
    // 44100 samples per second times 0.5 s; asserted because the reads below go up to index 22049.
    ASSERT_EQ (buffer.getNumSamples(), 22050);
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f); // attack from silence
    EXPECT_NEAR (buffer.getSample (0, 22049), 0.0f, 1e-3f); // released to silence
    for (int k = 0; k < buffer.getNumSamples(); k += 97)
        ASSERT_EQ (buffer.getSample (0, k), buffer.getSample (1, k));
    // Skips the first 10 ms, where the attack is still rising.
    EXPECT_GT (buffer.getMagnitude (0, 441, 2205), 0.1f);
    EXPECT_LT (buffer.getMagnitude (0, 22050 - 4410, 4410), buffer.getMagnitude (0, 441, 2205)); // it decays

    EXPECT_DOUBLE_EQ (PreviewNote::getDamping (440.0), 1.0);
    EXPECT_DOUBLE_EQ (PreviewNote::getDamping (100.0), 0.5);
    // 44100 * 0.00001 is 0.441 of a sample.
    EXPECT_EQ (PreviewNote::synthesize (44100.0, 440.0, 0.00001, 1.0).getNumSamples(), 0); // below one sample
    EXPECT_EQ (PreviewNote::synthesize (0.0, 440.0, 1.0, 1.0).getNumSamples(), 0);         // no device
}
