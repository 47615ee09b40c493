/*
 * Decodes arbitrary bytes to text, imports them as CCS and normalises any resulting project.
 */
#include "formats/CCSProjectFormat.h"
#include "fuzz/formats/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    CCSProjectFormat format;
    fuzz_input::finish (format.importText (fuzz_input::text (data, size), "fuzz.ccs"));
    return 0;
}
