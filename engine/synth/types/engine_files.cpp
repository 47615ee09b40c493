#include "engine/synth/types/engine_files.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace qlx {

// Lengths are whole 64-bit sizes: files of 2 GiB and more read completely or not at all.
std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<float> read_float_file(const std::string& path)
{
    const std::string bytes = read_file(path);
    std::vector<float> values(bytes.size() / sizeof(float));
    if (!values.empty())
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

} // namespace qlx
