/*
 * Turns a tree of nodes into the bytes of a model image. The payload builders fill a writer, which
 * appends little-endian values to its data and returns itself for chaining, and hand the result to
 * make_node(). serialise() then walks the finished tree depth first, and image() puts the file
 * header in front. Lengths are not checked against the given dimensions, so callers must pass
 * matching ones.
 */
#include "tools/modelimage/model_image.h"

#include <algorithm>
#include <cstring>

namespace modelimage {

writer& writer::u32(std::uint32_t v)
{
    // Shifting sends the lowest byte first whatever the host's byte order: 0x01020304 becomes 04
    // 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        data.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
}

writer& writer::i32(std::int32_t v)
{
    return u32(static_cast<std::uint32_t>(v));
}

writer& writer::u16(std::uint16_t v)
{
    data.push_back(static_cast<std::uint8_t>(v));
    data.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
}

writer& writer::u8(std::uint8_t v)
{
    data.push_back(v);
    return *this;
}

writer& writer::f32(float v)
{
    std::uint32_t bits;
    // Copies the bit pattern instead of converting the number, so 1.0f goes out as 0x3F800000,
    // bytes 00 00 80 3F.
    std::memcpy(&bits, &v, sizeof bits);
    return u32(bits);
}

writer& writer::floats(const std::vector<float>& values)
{
    for (float v : values)
        f32(v);
    return *this;
}

writer& writer::bytes(const std::vector<std::uint8_t>& values)
{
    data.insert(data.end(), values.begin(), values.end());
    return *this;
}

writer& writer::string(const std::string& value)
{
    // The length stands in for a terminator: "sil" takes 7 bytes, 03 00 00 00 and then the three
    // characters.
    i32(static_cast<std::int32_t>(value.size()));
    data.insert(data.end(), value.begin(), value.end());
    return *this;
}

writer& writer::strings(const std::vector<std::string>& values)
{
    i32(static_cast<std::int32_t>(values.size()));
    for (const auto& v : values)
        string(v);
    return *this;
}

node make_node(std::string tag, std::vector<node> children, std::vector<std::uint8_t> data)
{
    node n;
    n.tag = std::move(tag);
    n.children = std::move(children);
    n.data = std::move(data);
    return n;
}

std::vector<std::uint8_t> serialise(const node& n)
{
    writer w;
    w.data.insert(w.data.end(), n.magic.begin(), n.magic.end());
    char tag[8] = {};
    // The tag field is always 8 bytes: "prim1" is followed by three zeros, and a longer tag is cut
    // so the copy stays inside the array.
    std::memcpy(tag, n.tag.data(), std::min<std::size_t>(n.tag.size(), sizeof tag));
    for (char c : tag)
        w.u8(static_cast<std::uint8_t>(c));
    // A declared value changes just the header word. The real data and children still follow in
    // full, so a leaf declaring 3 children has none after it.
    w.i32(n.declared_child_count.value_or(static_cast<std::int32_t>(n.children.size())));
    w.i32(n.declared_data_size.value_or(static_cast<std::int32_t>(n.data.size())));
    w.bytes(n.data);
    for (const node& child : n.children)
        w.bytes(serialise(child));
    return w.data;
}

std::vector<std::uint8_t> image(const node& root, std::uint32_t version)
{
    writer w;
    w.u8(0xFF).u8(0x00).u8(0xCA).u8(0x7F).u32(version);
    w.bytes(serialise(root));
    return w.data;
}

namespace {

std::vector<std::uint8_t> dense_bytes(int rows, int cols, const std::vector<float>& row_major)
{
    writer w;
    // No value count is written, so row_major must hold rows × cols floats. A 2 × 3 matrix takes 8
    // + 24 = 32 bytes.
    w.i32(rows).i32(cols).floats(row_major);
    return w.data;
}

void write_weights(writer& w, const std::vector<std::int32_t>& weights, int element_size)
{
    for (std::int32_t v : weights) {
        // The casts keep the low bits, so -3 is stored as FD in one byte or FD FF in two.
        if (element_size == 1)
            w.u8(static_cast<std::uint8_t>(v));
        else
            w.u16(static_cast<std::uint16_t>(v));
    }
}

writer quantization_header(int bits, int shift, bool auxiliary, const std::vector<float>& scales)
{
    writer w;
    // The third word announces a float block layout after the weights, so the caller must append
    // one exactly when auxiliary is true.
    w.i32(bits).i32(shift).i32(auxiliary ? 1 : 0).i32(static_cast<std::int32_t>(scales.size())).floats(scales);
    return w;
}

} // namespace

node dense_matrix(int rows, int cols, const std::vector<float>& row_major)
{
    return make_node("prim0", {}, dense_bytes(rows, cols, row_major));
}

node parameter_vector(const std::vector<float>& values)
{
    writer w;
    w.i32(static_cast<std::int32_t>(values.size())).floats(values);
    return make_node("prim1", {}, w.data);
}

node runtime_matrix(int rows, int cols, const std::vector<float>& row_major)
{
    return make_node("prim2", {}, dense_bytes(rows, cols, row_major));
}

std::vector<std::uint8_t> block_bytes(const block_layout& layout, int element_size)
{
    writer w;
    w.i32(layout.rows).i32(layout.cols).i32(layout.block_height).i32(layout.block_width);
    // Only the block count is written. The lengths of row_ptr and of the values are not, so they
    // must follow from the dimensions and this count.
    w.i32(static_cast<std::int32_t>(layout.col_index.size()));
    for (std::uint16_t c : layout.col_index)
        w.u16(c);
    for (std::int32_t p : layout.row_ptr)
        w.i32(p);
    if (element_size == 4)
        w.floats(layout.values);
    else
        write_weights(w, layout.weights, element_size);
    return w.data;
}

node sparse_matrix(const block_layout& layout)
{
    return make_node("prim3", {}, block_bytes(layout, 4));
}

node quantized_dense(int bits, int shift, const std::vector<float>& scales, int rows, int cols,
                     const std::vector<std::int32_t>& column_major_weights, const std::optional<block_layout>& auxiliary)
{
    writer w = quantization_header(bits, shift, auxiliary.has_value(), scales);
    w.i32(rows).i32(cols);
    // Bits become bytes per weight: 8 gives 1 and 16 gives 2.
    write_weights(w, column_major_weights, bits / 8);
    if (auxiliary)
        w.bytes(block_bytes(*auxiliary, 4));
    return make_node("prim4", {}, w.data);
}

node quantized_sparse(int bits, int shift, const std::vector<float>& scales, const block_layout& layout,
                      const std::optional<block_layout>& auxiliary)
{
    writer w = quantization_header(bits, shift, auxiliary.has_value(), scales);
    // block_bytes() writes the rows and columns itself, so they are not written separately as in
    // quantized_dense().
    w.bytes(block_bytes(layout, bits / 8));
    if (auxiliary)
        w.bytes(block_bytes(*auxiliary, 4));
    return make_node("prim5", {}, w.data);
}

} // namespace modelimage
