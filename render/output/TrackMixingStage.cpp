/*
 * Mixes one group of source channels per track into a destination whose layout is given on each
 * call. The document side stores gain and pan targets in the slots; process picks them up, moves
 * each ramp one step per call and adds the samples with a gain that slides from the call's start
 * value to its end value. Gain ramps in decibels between calls and linearly within one. Since
 * process adds, the destination must already hold what the tracks are to be mixed onto.
 */
#include "render/output/TrackMixingStage.h"

#include "model/Project.h"
#include "model/Track.h"

#include <algorithm>
#include <cmath>

namespace LRS
{
namespace
{
// Lies above muteDecibels, so a track that has settled at mute is skipped in process.
constexpr float silentDecibels = -90.0f;

bool isStereo (int32_t code) { return (code & TrackMixingStage::stereoSides) != 0; }
bool hasTwoLayers (int32_t code) { return (code & TrackMixingStage::twoLayers) != 0; }
bool isPerTrack (int32_t code) { return (code & 0xf) == TrackMixingStage::perTrackGroups; }
int numSides (int32_t code) { return isStereo (code) ? 2 : 1; }
int numLayers (int32_t code) { return hasTwoLayers (code) ? 2 : 1; }

float decibelsToGain (float decibels) { return (float) std::pow (10.0, (double) decibels / 20.0); }

// Starts a ramp towards a new target; a target that is not a number never settles, which is why
// setTargets never stores one.
void startRamp (float target, float& current, float& rampedTo, int32_t& stepsLeft, float& step, int32_t rampLength)
{
    // Compared with the ramp's goal, not the current value; otherwise a ramp under way would
    // restart on every call and never arrive.
    if (target == rampedTo)
        return;

    if (rampLength < 1)
    {
        stepsLeft = 0;
        current = rampedTo = target;
        return;
    }

    rampedTo = target;
    stepsLeft = rampLength;
    // Starts from wherever the last ramp had got to, so a change in mid-ramp does not jump. From 0
    // to -16 dB over 16 calls the step is -1 dB.
    step = (target - current) / (float) rampLength;
}

// Advances one mixing call and returns the value at its end.
float advanceRamp (float& current, float rampedTo, int32_t& stepsLeft, float step)
{
    if (stepsLeft <= 0)
        return rampedTo;

    // The last step takes the goal itself, so rounding errors in the added steps do not remain.
    if (--stepsLeft == 0)
        current = rampedTo;
    else
        current += step;

    return current;
}
} // namespace

TrackMixingStage::TrackMixingStage (int32_t sourceLayout) : sourceLayoutCode (sourceLayout) {}

int TrackMixingStage::getNumChannels (int32_t code)
{
    switch (code)
    {
        case 0x10000011: return 1;
        case 0x10000021:
        case 0x20000011: return 2;
        case 0x20000021: return 4;
        // Per-track layouts end here too, whatever their number of sides and layers.
        default: return 32;
    }
}

int TrackMixingStage::getChannelIndex (int32_t code, int track, int side, int layer)
{
    const auto sides = numSides (code);
    const auto layers = numLayers (code);
    // Layers are adjacent within a side, and sides within a track. Per-track stereo with two
    // layers puts track 3, side 1, layer 1 at 3 * 4 + 1 * 2 + 1 = 15. An index the layout has no
    // room for is ignored.
    return (isPerTrack (code) ? track * layers * sides : 0) + (sides == 2 ? side * layers : 0) + (layers == 2 ? layer : 0);
}

void TrackMixingStage::setTargets (Slot& slot, float pan, float gain, bool immediate)
{
    slot.panTarget.store (pan);
    slot.gainTarget.store (gain);

    // With the current value and the ramp's goal both equal to the target, the next process call
    // starts no ramp.
    if (immediate)
    {
        slot.panStepsLeft = 0;
        slot.currentPan = slot.rampedPan = pan;
        slot.gainStepsLeft = 0;
        slot.currentGain = slot.rampedGain = gain;
    }
}

void TrackMixingStage::setTrack (int slotIndex, const TrackMixer& mixer, bool immediate)
{
    if (slotIndex < 0 || slotIndex >= numSlots)
        return;

    // An unset (NaN) gain or pan means the default: 0 dB, centre.
    const auto pan = std::isfinite (mixer.pan) ? (float) mixer.pan : 0.0f;
    // Mute wins over the gain setting.
    const auto gain = mixer.mute ? muteDecibels : (std::isfinite (mixer.gainDecibel) ? (float) mixer.gainDecibel : 0.0f);
    setTargets (slots[(size_t) slotIndex], pan, gain, immediate);
}

void TrackMixingStage::setTracks (const Project& project, bool immediate)
{
    const auto numTracks = std::min (project.getNumTracks(), numSlots);
    bool anySolo = false;

    for (int i = 0; i < numTracks; ++i)
    {
        const auto& mixer = project.getTrack (i)->mixer;
        setTrack (i, mixer, immediate);
        anySolo = anySolo || mixer.solo;
    }

    if (! anySolo)
        return;

    // Needs the finished first pass, as a solo on the last track silences the first. A track with
    // both solo and mute stays muted, because the first pass set its target and this one leaves it
    // alone.
    for (int i = 0; i < numTracks; ++i)
    {
        if (project.getTrack (i)->mixer.solo)
            continue;

        auto& slot = slots[(size_t) i];
        slot.gainTarget.store (muteDecibels);

        if (immediate)
        {
            slot.gainStepsLeft = 0;
            slot.currentGain = slot.rampedGain = muteDecibels;
        }
    }
}

void TrackMixingStage::process (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source,
                                int destinationStart, int sourceStart, int numSamples, int32_t destinationLayoutCode)
{
    const auto sourceGroupSize = numSides (sourceLayoutCode) * numLayers (sourceLayoutCode);
    // The division drops an incomplete group: 9 channels in groups of 4 make 2 tracks.
    const auto numTracks = std::min (source.getNumChannels() / sourceGroupSize, numSlots);
    const auto sourceLayers = numLayers (sourceLayoutCode);
    const auto sourceStereo = isStereo (sourceLayoutCode);

    const auto destinationStereo = isStereo (destinationLayoutCode);
    const auto destinationLayers = numLayers (destinationLayoutCode);
    const auto destinationGroupSize = destinationLayers * numSides (destinationLayoutCode);

    for (int t = 0; t < numTracks; ++t)
    {
        auto& slot = slots[(size_t) t];

        startRamp (slot.gainTarget.load(), slot.currentGain, slot.rampedGain, slot.gainStepsLeft, slot.gainStep, slot.gainRampLength);
        startRamp (slot.panTarget.load(), slot.currentPan, slot.rampedPan, slot.panStepsLeft, slot.panStep, slot.panRampLength);

        // Read after startRamp, which moves the current value at once when the ramp length is
        // below 1.
        const auto startDecibels = slot.currentGain;
        const auto endDecibels = advanceRamp (slot.currentGain, slot.rampedGain, slot.gainStepsLeft, slot.gainStep);

        // Tested after the gain ramp has moved on, so a silent track can still fade in; its pan
        // ramp stands still meanwhile. Fading from 0 to -100 dB, the 15th call (-87.5 to -93.75)
        // is still mixed and the 16th is skipped.
        if (startDecibels < silentDecibels && endDecibels < silentDecibels)
            continue;

        const auto startPan = slot.currentPan;
        const auto endPan = advanceRamp (slot.currentPan, slot.rampedPan, slot.panStepsLeft, slot.panStep);

        const auto startGain = decibelsToGain (startDecibels);
        const auto endGain = decibelsToGain (endDecibels);

        const auto sourceGroup = t * sourceGroupSize;
        const auto base0 = isPerTrack (destinationLayoutCode) ? t * destinationGroupSize : 0;

        // A mono source feeds the same samples to both sides. Two source layers add up in a
        // destination with one, while a single source layer fills only layer 0 of a destination
        // with two.
        auto addSide = [&] (int side, int destinationBase, float sideStart, float sideEnd)
        {
            const auto sourceSide = sourceStereo ? side : 0;

            for (int layer = 0; layer < sourceLayers; ++layer)
            {
                const auto sourceChannel = sourceGroup + sourceSide * sourceLayers + layer;
                const auto destinationChannel = destinationBase + (destinationLayers == 2 ? layer : 0);

                if (destinationChannel < destination.getNumChannels())
                    destination.addFromWithRamp (destinationChannel, destinationStart,
                                                 source.getReadPointer (sourceChannel, sourceStart),
                                                 numSamples, sideStart, sideEnd);
            }
        };

        // Pan has no effect on a mono destination.
        if (! destinationStereo)
        {
            addSide (0, base0, startGain, endGain);
            continue;
        }

        // Panning only turns the far side down: centre leaves both at full gain, and a pan of 0.5
        // gives 0.5 on side 0 and 1 on side 1.
        addSide (0, base0, startGain * std::min (1.0f, 1.0f - startPan), endGain * std::min (1.0f, 1.0f - endPan));
        addSide (1, base0 + destinationLayers, startGain * std::min (1.0f, 1.0f + startPan), endGain * std::min (1.0f, 1.0f + endPan));
    }
}
} // namespace LRS
