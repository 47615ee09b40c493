/*
 * Walks a model image depth-first and copies it node by node, cutting the data of "prim0" nodes
 * down to their first 8 bytes. The recursion shares one read position and one output string, so
 * nodes keep their order. A malformed node makes the whole result empty, not partial.
 */
#include "engine/inference/model_structure.h"

#include "engine/inference/byte_reader.h"
#include "engine/inference/loader.h"

#include <cstdint>
#include <cstring>

namespace hnni {

namespace {

constexpr std::int64_t structure_file_header = 8;
constexpr std::int64_t structure_node_header = 20;
constexpr std::int32_t structure_shape_size = 8;

void append_shape_field(std::string& out, std::int32_t v)
{
    // Shifting writes the low byte first on any host: 8 becomes 08 00 00 00.
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xFF));
}

bool is_dense_parameter_node(const unsigned char* node)
{
    const char* tag = reinterpret_cast<const char*>(node + 4);
    return strnlen(tag, 8) == 5 && std::memcmp(tag, "prim0", 5) == 0;
}

// Copies the node at `at` and its children, as the loader walks them.
bool copy_structure_node(const unsigned char* image, std::int64_t size, std::int64_t& at, std::string& out, int depth)
{
    if (depth > loader::max_nesting_depth || at + structure_node_header > size)
        return false;
    const unsigned char* node = image + at;
    const std::int32_t child_count = bytes::read_i32(node + 12);
    const std::int32_t data_size = bytes::read_i32(node + 16);
    if (child_count < 0 || data_size < 0 || at + structure_node_header + data_size > size)
        return false;
    const char* bytes = reinterpret_cast<const char*>(node);
    if (is_dense_parameter_node(node) && data_size >= structure_shape_size) {
        // The first 16 bytes hold the magic, tag and child count; the data size after them is
        // rewritten to match the shortened data. A node with 32 data bytes shrinks from 52 bytes
        // to 28.
        out.append(bytes, 16);
        append_shape_field(out, structure_shape_size);
        out.append(bytes + structure_node_header, structure_shape_size);
    } else {
        out.append(bytes, static_cast<std::size_t>(structure_node_header + data_size));
    }
    // Advances by the size in the image, not by the shortened size written out.
    at += structure_node_header + data_size;
    for (std::int32_t k = 0; k < child_count; ++k)
        if (!copy_structure_node(image, size, at, out, depth + 1))
            return false;
    return true;
}

} // namespace

std::string model_structure(const unsigned char* image, int size)
{
    if (size < structure_file_header)
        return {};
    std::string out(reinterpret_cast<const char*>(image), structure_file_header);
    std::int64_t at = structure_file_header;
    if (!copy_structure_node(image, size, at, out, 0))
        return {};
    return out;
}

} // namespace hnni
