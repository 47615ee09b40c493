/*
 * Computes dense matrix-vector products for the portable backend, in floats or in 16-bit fixed
 * point, and holds the quantized-weight logic that the block-sparse kind uses too. A float product
 * adds scaled matrix columns straight into y. A quantized product runs in three steps: prepare
 * quantizes x and clears the accumulators, the kernel loop sums into them, and finish scales the
 * sums and adds them to y. In both kinds mul is mul_add on a cleared y, so y must not share
 * storage with x.
 */
#include "engine/inference/fallback_kernels.h"
#include "engine/inference/fallback_matrices.h"
#include "engine/inference/fallback_vector.h"
#include "engine/inference/fixed_point.h"
#include "engine/inference/random_engine.h"

#include <algorithm>
#include <cstring>

namespace hnni {

namespace {

using vector_impl = backend_fallback::vector_impl;

// The cast is unchecked: v must come from the portable backend.
const vector_impl& as_impl(const vector& v)
{
    return static_cast<const vector_impl&>(v);
}

vector_impl& as_impl(vector& v)
{
    return static_cast<vector_impl&>(v);
}

// Writes count floats without looking at y's length, so callers have to pass a count that fits.
void zero_first(vector& y, int count)
{
    float* out = as_impl(y).m_data;
    for (int i = 0; i < count; ++i)
        out[i] = 0.0f;
}

} // namespace

// Dense floats

backend_fallback::matrix_dense_impl::matrix_dense_impl(backend_fallback* owner, int rows, int cols, bool zero)
    : matrix_dense(owner)
    , m_data(static_cast<std::int64_t>(std::max(rows, 0)) * std::max(cols, 0))
    , m_rows(std::max(rows, 0))
    , m_cols(std::max(cols, 0))
{
    // The parameter hides the method of the same name, hence this->. Without zeroing, the elements
    // stay indeterminate until they are written.
    if (zero)
        this->zero();
}

std::unique_ptr<matrix> backend_fallback::matrix_dense_impl::clone() const
{
    // The copy skips zeroing because the memcpy below overwrites every element. An empty matrix
    // has no block, so the copy is skipped then.
    auto copy = std::make_unique<matrix_dense_impl>(static_cast<backend_fallback*>(m_backend), m_rows, m_cols, false);
    if (element_count() > 0)
        std::memcpy(copy->m_data.data(), m_data.data(), static_cast<std::size_t>(element_count()) * sizeof(float));
    return copy;
}

void backend_fallback::matrix_dense_impl::mul(vector& y, const vector& x) const
{
    zero_first(y, m_rows);
    mul_add(y, x);
}

// Adds x[j] times column j for each j. Stored values {1, 2, 3, 4} with 2 rows and x = {10, 1} add
// {10, 20} and then {3, 4}, so y grows by {13, 24}. Neither length is checked: y needs m_rows
// entries and x needs m_cols.
void backend_fallback::matrix_dense_impl::mul_add(vector& y, const vector& x) const
{
    float* out = as_impl(y).m_data;
    const float* in = as_impl(x).m_data;
    for (int j = 0; j < m_cols; ++j)
        fallback::add_scaled_column(out, m_data.data() + static_cast<std::int64_t>(j) * m_rows, in[j], m_rows);
}

void backend_fallback::matrix_dense_impl::zero()
{
    if (element_count() > 0)
        std::memset(m_data.data(), 0, static_cast<std::size_t>(element_count()) * sizeof(float));
}

void backend_fallback::matrix_dense_impl::fill_uniform(float lo, float hi)
{
    // Elements are drawn in storage order, down each column in turn, from the generator shared
    // through the backend.
    random::fill_uniform(m_backend->m_rng, element_count(), lo, hi, [this](std::int64_t k, float v) { m_data[k] = v; });
}

void backend_fallback::matrix_dense_impl::fill_normal(float mean, float stddev)
{
    random::fill_normal(m_backend->m_rng, element_count(), mean, stddev,
                        [this](std::int64_t k, float v) { m_data[k] = v; });
}

// Quantized weights shared by both quantized kinds

quantized_weights::quantized_weights(quantization q, int element_size, std::int64_t weight_count,
                                     const void* weights, int rows, const float* given_scales,
                                     std::unique_ptr<matrix> auxiliary)
    : m_bits(q.bits)
    , m_shift(q.shift)
    , m_element_size(element_size)
    , m_rows(std::max(rows, 0))
    , m_weight_count(weight_count)
    , m_weights(static_cast<const std::uint8_t*>(weights), weight_count * std::max(element_size, 0))
    , m_scales(m_rows)
    , m_auxiliary(std::move(auxiliary))
{
    // The stored scale folds in the 2^-shift that undoes the input scaling of a product.
    const float factor = fixed_point::power_of_two(m_bits - m_shift - 1) / fixed_point::power_of_two(m_bits - 1);
    // For 16 bits and shift 10 the factor is 2^5 / 2^15 = 2^-10, so a given scale of 0.5 is stored
    // as 0.5 / 1024. given_scales must hold one entry per row.
    for (int i = 0; i < m_rows; ++i)
        m_scales[i] = given_scales[i] * factor;
}

// Written out because aligned_array cannot be copied and the auxiliary matrix is uniquely owned.
// The scales are copied in their stored form; sending them through the other constructor would
// apply the factor twice.
quantized_weights::quantized_weights(const quantized_weights& other)
    : m_bits(other.m_bits)
    , m_shift(other.m_shift)
    , m_element_size(other.m_element_size)
    , m_rows(other.m_rows)
    , m_weight_count(other.m_weight_count)
    , m_weights(other.m_weights.data(), other.m_weight_count * std::max(other.m_element_size, 0))
    , m_scales(other.m_scales.data(), other.m_rows)
    , m_auxiliary(other.m_auxiliary ? other.m_auxiliary->clone() : nullptr)
{
}

// Inverts the constructor's factor: with 16 bits and shift 10 it multiplies by 2^15 / 2^5 = 1024,
// turning a stored 0.5 / 1024 back into 0.5. clone_to relies on this, since a factory expects
// unfolded scales.
std::vector<float> quantized_weights::given_scales() const
{
    const float factor = fixed_point::power_of_two(m_bits - 1) * (1.0f / fixed_point::power_of_two(m_bits - m_shift - 1));
    std::vector<float> scales(static_cast<std::size_t>(m_rows));
    for (int i = 0; i < m_rows; ++i)
        scales[static_cast<std::size_t>(i)] = m_scales[i] * factor;
    return scales;
}

// Returns the quantized x and hands the accumulators back through acc. Both pointers refer to
// scratch memory obtained from the vectors, so the caller does not free them.
const std::int16_t* quantized_weights::prepare(vector& y, const vector& x, std::int16_t*& acc) const
{
    const auto& in = as_impl(x);
    std::int16_t* q = in.scratch16();
    const float factor = fixed_point::power_of_two(m_shift);
    for (int i = 0; i < in.m_size; ++i)
        q[i] = fixed_point::quantize(in.m_data[i], factor);

    auto& out = as_impl(y);
    acc = out.scratch16();
    // Clipped like the loop in finish, so each accumulator that finish reads has been cleared
    // here.
    const int count = std::min(m_rows, out.m_size);
    for (int i = 0; i < count; ++i)
        acc[i] = 0;
    return q;
}

// Turns the integer sums back into floats. With shift 10 and a given scale of 0.5, a sum of 2048
// adds 2048 × 0.5 / 1024 = 1 to y. Entries of y past the row count stay as they were.
void quantized_weights::finish(vector& y, const std::int16_t* acc) const
{
    auto& out = as_impl(y);
    const int count = std::min(m_rows, out.m_size);
    for (int i = 0; i < count; ++i) {
        const float product = static_cast<float>(acc[i]) * m_scales[i];
        out.m_data[i] = product + out.m_data[i];
    }
}

// The index counts weights, not bytes; the element size goes along so that the right width is
// read.
std::int32_t quantized_weights::weight(std::int64_t index) const
{
    return fixed_point::weight_at(m_weights.data(), index, m_element_size);
}

// Dense quantized

backend_fallback::matrix_dense_quantized_impl::matrix_dense_quantized_impl(
    backend_fallback* owner, int rows, int cols, quantization q, int element_size, const float* scales,
    const void* weights, std::unique_ptr<matrix> auxiliary)
    : matrix(owner)
    , m_rows(std::max(rows, 0))
    , m_cols(std::max(cols, 0))
    , m_quantized(q, element_size, static_cast<std::int64_t>(m_rows) * m_cols, weights, m_rows, scales,
                  std::move(auxiliary))
{
}

backend_fallback::matrix_dense_quantized_impl::matrix_dense_quantized_impl(const matrix_dense_quantized_impl& other)
    : matrix(other.m_backend)
    , m_rows(other.m_rows)
    , m_cols(other.m_cols)
    , m_quantized(other.m_quantized)
{
}

std::unique_ptr<matrix> backend_fallback::matrix_dense_quantized_impl::clone() const
{
    return std::make_unique<matrix_dense_quantized_impl>(*this);
}

// Rebuilds the matrix through the target's factory, which may belong to another backend. The
// auxiliary matrix is moved to the target first, and the local scales vector stays alive until the
// factory returns.
std::unique_ptr<matrix> backend_fallback::matrix_dense_quantized_impl::clone_to(hnni::backend* target,
                                                                                bool parameter) const
{
    const std::vector<float> scales = m_quantized.given_scales();
    auto auxiliary = m_quantized.m_auxiliary ? m_quantized.m_auxiliary->clone_to(target, parameter) : nullptr;
    return target->new_matrix_dense_quantized(m_rows, m_cols, {m_quantized.m_bits, m_quantized.m_shift},
                                              m_quantized.m_element_size, scales.data(),
                                              m_quantized.m_weights.data(), std::move(auxiliary));
}

void backend_fallback::matrix_dense_quantized_impl::mul(vector& y, const vector& x) const
{
    zero_first(y, std::min(m_rows, y.size()));
    mul_add(y, x);
}

void backend_fallback::matrix_dense_quantized_impl::mul_add(vector& y, const vector& x) const
{
    std::int16_t* acc = nullptr;
    const std::int16_t* q = m_quantized.prepare(y, x, acc);
    const int element_size = m_quantized.m_element_size;
    // With another element size the accumulators stay zero, so finish adds nothing to y for finite
    // scales.
    if (element_size == 1 || element_size == 2) {
        const int rows = std::min(m_rows, y.size());
        const int cols = std::min(m_cols, x.size());
        for (int j = 0; j < cols; ++j) {
            // Widened before multiplying, since the offset of a late column can exceed the int
            // range.
            const std::int64_t column = static_cast<std::int64_t>(j) * m_rows;
            for (int i = 0; i < rows; ++i)
                acc[i] = fixed_point::accumulate(acc[i], fixed_point::term(q[j], m_quantized.weight(column + i), element_size));
        }
    }
    m_quantized.finish(y, acc);
}

// Factories

std::unique_ptr<matrix_dense> backend_fallback::new_matrix_dense(int rows, int cols, bool zero, bool)
{
    // The last flag is ignored here. The constructor raises negative dimensions to 0.
    return std::make_unique<matrix_dense_impl>(this, rows, cols, zero);
}

std::unique_ptr<matrix> backend_fallback::new_matrix_dense_quantized(int rows, int cols, quantization q,
                                                                     int element_size, const float* scales,
                                                                     const void* weights,
                                                                     std::unique_ptr<matrix> auxiliary)
{
    // Weights and scales are copied by the constructor, so the caller keeps its buffers; ownership
    // of the auxiliary matrix passes to the new object.
    return std::make_unique<matrix_dense_quantized_impl>(this, rows, cols, q, element_size, scales, weights,
                                                         std::move(auxiliary));
}

std::unique_ptr<vector> backend_fallback::new_vector(int size, bool zero, bool)
{
    return std::make_unique<vector_impl>(this, size, zero);
}

} // namespace hnni
