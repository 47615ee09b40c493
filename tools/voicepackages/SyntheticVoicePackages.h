// The studio's two synthetic voices, a standard and an AI voice made by tools/synthvoice, packed
// as signed voice packages for trying the studio: each voice's package (version 1) and an update
// package that brings it to version 2.
#pragma once

#include "tools/voicepackages/VoicePackageWriter.h"

namespace voice_packages
{
struct SyntheticVoice
{
    juce::String name;
    juce::String fileStem; // of its package files
};

const std::vector<SyntheticVoice>& syntheticVoices();

// "<stem>-1.qlpk" and "<stem>-update-2.qlpk" of every synthetic voice in the folder; the files
// written, empty when one could not be.
juce::Array<juce::File> writeSyntheticVoicePackages (const juce::File& folder, const Signer& sign);

juce::File voicePackageFile (const juce::File& folder, const SyntheticVoice& voice);
juce::File updatePackageFile (const juce::File& folder, const SyntheticVoice& voice);
} // namespace voice_packages
