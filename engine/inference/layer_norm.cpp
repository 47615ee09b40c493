#include "engine/inference/layer_norm.h"

#include "engine/inference/data_components.h"
#include "engine/inference/sequence_fitting.h"

#include <cmath>
#include <utility>

namespace hnni {

namespace {

template <typename Layer>
std::unique_ptr<component> clone_norm(const Layer& source, const parameter_pool* pool, hnni::backend* target)
{
    auto copy = std::make_unique<Layer>(target, source.m_eps, source.m_affine);
    for (const auto& child : source.m_children)
        copy->m_children.push_back(child ? child->clone(pool) : nullptr);
    copy->configure_children();
    return copy;
}

// Fits the output to the input and returns the frame size, or -1 for an empty input.
int fit_output(sequence& out, const sequence& in, hnni::backend* maker)
{
    out.final = in.final;
    if (in.frames.empty()) {
        out.frames.clear();
        return -1;
    }
    const int size = in.frames.front()->size();
    for (const auto& frame : in.frames)
        require_size(*frame, size, "layer normalisation");
    fit_frames(out, in.frames.size(), size, maker);
    return size;
}

bool same_shape(const vector& a, const vector& b)
{
    return a.size() == b.size();
}

bool same_shape(const matrix_dense& a, const matrix_dense& b)
{
    return a.rows() == b.rows() && a.cols() == b.cols();
}

matrix_dense* child_matrix_dense(const component* child)
{
    return dynamic_cast<matrix_dense*>(child_matrix(child));
}

// Takes gamma and beta from the children: none without the learned scale and shift, else two
// of one shape.
template <typename Layer, typename Learned>
bool take_learned(Layer& layer, Learned* (*take)(const component*))
{
    layer.m_gamma = nullptr;
    layer.m_beta = nullptr;
    if (!layer.m_affine)
        return layer.m_children.empty();
    if (layer.m_children.size() != 2)
        return false;
    Learned* gamma = take(layer.m_children[0].get());
    Learned* beta = take(layer.m_children[1].get());
    if (!gamma || !beta || !same_shape(*gamma, *beta))
        return false;
    layer.m_gamma = gamma;
    layer.m_beta = beta;
    return true;
}

// Adds the frame's values and their squares to the running sums.
void add_moments(const vector& x, int size, float& sum, float& squares)
{
    for (int i = 0; i < size; ++i) {
        const float v = x.get(i);
        sum += v;
        const float square = v * v;
        squares += square;
    }
}

// y = (x - mean) * r; with the learned values, scaled by gamma and shifted by beta, which
// `learned(i)` returns for element i.
template <typename Learned>
void normalise_frame(const vector& x, vector& y, int size, float mean, float r, bool affine, Learned learned)
{
    for (int i = 0; i < size; ++i) {
        const float centred = x.get(i) - mean;
        if (affine) {
            const auto [gamma, beta] = learned(i);
            const float g = gamma * r;
            const float p = centred * g;
            y.set(i, beta + p);
        } else {
            y.set(i, centred * r);
        }
    }
}

} // namespace

// 1-D

std::unique_ptr<component> layer_norm_1d::clone(const parameter_pool* pool) const
{
    return clone_norm(*this, pool, clone_backend(pool));
}

bool layer_norm_1d::configure_children()
{
    return take_learned(*this, child_vector);
}

void layer_norm_1d::forward(sequence* out, const sequence& in)
{
    const int size = fit_output(*out, in, m_backend);
    if (size < 0)
        return;
    if (m_affine && size > m_gamma->size())
        throw shape_error("layer normalisation: frames are longer than its learned vectors");
    const float inv = 1.0f / static_cast<float>(size);
    for (std::size_t t = 0; t < in.frames.size(); ++t) {
        const vector& x = *in.frames[t];
        vector& y = *out->frames[t];
        float sum = 0.0f;
        float squares = 0.0f;
        add_moments(x, size, sum, squares);
        const float mean = sum * inv;
        const float spread = squares * inv + m_eps;
        const float r = 1.0f / std::sqrt(spread - mean * mean);
        normalise_frame(x, y, size, mean, r, m_affine,
                        [&](int i) { return std::pair{m_gamma->get(i), m_beta->get(i)}; });
    }
}

// 2-D

std::unique_ptr<component> layer_norm_2d::clone(const parameter_pool* pool) const
{
    return clone_norm(*this, pool, clone_backend(pool));
}

bool layer_norm_2d::configure_children()
{
    return take_learned(*this, child_matrix_dense);
}

void layer_norm_2d::forward(sequence* out, const sequence& in)
{
    const int size = fit_output(*out, in, m_backend);
    if (size < 0)
        return;
    const std::size_t n = in.frames.size();
    if (m_affine && (n > static_cast<std::size_t>(m_gamma->rows()) || size > m_gamma->cols()))
        throw shape_error("layer normalisation: chunk exceeds the rows or columns of its learned matrices");
    float sum = 0.0f;
    float squares = 0.0f;
    for (const auto& frame : in.frames)
        add_moments(*frame, size, sum, squares);
    const float count = static_cast<float>(static_cast<int>(n) * size);
    const float mean = sum / count;
    const float spread = squares / count + m_eps;
    const float r = 1.0f / std::sqrt(spread - mean * mean);
    for (std::size_t t = 0; t < n; ++t) {
        const vector& x = *in.frames[t];
        vector& y = *out->frames[t];
        const int row = static_cast<int>(t);
        normalise_frame(x, y, size, mean, r, m_affine,
                        [&](int i) { return std::pair{m_gamma->get(row, i), m_beta->get(row, i)}; });
    }
}

} // namespace hnni
