/*
 * Decodes arbitrary bytes to text, loads them as QLP and normalises any resulting project.
 */
#include "formats/QLPProjectFormat.h"
#include "fuzz/formats/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    QLPProjectFormat format;
    fuzz_input::finish (format.loadProjectFromText (fuzz_input::text (data, size)));
    return 0;
}
