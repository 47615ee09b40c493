/*
 * Runs an activation over a sequence: the shared forward() fits the output to the input and calls
 * the subclass's apply() once per frame. Each clone() builds the same type on the backend chosen
 * for the copy and passes on a slope or alpha where the type has one.
 */
#include "engine/inference/activations.h"

#include "engine/inference/sequence_fitting.h"

namespace hnni {

void activation::forward(sequence* out, const sequence& in)
{
    // An empty chunk has no first frame to take the size from, yet its end flag must still be
    // passed on below.
    if (in.frames.empty()) {
        out->frames.clear();
    } else {
        const int size = in.frames.front()->size();
        fit_frames(*out, in.frames.size(), size, m_backend);
        for (std::size_t i = 0; i < in.frames.size(); ++i) {
            // The output was sized from the first frame, so each later frame must match it.
            require_size(*in.frames[i], size, "activation");
            apply(out->frames[i].get(), in.frames[i].get());
        }
    }
    out->final = in.final;
}

std::unique_ptr<component> actv_relu::clone(const parameter_pool* pool) const
{
    auto copy = std::make_unique<actv_relu>(clone_backend(pool));
    clone_children_into(*copy, pool);
    return copy;
}

std::unique_ptr<component> actv_tanh::clone(const parameter_pool* pool) const
{
    auto copy = std::make_unique<actv_tanh>(clone_backend(pool));
    clone_children_into(*copy, pool);
    return copy;
}

std::unique_ptr<component> actv_sigmoid::clone(const parameter_pool* pool) const
{
    auto copy = std::make_unique<actv_sigmoid>(clone_backend(pool));
    clone_children_into(*copy, pool);
    return copy;
}

std::unique_ptr<component> actv_leakyrelu::clone(const parameter_pool* pool) const
{
    return std::make_unique<actv_leakyrelu>(clone_backend(pool), m_slope);
}

std::unique_ptr<component> actv_elu::clone(const parameter_pool* pool) const
{
    return std::make_unique<actv_elu>(clone_backend(pool), m_alpha);
}

std::unique_ptr<component> actv_identity::clone(const parameter_pool* pool) const
{
    return std::make_unique<actv_identity>(clone_backend(pool));
}

void actv_identity::apply(vector* out, const vector* in)
{
    // Copying is skipped when both pointers name the same vector, as happens in place.
    if (out != in)
        in->copy_to(*out);
}

std::unique_ptr<component> actv_silu::clone(const parameter_pool* pool) const
{
    return std::make_unique<actv_silu>(clone_backend(pool));
}

void actv_silu::apply(vector* out, const vector* in)
{
    in->sigmoid(*out);
    // Reads x a second time: for x = 2 the sigmoid is 0.881 and the product 1.762. Had out been
    // the same vector as in, x would be gone and the result 0.776.
    in->mul_to(*out);
}

} // namespace hnni
