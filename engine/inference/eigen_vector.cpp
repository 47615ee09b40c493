/*
 * Implements the Eigen backend's vector operations: random fills, copies, elementwise arithmetic,
 * activations and softmax. Results go from this vector's m_values into an output vector, which
 * values_of downcasts to reach its Eigen storage. Operations that assign a whole expression give
 * the output this vector's size, while the accumulating ones keep the destination's length and
 * touch just the shared prefix. Fills draw from the generator held by the backend, so the order of
 * fills affects the values.
 */
#include "engine/inference/eigen_objects.h"
#include "engine/inference/random_engine.h"

#include <algorithm>
#include <cmath>

namespace hnni {

namespace {

using impl = backend_eigen::vector_impl;

// The downcast is unchecked, so v has to be a vector of this backend.
const Eigen::VectorXf& values_of(const vector& v)
{
    return static_cast<const impl&>(v).m_values;
}

Eigen::VectorXf& values_of(vector& v)
{
    return static_cast<impl&>(v).m_values;
}

// Eigen's fast single-precision tanh: a rational approximation over [-9, 9].
float rational_tanh(float x)
{
    // Without the clamp the ratio would run away from ±1 for large inputs, because the numerator
    // has the higher degree. Near zero p / q is close to c itself.
    const float c = std::clamp(x, -9.0f, 9.0f);
    const float z = c * c;
    float p = -2.76076847742355e-16f;
    p = p * z + 2.00018790482477e-13f;
    p = p * z + -8.60467152213735e-11f;
    p = p * z + 5.12229709037114e-08f;
    p = p * z + 1.48572235717979e-05f;
    p = p * z + 6.37261928875436e-04f;
    p = p * z + 4.89352455891786e-03f;
    p = c * p;
    float q = 1.19825839466702e-06f;
    q = q * z + 1.18534705686654e-04f;
    q = q * z + 2.26843463243900e-03f;
    q = q * z + 4.89352518554385e-03f;
    return p / q;
}

} // namespace

backend_eigen::vector_impl::vector_impl(backend_eigen* owner, Eigen::Index size, bool zero)
    : vector(owner)
    , m_values(std::max<Eigen::Index>(size, 0))
{
    if (zero)
        m_values.setZero();
}

std::unique_ptr<vector> backend_eigen::vector_impl::clone() const
{
    auto copy = std::make_unique<vector_impl>(static_cast<backend_eigen*>(m_backend), 0, false);
    // Assignment resizes the empty copy to this vector's length.
    copy->m_values = m_values;
    return copy;
}

void backend_eigen::vector_impl::fill_uniform(float lo, float hi)
{
    random::fill_uniform(m_backend->m_rng, m_values.size(), lo, hi,
                         [this](std::int64_t k, float v) { m_values[k] = v; });
}

void backend_eigen::vector_impl::fill_normal(float mean, float stddev)
{
    random::fill_normal(m_backend->m_rng, m_values.size(), mean, stddev,
                        [this](std::int64_t k, float v) { m_values[k] = v; });
}

void backend_eigen::vector_impl::copy_to(vector& dst) const
{
    values_of(dst) = m_values;
}

void backend_eigen::vector_impl::add_to(vector& dst) const
{
    auto& d = values_of(dst);
    // Lengths 5 and 3 give n = 3; any longer tail of dst keeps its values.
    const Eigen::Index n = std::min(d.size(), m_values.size());
    d.head(n) += m_values.head(n);
}

// out takes other's size; when out is this vector or other, that size is already its own.
void backend_eigen::vector_impl::add(vector& out, const vector& other) const
{
    const auto& b = values_of(other);
    const Eigen::Index n = std::min(b.size(), m_values.size());
    auto& o = values_of(out);
    o.resize(b.size());
    o.head(n) = m_values.head(n) + b.head(n);
}

void backend_eigen::vector_impl::mul_to(vector& dst) const
{
    auto& d = values_of(dst);
    const Eigen::Index n = std::min(d.size(), m_values.size());
    d.head(n).array() *= m_values.head(n).array();
}

void backend_eigen::vector_impl::mul(vector& out, const vector& other) const
{
    const auto& b = values_of(other);
    const Eigen::Index n = std::min(b.size(), m_values.size());
    auto& o = values_of(out);
    o.resize(b.size());
    o.head(n) = m_values.head(n).cwiseProduct(b.head(n));
}

void backend_eigen::vector_impl::scale(vector& out, float a) const
{
    values_of(out) = m_values * a;
}

void backend_eigen::vector_impl::scale_add_to(vector& out, float a) const
{
    auto& o = values_of(out);
    const Eigen::Index n = std::min(o.size(), m_values.size());
    o.head(n) += m_values.head(n) * a;
}

// The parts' current sizes decide the cuts: sizes 2 and 3 receive elements 0-1 and 2-4. Together
// they must not exceed this vector's size; elements left over are ignored.
void backend_eigen::vector_impl::split(std::vector<vector*>& parts) const
{
    Eigen::Index offset = 0;
    for (vector* part : parts) {
        auto& p = values_of(*part);
        p = m_values.segment(offset, p.size());
        offset += p.size();
    }
}

void backend_eigen::vector_impl::relu(vector& out) const
{
    values_of(out) = (m_values.array() > 0.0f).select(m_values, 0.0f);
}

void backend_eigen::vector_impl::tanh(vector& out) const
{
    values_of(out) = m_values.unaryExpr(&rational_tanh);
}

void backend_eigen::vector_impl::sigmoid(vector& out) const
{
    values_of(out) = (1.0f + (-m_values.array()).exp()).inverse().matrix();
}

void backend_eigen::vector_impl::leaky_relu(vector& out, float slope) const
{
    values_of(out) = (m_values.array() > 0.0f).select(m_values, m_values * slope);
}

void backend_eigen::vector_impl::elu(vector& out, float alpha) const
{
    // With alpha of at least 0, one of the two terms is zero: x = 2 gives 2 + 0, and x = -1 with
    // alpha 1 gives 0 - 0.632.
    values_of(out) = m_values.unaryExpr([alpha](float x) {
        const float negative = (std::exp(x) - 1.0f) * alpha;
        return std::max(x, 0.0f) + std::min(negative, 0.0f);
    });
}

void backend_eigen::vector_impl::softmax(vector& out) const
{
    // maxCoeff needs at least one element, so empty input is handled first.
    if (m_values.size() == 0) {
        values_of(out).resize(0);
        return;
    }
    // Subtracting the maximum makes the largest term exp(0) = 1, so finite inputs cannot overflow:
    // {1000, 1000} becomes {1, 1} and then {0.5, 0.5}.
    const float m = m_values.maxCoeff();
    Eigen::ArrayXf terms = (m_values.array() - m).exp();
    const float r = 1.0f / terms.sum();
    values_of(out) = (terms * r).matrix();
}

float backend_eigen::vector_impl::softmax_pruned(vector& out, float ratio) const
{
    softmax(out);
    auto& o = values_of(out);
    if (o.size() == 0)
        return 0.0f;
    // The cut is relative to the largest probability. With ratio 0.1, {0.7, 0.25, 0.05} has
    // threshold 0.07, so 0.05 becomes 0 and the method returns the kept mass 0.95. The survivors
    // are not rescaled.
    const float threshold = ratio * o.maxCoeff();
    o = (o.array() > threshold).select(o, 0.0f);
    return o.sum();
}

void backend_eigen::vector_impl::one_minus(vector& out) const
{
    values_of(out) = (1.0f - m_values.array()).matrix();
}

std::unique_ptr<vector> backend_eigen::new_vector(int size, bool zero, bool)
{
    return std::make_unique<vector_impl>(this, size, zero);
}

} // namespace hnni
