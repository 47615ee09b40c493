/*
 * Reads arbitrary bytes as a MIDI file from memory; when that succeeds, builds every track's
 * descriptive strings, then creates a project from all tracks and normalises it.
 */
#include "formats/MidiProjectFormat.h"
#include "fuzz/formats/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    MidiProjectFormat format;
    if (format.readMemory (fuzz_input::bytes (data, size)))
    {
        for (const auto& info : format.trackInfos)
            juce::ignoreUnused (info.getLowestNoteName() + info.getHighestNoteName() + info.getInstrumentFamilies().joinIntoString (","));
        fuzz_input::finish (format.createProject (std::vector<bool> (format.trackInfos.size(), true)));
    }
    return 0;
}
