// The parameter nodes. Every length, dimension and index is checked against the node's data
// before anything is allocated or registered, so a damaged node is refused without leaving an
// object in the pool and without building a matrix that a product would read out of range.

#include "engine/inference/builtin_tags.h"
#include "engine/inference/byte_reader.h"
#include "engine/inference/data_components.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"

#include <bit>
#include <cstring>
#include <optional>

namespace hnni {

namespace {

using bytes::product_fits;
using bytes::read_f32;
using bytes::read_i32;

// No layer of a voice model comes near this many rows or columns. Sparse and empty matrices
// may declare dimensions their data does not bound, and every product allocates frames of
// those sizes, so larger ones are taken for damage.
constexpr int max_dimension = 1 << 20;

bool valid_dimensions(int rows, int cols)
{
    return rows >= 0 && cols >= 0 && rows <= max_dimension && cols <= max_dimension;
}

struct dense_layout {
    int rows;
    int cols;
    const unsigned char* values; // f32 row by row
};

// rows, cols, then rows × cols floats row by row.
std::optional<dense_layout> read_dense(const unsigned char* data, std::int64_t size)
{
    if (size < 8)
        return std::nullopt;
    const int rows = read_i32(data);
    const int cols = read_i32(data + 4);
    if (!valid_dimensions(rows, cols) || !product_fits(rows, cols, (size - 8) / 4))
        return std::nullopt;
    return dense_layout{rows, cols, data + 8};
}

struct sparse_layout {
    int rows;
    int cols;
    int block_height;
    int block_width;
    int block_count;
    std::vector<int> col_index;
    std::vector<int> row_ptr;
    const unsigned char* values;
    std::int64_t length; // bytes the layout takes

    int block_rows() const { return rows / block_height; }
    int block_cols() const { return cols / block_width; }
    int matrix_rows() const { return block_rows() * block_height; }
    int matrix_cols() const { return block_cols() * block_width; }
    std::int64_t value_count() const { return static_cast<std::int64_t>(block_count) * block_height * block_width; }
};

// The block compressed-row layout with values of element_size bytes; also checks that the row
// pointers and block columns stay inside the arrays and the matrix.
std::optional<sparse_layout> read_sparse(const unsigned char* data, std::int64_t size, int element_size)
{
    if (size < 20)
        return std::nullopt;
    sparse_layout layout;
    layout.rows = read_i32(data);
    layout.cols = read_i32(data + 4);
    layout.block_height = read_i32(data + 8);
    layout.block_width = read_i32(data + 12);
    layout.block_count = read_i32(data + 16);
    if (!valid_dimensions(layout.rows, layout.cols) || layout.block_height < 1 || layout.block_width < 1
        || layout.block_count < 0)
        return std::nullopt;
    const std::int64_t block_rows = layout.block_rows();
    const std::int64_t header = 24 + 4 * block_rows;
    if (!product_fits(layout.block_height, layout.block_width, size))
        return std::nullopt;
    const std::int64_t block_bytes = static_cast<std::int64_t>(layout.block_height) * layout.block_width * element_size + 2;
    if (header > size || !product_fits(layout.block_count, block_bytes, size - header))
        return std::nullopt;
    layout.length = header + layout.block_count * block_bytes;

    const unsigned char* columns = data + 20;
    const unsigned char* pointers = columns + 2 * static_cast<std::int64_t>(layout.block_count);
    layout.col_index.resize(static_cast<std::size_t>(layout.block_count));
    for (int b = 0; b < layout.block_count; ++b) {
        layout.col_index[static_cast<std::size_t>(b)] = bytes::read_u16(columns + 2 * b);
        if (layout.col_index[static_cast<std::size_t>(b)] >= layout.block_cols())
            return std::nullopt;
    }
    layout.row_ptr.resize(static_cast<std::size_t>(block_rows + 1));
    for (std::int64_t r = 0; r <= block_rows; ++r) {
        const int p = read_i32(pointers + 4 * r);
        const int previous = r == 0 ? 0 : layout.row_ptr[static_cast<std::size_t>(r - 1)];
        if (p < previous || p > layout.block_count)
            return std::nullopt;
        layout.row_ptr[static_cast<std::size_t>(r)] = p;
    }
    layout.values = pointers + 4 * (block_rows + 1);
    return layout;
}

// count little-endian f32 values; one block copy on a little-endian host.
std::vector<float> read_floats(const unsigned char* p, std::int64_t count)
{
    std::vector<float> values(static_cast<std::size_t>(count));
    if constexpr (std::endian::native == std::endian::little) {
        if (count > 0)
            std::memcpy(values.data(), p, static_cast<std::size_t>(count) * sizeof(float));
    } else {
        for (std::int64_t k = 0; k < count; ++k)
            values[static_cast<std::size_t>(k)] = read_f32(p + 4 * k);
    }
    return values;
}

std::unique_ptr<matrix_sparse> make_sparse(backend& maker, const sparse_layout& layout)
{
    const std::vector<float> values = read_floats(layout.values, layout.value_count());
    const block_shape shape{layout.block_rows(), layout.block_cols(), layout.block_height, layout.block_width,
                            layout.block_count};
    return maker.new_matrix_sparse(layout.col_index.data(), layout.row_ptr.data(), values.data(), shape);
}

struct quantization_header {
    int bits;
    int shift;
    bool has_auxiliary;
    std::vector<float> scales;
    std::int64_t length;

