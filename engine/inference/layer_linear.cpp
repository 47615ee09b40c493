/*
 * Maps each input frame to one output frame without carrying anything over between frames: a
 * matrix product with optional bias, an element-wise scale and offset, or a table lookup. In each
 * layer configure_children validates the children and sets the raw pointers that the other methods
 * dereference, so it must succeed before they are used. forward fits the output sequence, checks
 * or reads each frame and passes the final flag on. The linear and scaling layers do their
 * arithmetic in apply, which can also be called for single vectors.
 */
#include "engine/inference/layer_linear.h"

#include "engine/inference/data_components.h"
#include "engine/inference/parameter_pool.h"
#include "engine/inference/sequence_fitting.h"

#include <cmath>

namespace hnni {

namespace {

float deviation_for(int inputs)
{
    return static_cast<float>(1.0 / std::sqrt(static_cast<double>(inputs)));
}

template <typename Layer>
std::unique_ptr<component> clone_layer(const Layer& source, const parameter_pool* pool)
{
    // Without a pool the copy stays on the backend of the source.
    auto copy = std::make_unique<Layer>(pool ? pool->backend() : source.m_backend);
    // An empty child slot is copied as an empty slot, so the positions that configure_children
    // relies on do not shift.
    for (const auto& child : source.m_children)
        copy->m_children.push_back(child ? child->clone(pool) : nullptr);
    copy->configure_children();
    return copy;
}

} // namespace

// Linear

layer_linear::layer_linear(parameter_pool& pool, int inputs, int outputs, bool bias)
    : module(pool.backend())
{
    const float deviation = deviation_for(inputs);
    // The matrix is outputs × inputs, so its columns match the input frame and its rows the output
    // frame. The weight must be pushed before the bias, as configure_children tells them apart by
    // position.
    matrix_dense* weight = pool.new_matrix_dense(outputs, inputs, false);
    weight->fill_normal(0.0f, deviation);
    m_children.push_back(std::make_unique<comp_matrix>(weight));
    if (bias) {
        vector* b = pool.new_vector(outputs, false);
        b->fill_normal(0.0f, deviation);
        m_children.push_back(std::make_unique<comp_vector>(b));
    }
    configure_children();
}

std::unique_ptr<component> layer_linear::clone(const parameter_pool* pool) const
{
    return clone_layer(*this, pool);
}

bool layer_linear::configure_children()
{
    m_weight = nullptr;
    m_bias = nullptr;
    if (m_children.empty() || m_children.size() > 2)
        return false;
    // Results stay in locals until the last check, so after a failure both members are null rather
    // than half set.
    matrix* weight = child_matrix(m_children[0].get());
    if (weight == nullptr)
        return false;
    vector* bias = nullptr;
    if (m_children.size() == 2) {
        bias = child_vector(m_children[1].get());
        if (bias == nullptr || bias->size() != weight->rows())
            return false;
    }
    matrix* auxiliary = weight->auxiliary();
    if (auxiliary && (auxiliary->rows() != weight->rows() || auxiliary->cols() != weight->cols()))
        return false;
    m_weight = weight;
    m_bias = bias;
    return true;
}

void layer_linear::apply(vector* out, const vector* in, bool accumulate) const
{
    // Only this product depends on accumulate. The auxiliary product and the bias are added either
    // way, so they must come after mul has overwritten out.
    if (accumulate)
        m_weight->mul_add(*out, *in);
    else
        m_weight->mul(*out, *in);
    if (matrix* auxiliary = m_weight->auxiliary())
        auxiliary->mul_add(*out, *in);
    if (m_bias)
        m_bias->add_to(*out);
}

void layer_linear::forward(sequence* out, const sequence& in)
{
    fit_frames(*out, in.frames.size(), output_size(), m_backend);
    for (std::size_t i = 0; i < in.frames.size(); ++i) {
        require_size(*in.frames[i], input_size(), "linear layer");
        apply(out->frames[i].get(), in.frames[i].get(), false);
    }
    out->final = in.final;
}

// Scaling

std::unique_ptr<component> layer_scaling::clone(const parameter_pool* pool) const
{
    return clone_layer(*this, pool);
}

bool layer_scaling::configure_children()
{
    m_scale = nullptr;
    m_bias = nullptr;
    if (m_children.size() != 2)
        return false;
    vector* scale = child_vector(m_children[0].get());
    vector* bias = child_vector(m_children[1].get());
    // Both vectors work element by element on a frame, so they must share one size, which is also
    // the frame size forward demands.
    if (scale == nullptr || bias == nullptr || scale->size() != bias->size())
        return false;
    m_scale = scale;
    m_bias = bias;
    return true;
}

void layer_scaling::apply(vector* out, const vector* in) const
{
    m_scale->mul(*out, *in);
    m_bias->add_to(*out);
}

void layer_scaling::forward(sequence* out, const sequence& in)
{
    const int size = m_scale->size();
    fit_frames(*out, in.frames.size(), size, m_backend);
    for (std::size_t i = 0; i < in.frames.size(); ++i) {
        require_size(*in.frames[i], size, "scaling layer");
        apply(out->frames[i].get(), in.frames[i].get());
    }
    out->final = in.final;
}

// Embedding

int embedding_index(float x, int count)
{
    const float rounded = std::round(x);
    // Written as a negated comparison so that NaN, for which each comparison is false, ends up
    // here together with zero and negative values.
    if (!(rounded > 0.0f))
        return 0;
    // The limit is tested while the value is still a float, since converting a float beyond the
    // range of int is undefined. With count 10, 2.5 gives 3 and 12 gives 9. The count must be at
    // least 1, or the result would be negative.
    if (rounded >= static_cast<float>(count - 1))
        return count - 1;
    return static_cast<int>(rounded);
}

std::unique_ptr<component> layer_embedding::clone(const parameter_pool* pool) const
{
    return clone_layer(*this, pool);
}

void layer_embedding::reset()
{
    component::reset();
    // Holds one embedding. Its size comes from the table, so m_table must be set before this runs.
    m_scratch = m_backend->new_vector(dim(), false, false);
}

bool layer_embedding::configure_children()
{
    m_table = nullptr;
    if (m_children.size() != 1)
        return false;
    auto* table = dynamic_cast<matrix_dense*>(child_matrix(m_children[0].get()));
    // An empty table has no column an index could select.
    if (table == nullptr || table->cols() < 1)
        return false;
    m_table = table;
    reset();
    return true;
}

int layer_embedding::count() const
{
    // Each embedding is a column, so the columns count the entries and the rows give the length of
    // an embedding.
    return m_table->cols();
}

int layer_embedding::dim() const
{
    return m_table->rows();
}

void layer_embedding::lookup(vector* out, int index) const
{
    m_table->column(*out, index);
}

void layer_embedding::forward(sequence* out, const sequence& in)
{
    // Only the surplus frames are dropped here. Sizes are fitted frame by frame below because
    // input frames may hold different numbers of indices.
    truncate_frames(*out, in.frames.size());
    const int width = dim();
    for (std::size_t i = 0; i < in.frames.size(); ++i) {
        const vector& indices = *in.frames[i];
        const int k = indices.size();
        fit_frame(*out, i, k * width, m_backend);
        vector& frame = *out->frames[i];
        // A single embedding fills the whole output frame, so it is written there directly,
        // without the scratch vector.
        if (k == 1) {
            lookup(&frame, embedding_index(indices.get(0), count()));
            continue;
        }
        for (int e = 0; e < k; ++e) {
            // lookup writes a whole vector and cannot start at an offset, so the column passes
            // through m_scratch. With width 4 and three indices the frame has 12 elements, and
            // index 2 fills elements 8 to 11.
            lookup(m_scratch.get(), embedding_index(indices.get(e), count()));
            for (int j = 0; j < width; ++j)
                frame.set(e * width + j, m_scratch->get(j));
        }
    }
    out->final = in.final;
}

} // namespace hnni
