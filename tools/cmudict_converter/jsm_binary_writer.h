#pragma once
// Writes a joint-sequence model in the binary model file format that the language front end reads.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/language/jsm_model.h"

namespace clf_tools {

// The bytes of the binary model file; throws std::length_error for a key with more than 32767
// symbols, which the format cannot hold.
std::vector<std::uint8_t> write_jsm_binary(const clf::jsm_model& model);

// Writes the bytes to a temporary file beside `path` and renames it over `path`.
bool save_file_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace clf_tools
