/*
 * Decodes arbitrary bytes to text, imports them as UST and normalises any resulting project.
 */
#include "formats/UtauUSTFormat.h"
#include "fuzz/formats/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    UtauUSTFormat format;
    fuzz_input::finish (format.importProject (fuzz_input::text (data, size), "fuzz.ust"));
    return 0;
}
