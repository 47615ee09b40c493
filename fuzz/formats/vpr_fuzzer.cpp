/*
 * Imports arbitrary bytes as a VPR archive, streamed in place without a copy, then normalises.
 */
#include "formats/VPRProjectFormat.h"
#include "fuzz/formats/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream archive (data, size, false);
    VPRProjectFormat format;
    fuzz_input::finish (format.importArchive (archive));
    return 0;
}
