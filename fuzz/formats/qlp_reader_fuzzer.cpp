// Feeds arbitrary bytes to the project-file reader and the clean-up every loaded project passes.
#include "formats/QLPProjectFormat.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryBlock bytes (data, size);
    QLPProjectFormat format;
    if (auto project = format.loadProjectFromText (ProjectFormat::readText (bytes)))
    {
        ProjectFormat::normaliseProject (*project);
        ProjectFormat::migrateLegacyProject (*project);
        format.writeProjectToString (*project);
    }
    return 0;
}
