#pragma once
// Containers made in memory by the container itself, and small tools to look at or damage
// their bytes.

#include "engine/container/container.h"
#include "engine/container/memstream.h"

#include <cstring>
#include <memory>
#include <string>

namespace nofs::testing {

inline std::unique_ptr<container> open_bytes(const std::string& bytes, bool initialise = false)
{
    return std::make_unique<container>(std::make_unique<memstream>(bytes.data(), bytes.size(), 4096), initialise);
}

inline std::unique_ptr<container> new_container()
{
    return std::make_unique<container>(std::make_unique<memstream>(4096), true);
}

// Closes the container (writing its master table when it changed) and gives its bytes.
inline std::string bytes_of(container& closing)
{
    auto s = closing.release_stream();
    return s ? stream_to_string(*s) : std::string();
}

template <typename T>
T get(const std::string& bytes, uint64_t offset)
{
    T value {};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <typename T>
void put(std::string& bytes, uint64_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

} // namespace nofs::testing
