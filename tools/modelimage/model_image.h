#pragma once
// Writes inference model images for tests: the 8-byte file header, tagged nodes (with room to
// damage their fields), and the payloads of the parameter tags "prim0" to "prim5". Matrices are
// given row by row, as the file stores dense data; block values and quantized weights are given
// in the file's own order (block after block, each block column-major).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace modelimage {

// Little-endian payload bytes.
class writer {
public:
    writer& i32(std::int32_t v);
    writer& u32(std::uint32_t v);
    writer& u16(std::uint16_t v);
    writer& u8(std::uint8_t v);
    writer& f32(float v);
    writer& floats(const std::vector<float>& values);
    writer& bytes(const std::vector<std::uint8_t>& values);
    // An i32 byte length, then the bytes.
    writer& string(const std::string& value);
    // An i32 count, then the strings.
    writer& strings(const std::vector<std::string>& values);

    std::vector<std::uint8_t> data;
};

struct node {
    std::string tag;
    std::vector<std::uint8_t> data;
    std::vector<node> children;
    std::array<std::uint8_t, 4> magic{0xFF, 0x41, 0xCA, 0x7F};
    // Written instead of the true values, to build damaged files.
    std::optional<std::int32_t> declared_child_count;
    std::optional<std::int32_t> declared_data_size;
};

node make_node(std::string tag, std::vector<node> children = {}, std::vector<std::uint8_t> data = {});

// The serialised node: 20-byte header, data, children.
std::vector<std::uint8_t> serialise(const node& n);
// Header FF 00 CA 7F, the version, then the root node.
std::vector<std::uint8_t> image(const node& root, std::uint32_t version = 1);

// "prim0": a dense parameter matrix; values row by row.
node dense_matrix(int rows, int cols, const std::vector<float>& row_major);
// "prim1": a parameter vector.
node parameter_vector(const std::vector<float>& values);
// "prim2": a dense matrix that stays outside the parameter pool.
node runtime_matrix(int rows, int cols, const std::vector<float>& row_major);

// A block compressed-row layout. `weights` holds float values (block_bytes 4) or integer
// weights of 1 or 2 bytes.
struct block_layout {
    int rows;
    int cols;
    int block_height;
    int block_width;
    std::vector<std::uint16_t> col_index;
    std::vector<std::int32_t> row_ptr;
    std::vector<float> values;        // used when element_size is 4
    std::vector<std::int32_t> weights; // used when element_size is 1 or 2
};
std::vector<std::uint8_t> block_bytes(const block_layout& layout, int element_size);

// "prim3": a block-sparse float matrix.
node sparse_matrix(const block_layout& layout);
// "prim4": 8- or 16-bit weights column-major, one scale per row, an optional float correction.
node quantized_dense(int bits, int shift, const std::vector<float>& scales, int rows, int cols,
                     const std::vector<std::int32_t>& column_major_weights,
                     const std::optional<block_layout>& auxiliary = std::nullopt);
// "prim5": a block-sparse layout of integer weights with one scale per row.
node quantized_sparse(int bits, int shift, const std::vector<float>& scales, const block_layout& layout,
                      const std::optional<block_layout>& auxiliary = std::nullopt);

} // namespace modelimage