    int element_size() const { return bits / 8; }
};

// Inputs get `shift` fraction bits as 2^shift; beyond this the factor is no longer an int shift
// and the weights' scales (2^-shift) round to 0 or infinity.
constexpr int largest_quantization_shift = 30;

// Only 8-bit and 16-bit weights have a product; any other width is refused, as is a shift
// beyond what the products can use.
std::optional<quantization_header> read_quantization(const unsigned char* data, std::int64_t size)
{
    if (size < 16)
        return std::nullopt;
    quantization_header header;
    header.bits = read_i32(data);
    header.shift = read_i32(data + 4);
    header.has_auxiliary = read_i32(data + 8) != 0;
    const int count = read_i32(data + 12);
    if ((header.bits != 8 && header.bits != 16) || header.shift < -largest_quantization_shift
        || header.shift > largest_quantization_shift || count < 0 || count > (size - 16) / 4)
        return std::nullopt;
    header.scales = read_floats(data + 16, count);
    header.length = 16 + 4 * static_cast<std::int64_t>(count);
    return header;
}

// The float block-sparse correction after the weights; it must have the quantized matrix's shape.
std::optional<std::unique_ptr<matrix>> read_auxiliary(backend& maker, const quantization_header& header,
                                                      const unsigned char* data, std::int64_t size, int rows, int cols)
{
    if (!header.has_auxiliary)
        return std::unique_ptr<matrix>();
    auto layout = read_sparse(data, size, 4);
    if (!layout || layout->matrix_rows() != rows || layout->matrix_cols() != cols)
        return std::nullopt;
    return std::unique_ptr<matrix>(make_sparse(maker, *layout));
}

std::unique_ptr<component> make_prim0(loader& owner, const unsigned char* data, int size)
{
    auto layout = read_dense(data, size);
    if (!layout) {
        // A model structure keeps the shape alone; only the weight cache serving it gives the matrix.
        if (size != 8 || !valid_dimensions(read_i32(data), read_i32(data + 4)))
            return nullptr;
        matrix_dense* m = owner.pool().new_matrix_dense_of_shape(read_i32(data), read_i32(data + 4));
        return m ? std::make_unique<comp_matrix>(m) : nullptr;
    }
    matrix_dense* m = owner.pool().new_matrix_dense_from_rows(layout->rows, layout->cols, layout->values);
    return std::make_unique<comp_matrix>(m);
}

std::unique_ptr<component> make_prim1(loader& owner, const unsigned char* data, int size)
{
    if (size < 4)
        return nullptr;
    const int n = read_i32(data);
    if (n < 0 || n > (size - 4) / 4)
        return nullptr;
    vector* v = owner.pool().new_vector(n, false);
    v->set_values(data + 4);
    return std::make_unique<comp_vector>(v);
}

std::unique_ptr<component> make_prim2(loader& owner, const unsigned char* data, int size)
{
    auto layout = read_dense(data, size);
    if (!layout)
        return nullptr;
    auto m = owner.pool().backend()->new_matrix_dense(layout->rows, layout->cols, false, false);
    m->set_rows(layout->values);
    return std::make_unique<runtime_matrix>(std::move(m));
}

std::unique_ptr<component> make_prim3(loader& owner, const unsigned char* data, int size)
{
    auto layout = read_sparse(data, size, 4);
    if (!layout)
        return nullptr;
    const std::vector<float> values = read_floats(layout->values, layout->value_count());
    matrix_sparse* m = owner.pool().new_matrix_sparse(layout->rows, layout->cols, layout->block_height,
                                                      layout->block_width, layout->block_count,
                                                      layout->col_index.data(), layout->row_ptr.data(), values.data());
    return std::make_unique<comp_matrix>(m);
}

std::unique_ptr<component> make_prim4(loader& owner, const unsigned char* data, int size)
{
    auto header = read_quantization(data, size);
    if (!header)
        return nullptr;
    const std::int64_t m = header->length;
    if (size < m + 8)
        return nullptr;
    const int rows = read_i32(data + m);
    const int cols = read_i32(data + m + 4);
    const std::int64_t weights_at = m + 8;
    if (!valid_dimensions(rows, cols) || static_cast<std::int64_t>(header->scales.size()) != rows
        || !product_fits(static_cast<std::int64_t>(rows) * cols, header->element_size(), size - weights_at))
        return nullptr;
    const std::int64_t weights_end = weights_at + static_cast<std::int64_t>(rows) * cols * header->element_size();
    auto auxiliary = read_auxiliary(*owner.pool().backend(), *header, data + weights_end, size - weights_end, rows, cols);
    if (!auxiliary)
        return nullptr;
    matrix* q = owner.pool().new_matrix_dense_quantized(rows, cols, header->bits, header->shift, header->scales.data(),
                                                        data + weights_at, std::move(*auxiliary));
    return q ? std::make_unique<comp_matrix>(q) : nullptr;
}

std::unique_ptr<component> make_prim5(loader& owner, const unsigned char* data, int size)
{
    auto header = read_quantization(data, size);
    if (!header)
        return nullptr;
    const std::int64_t m = header->length;
    auto layout = read_sparse(data + m, size - m, header->element_size());
    if (!layout || static_cast<std::int64_t>(header->scales.size()) != layout->matrix_rows())
        return nullptr;
    const std::int64_t auxiliary_at = m + layout->length;
    auto auxiliary = read_auxiliary(*owner.pool().backend(), *header, data + auxiliary_at, size - auxiliary_at,
                                    layout->matrix_rows(), layout->matrix_cols());
    if (!auxiliary)
        return nullptr;
    matrix* q = owner.pool().new_matrix_sparse_quantized(
        layout->rows, layout->cols, layout->block_height, layout->block_width, layout->block_count,
        layout->col_index.data(), layout->row_ptr.data(), header->bits, header->shift, header->scales.data(),
        layout->values, std::move(*auxiliary));
    return q ? std::make_unique<comp_matrix>(q) : nullptr;
}

} // namespace

void register_primitive_tags(loader& target)
{
    using factory = std::unique_ptr<component> (*)(loader&, const unsigned char*, int);
    const std::pair<const char*, factory> tags[] = {
        {"prim1", make_prim1}, {"prim0", make_prim0}, {"prim2", make_prim2},
        {"prim3", make_prim3}, {"prim4", make_prim4}, {"prim5", make_prim5},
    };
    for (const auto& [tag, make] : tags) {
        loader* owner = &target;
        target.register_handler(tag, [owner, make = make](const unsigned char* data, int size,
                                                          std::vector<const component*>) {
            return make(*owner, data, size);
        });
    }
}

} // namespace hnni
