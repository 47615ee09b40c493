/*
 * Implements the portable backend's float vector with scalar loops over an owned heap array. The
 * elementwise operations read this vector and write into one the caller passes, which is cast
 * without a check to the same implementation. Their loops run over this vector's length, so the
 * other operands must be at least that long; copy_to is the operation that resizes its
 * destination. Quantized products borrow a separate 16-bit buffer, built on demand and dropped
 * when the length changes.
 */
#include "engine/inference/fallback_vector.h"

#include "engine/inference/memory.h"
#include "engine/inference/random_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace hnni {

namespace {

using impl = backend_fallback::vector_impl;

// The cast is unchecked, so v must be a vector of this backend; another type gives undefined
// behaviour.
const impl& as_impl(const vector& v)
{
    return static_cast<const impl&>(v);
}

impl& as_impl(vector& v)
{
    return static_cast<impl&>(v);
}

constexpr int small_vector_limit = 8;

// Returns null for a size of zero or less and throws std::bad_alloc when no memory is obtained.
// For example, 8 floats come from the plain heap, while 9 floats (36 bytes), or a forced request
// of any size, take the aligned path.
float* allocate_elements(int size, bool zero, bool force_aligned)
{
    if (size <= 0)
        return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(size) * sizeof(float);
    void* block;
    if (size <= small_vector_limit && !force_aligned) {
        block = zero ? std::calloc(static_cast<std::size_t>(size), sizeof(float)) : std::malloc(bytes);
    } else {
        block = aligned_alloc(64, round_up_64(bytes));
        if (block != nullptr && zero)
            std::memset(block, 0, bytes);
    }
    if (block == nullptr)
        throw std::bad_alloc();
    return static_cast<float*>(block);
}

// The four interleaved partial sums of the reference softmax, combined as (p1 + p3) + (p0 + p2).
float interleaved_sum(const float* terms, int n)
{
    float p[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // With n = 6, whole is 4: terms 0 to 3 go to one partial sum each, then terms 4 and 5 are
    // added in turn to the combined sum. Float addition is not associative, so another order can
    // change the last bits of the result.
    const int whole = n / 4 * 4;
    for (int i = 0; i < whole; ++i)
        p[i % 4] += terms[i];
    float s = (p[1] + p[3]) + (p[0] + p[2]);
    for (int i = whole; i < n; ++i)
        s += terms[i];
    return s;
}

} // namespace

// A negative size is stored as 0, which matches the null array allocate_elements returns for it.
backend_fallback::vector_impl::vector_impl(backend_fallback* owner, int size, bool zero)
    : vector(owner)
    , m_data(allocate_elements(size, zero, false))
    , m_size(std::max(size, 0))
{
}

backend_fallback::vector_impl::~vector_impl()
{
    std::free(m_data);
    release_scratch();
}

void backend_fallback::vector_impl::release_scratch() const
{
    aligned_free(m_scratch);
    m_scratch = nullptr;
    m_scratch_bits = 0;
}

// m_scratch_bits marks the buffer as ready, so an empty vector gets null without a new attempt. It
// is set after the allocation has succeeded; a throw leaves it at 0 and a later call tries again.
// The entries start uninitialised.
std::int16_t* backend_fallback::vector_impl::scratch16() const
{
    if (m_scratch_bits != 16) {
        release_scratch();
        if (m_size > 0) {
            m_scratch = static_cast<std::int16_t*>(
                aligned_alloc(64, round_up_64(static_cast<std::size_t>(m_size) * sizeof(std::int16_t))));
            if (m_scratch == nullptr)
                throw std::bad_alloc();
        }
        m_scratch_bits = 16;
    }
    return m_scratch;
}

// The copy is allocated without zeroing because memcpy fills it whole. The scratch buffer is not
// copied; the clone makes its own when needed.
std::unique_ptr<vector> backend_fallback::vector_impl::clone() const
{
    auto copy = std::make_unique<vector_impl>(static_cast<backend_fallback*>(m_backend), m_size, false);
    if (m_size > 0)
        std::memcpy(copy->m_data, m_data, static_cast<std::size_t>(m_size) * sizeof(float));
    return copy;
}

void backend_fallback::vector_impl::zero()
{
    if (m_size > 0)
        std::memset(m_data, 0, static_cast<std::size_t>(m_size) * sizeof(float));
}

void backend_fallback::vector_impl::fill_uniform(float lo, float hi)
{
    random::fill_uniform(m_backend->m_rng, m_size, lo, hi, [this](std::int64_t k, float v) { m_data[k] = v; });
}

void backend_fallback::vector_impl::fill_normal(float mean, float stddev)
{
    random::fill_normal(m_backend->m_rng, m_size, mean, stddev, [this](std::int64_t k, float v) { m_data[k] = v; });
}

void backend_fallback::vector_impl::copy_to(vector& dst) const
{
    auto& d = as_impl(dst);
    // A self-copy would hand memcpy overlapping ranges, which is undefined.
    if (&d == this)
        return;
    if (d.m_size != m_size) {
        // The new block is obtained before the old one is freed, so a failed allocation leaves dst
        // as it was.
        float* block = allocate_elements(m_size, false, true);
        std::free(d.m_data);
        d.m_data = block;
        d.m_size = m_size;
        // The scratch buffer was sized for the old length; the next quantized product remakes it.
        d.release_scratch();
    }
    if (m_size > 0)
        std::memcpy(d.m_data, m_data, static_cast<std::size_t>(m_size) * sizeof(float));
}

void backend_fallback::vector_impl::add_to(vector& dst) const
{
    float* d = as_impl(dst).m_data;
    for (int i = 0; i < m_size; ++i)
        d[i] = d[i] + m_data[i];
}

void backend_fallback::vector_impl::add(vector& out, const vector& other) const
{
    float* o = as_impl(out).m_data;
    const float* b = as_impl(other).m_data;
    for (int i = 0; i < m_size; ++i)
        o[i] = b[i] + m_data[i];
}

void backend_fallback::vector_impl::mul_to(vector& dst) const
{
    float* d = as_impl(dst).m_data;
    for (int i = 0; i < m_size; ++i)
        d[i] = d[i] * m_data[i];
}

void backend_fallback::vector_impl::mul(vector& out, const vector& other) const
{
    float* o = as_impl(out).m_data;
    const float* b = as_impl(other).m_data;
    for (int i = 0; i < m_size; ++i)
        o[i] = b[i] * m_data[i];
}

void backend_fallback::vector_impl::scale(vector& out, float a) const
{
    float* o = as_impl(out).m_data;
    for (int i = 0; i < m_size; ++i)
        o[i] = m_data[i] * a;
}

void backend_fallback::vector_impl::scale_add_to(vector& out, float a) const
{
    float* o = as_impl(out).m_data;
    for (int i = 0; i < m_size; ++i) {
        const float product = m_data[i] * a;
        o[i] = product + o[i];
    }
}

void backend_fallback::vector_impl::split(std::vector<vector*>& parts) const
{
    // Parts are filled from consecutive ranges: sizes 2 and 3 take elements 0 to 1 and 2 to 4. The
    // part sizes must not add up to more than m_size.
    int offset = 0;
    for (vector* part : parts) {
        auto& p = as_impl(*part);
        if (p.m_size > 0)
            std::memcpy(p.m_data, m_data + offset, static_cast<std::size_t>(p.m_size) * sizeof(float));
        offset += p.m_size;
    }
}

void backend_fallback::vector_impl::relu(vector& out) const
{
    float* o = as_impl(out).m_data;
    for (int i = 0; i < m_size; ++i)
        o[i] = m_data[i] > 0.0f ? m_data[i] : 0.0f;
}

void backend_fallback::vector_impl::tanh(vector& out) const
{
    float* o = as_impl(out).m_data;
    for (int i = 0; i < m_size; ++i)
        o[i] = std::tanh(m_data[i]);
}

void backend_fallback::vector_impl::sigmoid(vector& out) const
{
    float* o = as_impl(out).m_data;
    for (int i = 0; i < m_size; ++i)
        o[i] = 1.0f / (1.0f + std::exp(-m_data[i]));
}

void backend_fallback::vector_impl::leaky_relu(vector& out, float slope) const
{
    float* o = as_impl(out).m_data;
    for (int i = 0; i < m_size; ++i) {
        const float x = m_data[i];
        o[i] = x > 0.0f ? x : x * slope;
    }
}

void backend_fallback::vector_impl::elu(vector& out, float alpha) const
{
    float* o = as_impl(out).m_data;
    for (int i = 0; i < m_size; ++i) {
        const float x = m_data[i];
        // For alpha = 1, x = -1 gives -0.632, which passes the min while the max gives 0. For x =
        // 2 this value is positive, the min turns it into 0 and the result is x itself.
        const float negative = (std::exp(x) - 1.0f) * alpha;
        o[i] = std::max(x, 0.0f) + std::min(negative, 0.0f);
    }
}

// Subtracting the maximum makes the largest exponent 0, so exp cannot overflow for large inputs.
// For 1000 and 1001 the terms are 0.368 and 1, their sum 1.368, and the results 0.269 and 0.731.
// The maximum is found before the first write, so out may be this vector.
void backend_fallback::vector_impl::softmax(vector& out) const
{
    const int n = m_size;
    float* o = as_impl(out).m_data;
    float m = -1e10f;
    for (int i = 0; i < n; ++i)
        m = std::max(m, m_data[i]);
    for (int i = 0; i < n; ++i)
        o[i] = std::exp(m_data[i] - m);
    // The terms now live in out, so the summation order only depends on n.
    float s = 0.0f;
    if (n >= 4) {
        s = interleaved_sum(o, n);
    } else {
        for (int i = 0; i < n; ++i)
            s += o[i];
    }
    const float r = 1.0f / s;
    for (int i = 0; i < n; ++i)
        o[i] = o[i] * r;
}

// Zeroes probabilities below ratio times the largest and returns the sum of the rest, without
// rescaling them. With 0.6, 0.3, 0.1 and ratio 0.25 the threshold is 0.15, so 0.1 is dropped and
// about 0.9 is returned. A value equal to the threshold stays.
float backend_fallback::vector_impl::softmax_pruned(vector& out, float ratio) const
{
    softmax(out);
    float* o = as_impl(out).m_data;
    float largest = 0.0f;
    for (int i = 0; i < m_size; ++i)
        largest = std::max(largest, o[i]);
    const float threshold = ratio * largest;
    float kept = 0.0f;
    for (int i = 0; i < m_size; ++i) {
        if (threshold > o[i])
            o[i] = 0.0f;
        else
            kept += o[i];
    }
    return kept;
}

void backend_fallback::vector_impl::one_minus(vector& out) const
{
    float* o = as_impl(out).m_data;
    for (int i = 0; i < m_size; ++i)
        o[i] = 1.0f - m_data[i];
}

} // namespace hnni
