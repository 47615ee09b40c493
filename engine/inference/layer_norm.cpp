/*
 * Normalises frames to zero mean and roughly unit variance, then optionally applies a learned gain
 * and offset. The two layers differ in what they average over: one takes each frame by itself, the
 * other the whole chunk passed to forward. Both first fit the output through a shared helper, then
 * gather a sum and a sum of squares, and in a second pass write the results. Neither keeps state
 * between calls, but when m_affine is set, forward needs the pointers that a successful
 * configure_children provides.
 */
#include "engine/inference/layer_norm.h"

#include "engine/inference/data_components.h"
#include "engine/inference/sequence_fitting.h"

#include <cmath>

namespace hnni {

namespace {

template <typename Layer>
std::unique_ptr<component> clone_norm(const Layer& source, const parameter_pool* pool, hnni::backend* target)
{
    // m_eps and m_affine go in through the constructor because configure_children reads m_affine
    // to decide which children it accepts.
    auto copy = std::make_unique<Layer>(target, source.m_eps, source.m_affine);
    for (const auto& child : source.m_children)
        copy->m_children.push_back(child ? child->clone(pool) : nullptr);
    copy->configure_children();
    return copy;
}

// Fits the output to the input and returns the frame size, or -1 for an empty input.
int fit_output(sequence& out, const sequence& in, hnni::backend* maker)
{
    // Set before the early return so that an empty final chunk still passes the end of the stream
    // on.
    out.final = in.final;
    if (in.frames.empty()) {
        out.frames.clear();
        return -1;
    }
    // The first frame sets the size that the others in the chunk must have; another chunk may use
    // a different one.
    const int size = in.frames.front()->size();
    for (const auto& frame : in.frames)
        require_size(*frame, size, "layer normalisation");
    fit_frames(out, in.frames.size(), size, maker);
    return size;
}

} // namespace

// 1-D

std::unique_ptr<component> layer_norm_1d::clone(const parameter_pool* pool) const
{
    return clone_norm(*this, pool, clone_backend(pool));
}

bool layer_norm_1d::configure_children()
{
    m_gamma = nullptr;
    m_beta = nullptr;
    // Without learned vectors a child would have no use, so the layer accepts none.
    if (!m_affine)
        return m_children.empty();
    if (m_children.size() != 2)
        return false;
    vector* gamma = child_vector(m_children[0].get());
    vector* beta = child_vector(m_children[1].get());
    if (!gamma || !beta || gamma->size() != beta->size())
        return false;
    m_gamma = gamma;
    m_beta = beta;
    return true;
}

void layer_norm_1d::forward(sequence* out, const sequence& in)
{
    const int size = fit_output(*out, in, m_backend);
    if (size < 0)
        return;
    // Shorter frames are allowed and use the leading elements of gamma and beta.
    if (m_affine && size > m_gamma->size())
        throw shape_error("layer normalisation: frames are longer than its learned vectors");
    const float inv = 1.0f / static_cast<float>(size);
    for (std::size_t t = 0; t < in.frames.size(); ++t) {
        const vector& x = *in.frames[t];
        vector& y = *out->frames[t];
        float sum = 0.0f;
        float squares = 0.0f;
        for (int i = 0; i < size; ++i) {
            const float v = x.get(i);
            sum += v;
            const float square = v * v;
            squares += square;
        }
        const float mean = sum * inv;
        // The variance is the mean square minus the squared mean. For a frame (1, 3) the mean is 2
        // and the mean square 5, which leaves 1 + m_eps under the root and outputs close to -1 and
        // 1. In a constant frame the two terms cancel up to rounding and m_eps is what remains.
        const float spread = squares * inv + m_eps;
        const float r = 1.0f / std::sqrt(spread - mean * mean);
        for (int i = 0; i < size; ++i) {
            // The statistics are complete and element i is read before it is written, so y may be
            // the same vector as x.
            const float centred = x.get(i) - mean;
            if (m_affine) {
                const float g = m_gamma->get(i) * r;
                const float p = centred * g;
                y.set(i, m_beta->get(i) + p);
            } else {
                y.set(i, centred * r);
            }
        }
    }
}

// 2-D

std::unique_ptr<component> layer_norm_2d::clone(const parameter_pool* pool) const
{
    return clone_norm(*this, pool, clone_backend(pool));
}

bool layer_norm_2d::configure_children()
{
    m_gamma = nullptr;
    m_beta = nullptr;
    if (!m_affine)
        return m_children.empty();
    if (m_children.size() != 2)
        return false;
    // The learned values are read by row and column, so both children have to be dense matrices.
    auto* gamma = dynamic_cast<matrix_dense*>(child_matrix(m_children[0].get()));
    auto* beta = dynamic_cast<matrix_dense*>(child_matrix(m_children[1].get()));
    if (!gamma || !beta || gamma->rows() != beta->rows() || gamma->cols() != beta->cols())
        return false;
    m_gamma = gamma;
    m_beta = beta;
    return true;
}

void layer_norm_2d::forward(sequence* out, const sequence& in)
{
    const int size = fit_output(*out, in, m_backend);
    if (size < 0)
        return;
    const std::size_t n = in.frames.size();
    // Rows are matched to the frame's position in the chunk and columns to its elements. A smaller
    // chunk uses the leading rows and columns.
    if (m_affine && (n > static_cast<std::size_t>(m_gamma->rows()) || size > m_gamma->cols()))
        throw shape_error("layer normalisation: chunk exceeds the rows or columns of its learned matrices");
    float sum = 0.0f;
    float squares = 0.0f;
    // The sums run over the whole chunk, so splitting the same frames into other chunks changes
    // the result. Frames (1, 1) and (3, 3) together have mean 2 and come out near -1 and 1; each
    // alone would give 0.
    for (const auto& frame : in.frames) {
        for (int i = 0; i < size; ++i) {
            const float v = frame->get(i);
            sum += v;
            const float square = v * v;
            squares += square;
        }
    }
    const float count = static_cast<float>(static_cast<int>(n) * size);
    const float mean = sum / count;
    const float spread = squares / count + m_eps;
    const float r = 1.0f / std::sqrt(spread - mean * mean);
    for (std::size_t t = 0; t < n; ++t) {
        const vector& x = *in.frames[t];
        vector& y = *out->frames[t];
        // The row restarts at 0 with each call, as no position is carried over from earlier
        // chunks.
        const int row = static_cast<int>(t);
        for (int i = 0; i < size; ++i) {
            const float centred = x.get(i) - mean;
            if (m_affine) {
                const float g = m_gamma->get(row, i) * r;
                const float p = centred * g;
                y.set(i, m_beta->get(row, i) + p);
            } else {
                y.set(i, centred * r);
            }
        }
    }
}

} // namespace hnni
