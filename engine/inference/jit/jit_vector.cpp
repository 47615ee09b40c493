/*
 * Holds a float array in 64-byte aligned storage, padded to whole 64-byte lines, and runs
 * element-wise arithmetic and activations on it. Most operations ask the backend for a kernel
 * fetched by m_size and, when the fetch gives null, run the portable loop with the size passed
 * explicitly; elu and one_minus are plain loops. Outputs are not resized or checked, so the caller
 * provides vectors large enough. Only copy_to changes a size, and it keeps data, capacity and
 * scratch buffer consistent.
 */
#include "engine/inference/jit/jit_vector.h"

#include "engine/inference/jit/portable_paths.h"
#include "engine/inference/memory.h"
#include "engine/inference/random_engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace hnni {

namespace {

// Zero bytes give null rather than an allocation, so an empty vector owns no data and the memcpy
// and memset calls here are guarded by a size check. Failure throws, so callers never see null for
// a non-empty request.
float* allocate_floats(std::size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    auto* data = static_cast<float*>(aligned_alloc(64, bytes));
    if (data == nullptr)
        throw std::bad_alloc();
    return data;
}

// The padded byte count that lets kernels work on whole registers: 20 floats are 80 bytes and
// round up to 128, while 16 floats fill exactly 64. A size of zero or less gives 0.
int capacity_bytes(int size)
{
    return size > 0 ? static_cast<int>(round_up_64(static_cast<std::size_t>(size) * 4)) : 0;
}

} // namespace

backend_asmjit::vector_impl::vector_impl(backend_asmjit* owner, int size, bool zero)
    : vector(owner)
    , m_size(size)
    , m_capacity_bytes(capacity_bytes(size))
{
    m_data = allocate_floats(static_cast<std::size_t>(m_capacity_bytes));
    // Clears the padding along with the elements, unlike zero(), which stops at m_size. Without
    // the flag, both start out uninitialized and the caller must fill the elements.
    if (zero && m_data != nullptr)
        std::memset(m_data, 0, static_cast<std::size_t>(m_capacity_bytes));
}

void backend_asmjit::vector_impl::set_values(const unsigned char* values)
{
    // The input bytes are little-endian floats, so a little-endian host can copy them unchanged,
    // whatever their alignment.
    if constexpr (std::endian::native == std::endian::little) {
        if (m_size > 0)
            std::memcpy(m_data, values, 4 * static_cast<std::size_t>(m_size));
    } else {
        vector::set_values(values);
    }
}

backend_asmjit::vector_impl::~vector_impl()
{
    aligned_free(m_data);
    release_scratch();
}

void backend_asmjit::vector_impl::release_scratch() const
{
    aligned_free(m_scratch);
    // Nulled so that scratch() allocates again on its next call and the destructor cannot free the
    // old buffer twice.
    m_scratch = nullptr;
}

std::int16_t* backend_asmjit::vector_impl::scratch() const
{
    if (m_scratch == nullptr) {
        // Sized from the current capacity: 20 floats have 128 bytes of capacity and get 384 bytes
        // of scratch. The contents start uninitialized, and the pointer is good only until copy_to
        // grows this vector or the vector is destroyed.
        m_scratch = static_cast<std::int16_t*>(aligned_alloc(64, 2 * static_cast<std::size_t>(m_capacity_bytes) + 128));
        if (m_scratch == nullptr)
            throw std::bad_alloc();
    }
    return m_scratch;
}

std::unique_ptr<vector> backend_asmjit::vector_impl::clone() const
{
    // Built without clearing, since the elements are overwritten at once. The scratch buffer is
    // not copied; the clone makes its own when needed.
    auto copy = std::make_unique<vector_impl>(static_cast<backend_asmjit*>(m_backend), m_size, false);
    if (m_size > 0)
        std::memcpy(copy->m_data, m_data, static_cast<std::size_t>(m_size) * 4);
    return copy;
}

void backend_asmjit::vector_impl::zero()
{
    if (m_size > 0)
        std::memset(m_data, 0, static_cast<std::size_t>(m_size) * 4);
}

void backend_asmjit::vector_impl::fill_uniform(float lo, float hi)
{
    // The generator belongs to the backend, so fills of different vectors of one backend draw from
    // the same state.
    random::fill_uniform(m_backend->m_rng, m_size, lo, hi, [this](std::int64_t k, float v) { m_data[k] = v; });
}

void backend_asmjit::vector_impl::fill_normal(float mean, float stddev)
{
    random::fill_normal(m_backend->m_rng, m_size, mean, stddev, [this](std::int64_t k, float v) { m_data[k] = v; });
}

// Gives dst this vector's size as well as its values.
void backend_asmjit::vector_impl::copy_to(vector& dst) const
{
    auto& d = as_jit(dst);
    if (&d == this)
        return;
    // Shrinking lowers the recorded capacity too, so a later copy back to the former size
    // allocates again, though the block might have held it. The scratch buffer can stay, being at
    // least as large as the smaller capacity asks for.
    if (d.m_size > m_size) {
        d.m_size = m_size;
        d.m_capacity_bytes = m_capacity_bytes; // the larger storage is kept
    } else if (d.m_size < m_size) {
        // New storage: the scratch buffer was sized for the old one and goes with it.
        float* data = allocate_floats(static_cast<std::size_t>(m_capacity_bytes));
        // The old block is freed only after the new one was obtained, so a failed allocation
        // leaves dst as it was.
        aligned_free(d.m_data);
        d.release_scratch();
        d.m_data = data;
        d.m_size = m_size;
        d.m_capacity_bytes = m_capacity_bytes;
    }
    if (m_size > 0)
        std::memcpy(d.m_data, m_data, static_cast<std::size_t>(m_size) * 4);
}

