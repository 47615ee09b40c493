// The fuzzer's bytes as the readers receive a file: decoded text, or the bytes themselves.
#pragma once

#include "formats/ProjectFormat.h"

#include <cstddef>
#include <cstdint>

namespace fuzz_input
{
inline juce::MemoryBlock bytes (const uint8_t* data, size_t size)
{
    return juce::MemoryBlock (data, size);
}

inline juce::String text (const uint8_t* data, size_t size)
{
    return ProjectFormat::readText (bytes (data, size));
}

// What every loaded project goes through after its reader.
inline void finish (std::unique_ptr<Project> project)
{
    if (project != nullptr)
        ProjectFormat::normaliseProject (*project);
}
} // namespace fuzz_input
