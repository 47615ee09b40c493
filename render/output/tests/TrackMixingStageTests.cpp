/*
 * Checks a stage that mixes a source holding one group of channels per track into a destination
 * buffer, with each track's gain, pan, mute and solo applied. The source layout is fixed in the
 * constructor, while the destination layout is passed to each process call. setTracks copies the
 * project's mixer settings into the stage's slots: with true they apply at once, with false only
 * the target moves and later process calls ramp towards it. So a test that changes a setting has
 * to call setTracks again before process can follow it.
 */
#include "render/output/TrackMixingStage.h"

#include "model/Project.h"
#include "model/Track.h"

#include <gtest/gtest.h>

using namespace LRS;

namespace TrackMixingStageTests
{
// Destination layouts in which all tracks share one group of channels: two sides or one, with a
// single layer.
constexpr int32_t stereoMix = 0x20000011;
constexpr int32_t monoMix = 0x10000011;

// A project with the given number of tracks at their default settings.
std::unique_ptr<Project> projectWithTracks (int numTracks)
{
    auto project = std::make_unique<Project>();
    while (project->getNumTracks() < numTracks)
        project->addTrack (std::make_unique<Track>(), -1, false);
    return project;
}

// A source whose every sample of channel c is c + 1.
juce::AudioBuffer<float> numberedSource (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> source (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::fill (source.getWritePointer (ch), (float) (ch + 1), numSamples);
    return source;
}

// The constructor leaves the samples uninitialised. clear() also sets the flag behind
// hasBeenCleared(), which taking a write pointer resets, so the tests can tell whether process
// wrote anything.
juce::AudioBuffer<float> clearedBuffer (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    return buffer;
}

// The floor of -1000 dB keeps very low levels from becoming exactly zero: -100 dB gives 0.00001,
// where the default floor would give 0.
float gainOf (float decibels) { return juce::Decibels::decibelsToGain (decibels, -1000.0f); }
} // namespace TrackMixingStageTests

using namespace TrackMixingStageTests;

TEST (TrackMixingStage, ChannelLayoutArithmetic)
{
    struct Case
    {
        int32_t code;
        int numChannels;
    };
    // Where the last digit is 1 the count is sides times layers: 0x20000021 has 2 * 2 = 4
    // channels. Both per-track codes expect 32, whatever their sides and layers.
    for (auto c : { Case { 0x10000011, 1 }, Case { 0x10000021, 2 }, Case { 0x20000011, 2 }, Case { 0x20000021, 4 },
                    Case { 0x20000022, 32 }, Case { 0x10000012, 32 } })
    {
        SCOPED_TRACE (juce::String::toHexString (c.code).toStdString());
        EXPECT_EQ (TrackMixingStage::getNumChannels (c.code), c.numChannels);
    }

    // The index is track * sides * layers + side * layers + layer: track 2, side 0, layer 1 gives
    // 2 * 4 + 0 + 1 = 9. A shared mix ignores the track, and a layout with one layer folds layer 1
    // onto layer 0, as the last two cases show.
    EXPECT_EQ (TrackMixingStage::getChannelIndex (0x20000022, 2, 0, 1), 9);
    EXPECT_EQ (TrackMixingStage::getChannelIndex (0x20000022, 2, 1, 1), 11);
    EXPECT_EQ (TrackMixingStage::getChannelIndex (0x10000022, 3, 0, 1), 7);
    EXPECT_EQ (TrackMixingStage::getChannelIndex (0x20000011, 5, 1, 0), 1);
    EXPECT_EQ (TrackMixingStage::getChannelIndex (0x10000011, 5, 0, 1), 0);
}

TEST (TrackMixingStage, UnityTrackIsCopiedIntoAClearDestination)
{
    TrackMixingStage stage (0x10000012);
    auto project = projectWithTracks (1);
    stage.setTracks (*project, true);

    auto source = numberedSource (1, 64);
    auto destination = clearedBuffer (2, 64);
    ASSERT_TRUE (destination.hasBeenCleared());

    // At centre pan a mono track reaches both sides at full level, with no centre attenuation, so
    // the copy is exact.
    stage.process (destination, source, 0, 0, 64, stereoMix);

    EXPECT_FALSE (destination.hasBeenCleared());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (destination.getSample (ch, i), 1.0f);
}

TEST (TrackMixingStage, PanSplitsTheSides)
{
    struct Case
    {
        double pan;
        float left, right;
    };
    // Pan only lowers the side it moves away from: left is min (1, 1 - pan) and right is min (1, 1
    // + pan). So 0.25 gives 0.75 and 1.
    for (auto c : { Case { 1.0, 0.0f, 1.0f }, Case { -0.5, 1.0f, 0.5f }, Case { 0.25, 0.75f, 1.0f } })
    {
        SCOPED_TRACE (c.pan);
        TrackMixingStage stage (0x10000012);
        auto project = projectWithTracks (1);
        project->getTrack (0)->mixer.pan = c.pan;
        stage.setTracks (*project, true);

        auto source = numberedSource (1, 16);
        auto destination = clearedBuffer (2, 16);
        stage.process (destination, source, 0, 0, 16, stereoMix);

        EXPECT_FLOAT_EQ (destination.getSample (0, 15), c.left);
        EXPECT_FLOAT_EQ (destination.getSample (1, 15), c.right);
    }
}

TEST (TrackMixingStage, GainChangeRampsOverSixteenCalls)
{
    TrackMixingStage stage (0x10000012);
    auto project = projectWithTracks (1);
    stage.setTracks (*project, true);

    project->getTrack (0)->mixer.gainDecibel = -6.0;
    // With false the current gain stays at 0 dB and only the target becomes -6 dB.
    stage.setTracks (*project, false);

    constexpr int n = 32;
    auto source = numberedSource (1, n);
    for (int call = 1; call <= 17; ++call)
    {
        SCOPED_TRACE (call);
        auto destination = clearedBuffer (1, n);
        stage.process (destination, source, 0, 0, n, monoMix);

        // The ramp moves in equal decibel steps, 6 / 16 = 0.375 per call: call 1 goes from 0 to
        // -0.375 dB and call 16 from -5.625 to -6 dB. Call 17 shows that it stops there. Within a
        // call the gain runs linearly in amplitude, not in decibels.
        const auto startDecibels = -0.375f * (float) std::min (call - 1, 16);
        const auto endDecibels = -0.375f * (float) std::min (call, 16);
        EXPECT_NEAR (stage.getSlot (0).currentGain, endDecibels, 1e-5);
        EXPECT_NEAR (destination.getSample (0, 0), gainOf (startDecibels), 1e-5);
        // The last sample is one step short of the end gain: the ramp is continuous into the next call.
        const auto expectedLast = gainOf (startDecibels) + (float) (n - 1) * (gainOf (endDecibels) - gainOf (startDecibels)) / (float) n;
        EXPECT_NEAR (destination.getSample (0, n - 1), expectedLast, 1e-5);
    }
}

TEST (TrackMixingStage, MuteRampsDownThenAddsNothing)
{
    TrackMixingStage stage (0x10000012);
    auto project = projectWithTracks (1);
    stage.setTracks (*project, true);
    project->getTrack (0)->mixer.mute = true;
    stage.setTracks (*project, false);

    auto source = numberedSource (1, 8);
    int silentFrom = -1;
    for (int call = 1; call <= 20; ++call)
    {
        auto destination = clearedBuffer (2, 8);
        stage.process (destination, source, 0, 0, 8, stereoMix);
        // The flag survives only if process wrote nothing at all. Call 15 still starts at -87.5 dB
        // and writes, call 16 starts at -93.75 dB and does not.
        if (destination.hasBeenCleared() && silentFrom < 0)
            silentFrom = call;
        if (silentFrom > 0)
        {
            EXPECT_TRUE (destination.hasBeenCleared()) << call;
        }
    }
    // Ramping from 0 to -100 dB in steps of 6.25 dB: the start is below -90 dB from call 16 on.
    EXPECT_EQ (silentFrom, 16);
}

TEST (TrackMixingStage, SoloSilencesTheOthersUntilReleased)
{
    TrackMixingStage stage (0x10000012);
    auto project = projectWithTracks (3);
    project->getTrack (0)->mixer.gainDecibel = -3.0;
    project->getTrack (2)->mixer.gainDecibel = -12.0;
    project->getTrack (1)->mixer.solo = true;
    stage.setTracks (*project, true);

    EXPECT_EQ (stage.getSlot (0).gainTarget.load(), TrackMixingStage::muteDecibels);
    EXPECT_EQ (stage.getSlot (1).gainTarget.load(), 0.0f);
    EXPECT_EQ (stage.getSlot (2).currentGain, TrackMixingStage::muteDecibels);

    auto source = numberedSource (3, 4);
    auto destination = clearedBuffer (1, 4);
    stage.process (destination, source, 0, 0, 4, monoMix);
    // Only track 1, whose samples are 2, may be heard. The others must be skipped rather than
    // mixed at -100 dB: their 1 and 3 would add 0.00004, more than this comparison tolerates.
    EXPECT_FLOAT_EQ (destination.getSample (0, 0), 2.0f);

    project->getTrack (1)->mixer.solo = false;
    // Solo leaves the other tracks' own settings alone, so releasing it brings back their gains as
    // targets.
    stage.setTracks (*project, false);
    EXPECT_EQ (stage.getSlot (0).gainTarget.load(), -3.0f);
    EXPECT_EQ (stage.getSlot (2).gainTarget.load(), -12.0f);

    // A muted soloed track stays muted.
    project->getTrack (1)->mixer.solo = true;
    project->getTrack (1)->mixer.mute = true;
    stage.setTracks (*project, false);
    EXPECT_EQ (stage.getSlot (1).gainTarget.load(), TrackMixingStage::muteDecibels);
}

TEST (TrackMixingStage, LayersLandInTheirChannels)
{
    // Mono two-layer source of three tracks into a per-track stereo two-layer destination.
    TrackMixingStage stage (0x10000022);
    auto project = projectWithTracks (3);
    stage.setTracks (*project, true);

    auto source = numberedSource (6, 4);
    auto destination = clearedBuffer (12, 4);
    // The source has 3 tracks * 2 layers = 6 channels, the destination 3 * 2 sides * 2 layers =
    // 12.
    stage.process (destination, source, 0, 0, 4, 0x20000022);

    for (int ch = 0; ch < 12; ++ch)
    {
        // Track t, side s, layer l sits in t * 4 + s * 2 + l and holds source channel t * 2 + l.
        const auto track = ch / 4, layer = ch % 2;
        // Channel 6 is track 1, side 1, layer 0 and expects 1 * 2 + 0 + 1 = 3, the same as channel
        // 4 on side 0.
        EXPECT_EQ (destination.getSample (ch, 3), (float) (track * 2 + layer + 1)) << ch;
    }

    // A one-layer stereo mix receives voice and aspiration summed.
    auto mix = clearedBuffer (2, 4);
    stage.process (mix, source, 0, 0, 4, stereoMix);
    EXPECT_EQ (mix.getSample (0, 0), 1.0f + 2.0f + 3.0f + 4.0f + 5.0f + 6.0f);
    EXPECT_EQ (mix.getSample (1, 0), mix.getSample (0, 0));
}

TEST (TrackMixingStage, StartOffsetsAndSettingsOutsideTheSlots)
{
    TrackMixingStage stage (0x20000012);
    auto project = projectWithTracks (1);
    project->getTrack (0)->mixer.gainDecibel = std::numeric_limits<double>::quiet_NaN();
    stage.setTracks (*project, true);
    // A gain that is not a number must not reach the samples; it counts as 0 dB.
    EXPECT_EQ (stage.getSlot (0).gainTarget.load(), 0.0f);

    auto source = numberedSource (2, 8);
    auto destination = clearedBuffer (2, 8);
    // The destination start comes before the source start: source samples 4 and 5 land in 6 and 7,
    // and sample 5 stays silent.
    stage.process (destination, source, 6, 4, 2, stereoMix);
    EXPECT_EQ (destination.getSample (0, 5), 0.0f);
    EXPECT_EQ (destination.getSample (0, 6), 1.0f);
    EXPECT_EQ (destination.getSample (1, 7), 2.0f);

    // More tracks than slots: the extra groups are left unmixed and nothing past the slots is touched.
    stage.setTrack (TrackMixingStage::numSlots, project->getTrack (0)->mixer, true);
    // Two stereo groups more than there are slots. Mixing them too would add 257 + 259 to the
    // expected sum. The slots beyond the project's single track have no settings from it and are
    // expected to mix at unity.
    auto manyTracks = numberedSource (2 * (TrackMixingStage::numSlots + 2), 1);
    auto mix = clearedBuffer (1, 1);
    stage.process (mix, manyTracks, 0, 0, 1, monoMix);
    // A mono mix takes side 0 of each stereo group: channels 0, 2, ... hold 1, 3, ..., summing to 128².
    EXPECT_FLOAT_EQ (mix.getSample (0, 0), (float) (TrackMixingStage::numSlots * TrackMixingStage::numSlots));
}