// Kernels take no length because it was fixed when they were fetched; dst must therefore hold at
// least m_size elements.
void backend_asmjit::vector_impl::add_to(vector& dst) const
{
    if (auto kernel = impl().fetch_add_to(m_size))
        kernel(as_jit(dst).m_data, m_data);
    else
        jit::portable::add_to(as_jit(dst).m_data, m_data, m_size);
}

void backend_asmjit::vector_impl::add(vector& out, const vector& other) const
{
    if (auto kernel = impl().fetch_add(m_size))
        kernel(as_jit(out).m_data, m_data, as_jit(other).m_data);
    else
        jit::portable::add(as_jit(out).m_data, m_data, as_jit(other).m_data, m_size);
}

void backend_asmjit::vector_impl::mul_to(vector& dst) const
{
    if (auto kernel = impl().fetch_mul_to(m_size))
        kernel(as_jit(dst).m_data, m_data);
    else
        jit::portable::mul_to(as_jit(dst).m_data, m_data, m_size);
}

void backend_asmjit::vector_impl::mul(vector& out, const vector& other) const
{
    if (auto kernel = impl().fetch_mul(m_size))
        kernel(as_jit(out).m_data, m_data, as_jit(other).m_data);
    else
        jit::portable::mul(as_jit(out).m_data, m_data, as_jit(other).m_data, m_size);
}

void backend_asmjit::vector_impl::scale(vector& out, float a) const
{
    if (auto kernel = impl().fetch_scale(m_size))
        kernel(as_jit(out).m_data, m_data, a);
    else
        jit::portable::scale(as_jit(out).m_data, m_data, m_size, a);
}

void backend_asmjit::vector_impl::scale_add_to(vector& out, float a) const
{
    if (auto kernel = impl().fetch_scale_add_to(m_size))
        kernel(as_jit(out).m_data, m_data, a);
    else
        jit::portable::scale_add_to(as_jit(out).m_data, m_data, m_size, a);
}

// Fills the parts with consecutive ranges: sizes 3 and 5 receive elements 0 to 2 and 3 to 7. The
// part sizes must not add up to more than m_size, which is not checked.
void backend_asmjit::vector_impl::split(std::vector<vector*>& parts) const
{
    int start = 0;
    for (vector* part : parts) {
        auto& p = as_jit(*part);
        if (p.m_size > 0)
            std::memcpy(p.m_data, m_data + start, static_cast<std::size_t>(p.m_size) * 4);
        start += p.m_size;
    }
}

void backend_asmjit::vector_impl::relu(vector& out) const
{
    if (auto kernel = impl().fetch_relu(m_size))
        kernel(as_jit(out).m_data, m_data);
    else
        jit::portable::relu(as_jit(out).m_data, m_data, m_size);
}

void backend_asmjit::vector_impl::tanh(vector& out) const
{
    if (auto kernel = impl().fetch_tanh(m_size))
        kernel(as_jit(out).m_data, m_data);
    else
        jit::portable::tanh(as_jit(out).m_data, m_data, m_size);
}

void backend_asmjit::vector_impl::sigmoid(vector& out) const
{
    if (auto kernel = impl().fetch_sigmoid(m_size))
        kernel(as_jit(out).m_data, m_data);
    else
        jit::portable::sigmoid(as_jit(out).m_data, m_data, m_size);
}

void backend_asmjit::vector_impl::leaky_relu(vector& out, float slope) const
{
    if (auto kernel = impl().fetch_leaky_relu(m_size))
        kernel(as_jit(out).m_data, m_data, slope);
    else
        jit::portable::leaky_relu(as_jit(out).m_data, m_data, m_size, slope);
}

void backend_asmjit::vector_impl::elu(vector& out, float alpha) const
{
    float* o = as_jit(out).m_data;
    for (int i = 0; i < m_size; ++i) {
        const float x = m_data[i];
        // For x = -1 and alpha = 1 this is about -0.632 and becomes the result; for x = 2 it is
        // positive, is dropped, and x itself passes through. If exp overflows to infinity for a
        // large x, the comparison drops that as well.
        const float negative = (std::exp(x) - 1.0f) * alpha;
        // Both halves are 0 for NaN, as the processor's minimum and maximum give it.
        o[i] = (negative < 0.0f ? negative : 0.0f) + (x > 0.0f ? x : 0.0f);
    }
}

void backend_asmjit::vector_impl::softmax(vector& out) const
{
    if (auto kernel = impl().fetch_softmax(m_size))
        kernel(as_jit(out).m_data, m_data);
    else
        jit::portable::softmax(as_jit(out).m_data, m_data, m_size);
}

float backend_asmjit::vector_impl::softmax_pruned(vector& out, float ratio) const
{
    if (auto kernel = impl().fetch_softmax_pruned(m_size))
        return kernel(as_jit(out).m_data, m_data, ratio);
    return jit::portable::softmax_pruned(as_jit(out).m_data, m_data, m_size, ratio);
}

void backend_asmjit::vector_impl::one_minus(vector& out) const
{
    float* o = as_jit(out).m_data;
    for (int i = 0; i < m_size; ++i)
        o[i] = 1.0f - m_data[i];
}

} // namespace hnni
