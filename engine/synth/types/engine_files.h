#pragma once
// Whole-file readers of the engine's model and voice data. Stateless; any thread.

#include <string>
#include <vector>

namespace qlx {

// The file's bytes; empty when it cannot be opened.
std::string read_file(const std::string& path);
// The file as little-endian 32-bit floats; one to three trailing bytes are ignored.
std::vector<float> read_float_file(const std::string& path);

} // namespace qlx
