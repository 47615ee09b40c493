// pack_synthetic_voices <private-key.pem> <folder>: writes the synthetic voices' signed packages
// into the folder, signed with the key (the private half of the key the studio's build names).
#include "tools/voicepackages/SyntheticVoicePackages.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: pack_synthetic_voices <private-key.pem> <folder>\n";
        return 2;
    }
    const juce::File key (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2])));
    if (! key.existsAsFile())
    {
        std::cerr << "pack_synthetic_voices: no private key at " << key.getFullPathName() << "\n";
        return 1;
    }
    juce::Array<juce::File> written;
    try
    {
        written = voice_packages::writeSyntheticVoicePackages (folder, voice_packages::opensslSigner (key));
    }
    catch (const std::exception& e) // the voices are made with the language data scripts/setup writes
    {
        std::cerr << "pack_synthetic_voices: " << e.what() << "\n";
        return 1;
    }
    if (written.isEmpty())
    {
        std::cerr << "pack_synthetic_voices: the packages could not be written into " << folder.getFullPathName() << "\n";
        return 1;
    }
    for (const auto& file : written)
        std::cout << file.getFullPathName() << "\n";
    return 0;
}
