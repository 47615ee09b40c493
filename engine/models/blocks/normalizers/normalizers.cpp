/*
 * Maps feature values to a normalized scale and back, either by minimum and maximum or by mean and
 * standard deviation. configure_children binds the statistics as pointers into the children, and
 * the per-element functions read them with defaults for absent ones. The vector forms check sizes
 * once and then loop, the single-value forms check the index, and the sequence forms in the base
 * class call the virtual vector forms frame by frame. Normalizing puts a floor under the divisor,
 * while the inverse uses the statistics as they are.
 */
#include "engine/models/blocks/normalizers/normalizers.h"

#include "engine/inference/data_components.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/registry/component_support.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace qlslab {

namespace {

// Smallest divisor used when normalizing, so that a feature with constant data does not divide by
// zero.
constexpr float range_floor = 1e-5f;

// A statistics child: a vector, or a placeholder (null view). False for anything else.
bool statistics_child(const hnni::component& parent, std::size_t i, hnni::vector*& view)
{
    // Cleared first so that configuring again with a placeholder does not keep the previous
    // vector.
    view = nullptr;
    if (child_as<hnni::none_type>(parent, i) != nullptr)
        return true;
    view = hnni::child_vector(i < parent.m_children.size() ? parent.m_children[i].get() : nullptr);
    return view != nullptr;
}

float value_or(const hnni::vector* v, int i, float absent)
{
    return v ? v->get(i) : absent;
}

int size_of_either(const hnni::vector* a, const hnni::vector* b)
{
    // Either size will do when both are present, because configure_children rejects vectors of
    // different sizes.
    if (a)
        return a->size();
    return b ? b->size() : -1;
}

} // namespace

// Shared sequence forms

template <typename Apply>
void normalizer_base::map_sequence(hnni::sequence* out, const hnni::sequence& in, Apply apply) const
{
    if (in.frames.empty()) {
        out->frames.clear();
        // An empty final chunk still ends the stream.
        out->final = in.final;
        return;
    }
    // A separate output takes the first frame's length for all frames. A later input frame that is
    // shorter makes check_sizes throw; the extra values of a longer one are ignored.
    const int n = in.frames.front()->size();
    hnni::backend* maker = in.frames.front()->backend();
    // In place, the frames already exist and are left as they are. Overwriting them works because
    // element i of the result depends on element i of the input alone.
    if (out != &in)
        hnni::resize_vector_list(out->frames, maker, static_cast<int>(in.frames.size()), n);
    for (std::size_t i = 0; i < in.frames.size(); ++i)
        apply(out->frames[i].get(), in.frames[i].get());
    out->final = in.final;
}

void normalizer_base::normalize_sequence(hnni::sequence* out, const hnni::sequence& in, bool clamp) const
{
    map_sequence(out, in, [&](hnni::vector* o, const hnni::vector* i) { normalize(o, i, clamp); });
}

void normalizer_base::denormalize_sequence(hnni::sequence* out, const hnni::sequence& in) const
{
    map_sequence(out, in, [&](hnni::vector* o, const hnni::vector* i) { denormalize(o, i); });
}

void normalizer_base::check_index(int index) const
{
    const int count = feature_count();
    // A count of -1 switches off the upper bound, but negative indices are still refused.
    if (index < 0 || (count >= 0 && index >= count))
        throw std::out_of_range("normalizer has no feature " + std::to_string(index));
}

void normalizer_base::check_sizes(const hnni::vector& out, const hnni::vector& in) const
{
    const int count = feature_count();
    // The output length decides how many features are processed. With statistics for 4 features,
    // an output of 3 from an input of 5 passes, while an output of 5 throws.
    if ((count >= 0 && out.size() > count) || in.size() < out.size())
        throw hnni::shape_error("normalizer: frame of " + std::to_string(out.size()) + " features from "
                                + std::to_string(in.size()) + " values, statistics of " + std::to_string(count));
}

// Min/max

std::unique_ptr<hnni::component> maxmin_normalizer::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<maxmin_normalizer>(clone_backend(pool)), pool);
}

bool maxmin_normalizer::configure_children()
{
    // The count is tested first, so child 2 is known to exist when the range is read below.
    if (m_children.size() != 3 || !statistics_child(*this, 0, m_minimum) || !statistics_child(*this, 1, m_maximum))
        return false;
    m_range = hnni::child_vector(m_children[2].get());
    if (m_range == nullptr || m_range->size() != 2)
        return false;
    if (m_minimum && m_maximum && m_minimum->size() != m_maximum->size())
        return false;
    // The pair is cached here, so a later change to the m_range vector takes effect only after
    // configuring again.
    m_low = m_range->get(0);
    m_high = m_range->get(1);
    return true;
}

int maxmin_normalizer::feature_count() const
{
    return size_of_either(m_minimum, m_maximum);
}

float maxmin_normalizer::min_value(int i) const
{
    return value_or(m_minimum, i, 0.0f);
}

float maxmin_normalizer::max_value(int i) const
{
    return value_or(m_maximum, i, 1.0f);
}

float maxmin_normalizer::scale(int i) const
{
    check_index(i);
    // With minimum 10, maximum 20 and the target -1 to 1 this is 2 / 10 = 0.2, and offset gives -1
    // - 0.2 × 10 = -3, so 15 maps to 0.
    return (m_high - m_low) / (max_value(i) - min_value(i));
}

float maxmin_normalizer::offset(int i) const
{
    return m_low - scale(i) * min_value(i);
}

float maxmin_normalizer::normalize_one(int i, float x, bool clamp) const
{
    const float minimum = min_value(i);
    // The floor also applies where the maximum is below the minimum. When both are equal, x at the
    // minimum maps to m_low.
    const float r = std::max(max_value(i) - minimum, range_floor);
    float y = (x - minimum) / r;
    // For 10 to 20 onto -1 to 1, x = 25 gives 1.5 and then 1.5 × 2 - 1 = 2, which clamping cuts to
    // 1.
    y = y * (m_high - m_low) + m_low;
    if (clamp) {
        y = std::min(y, m_high);
        y = std::max(y, m_low);
    }
    return y;
}

float maxmin_normalizer::denormalize_one(int i, float y) const
{
    const float minimum = min_value(i);
    // Inverts the unclamped map: y = 0 in the same example gives 1 × 10 / 2 + 10 = 15. Without the
    // floor, a feature of zero range returns its minimum for any finite y.
    return (y - m_low) * (max_value(i) - minimum) / (m_high - m_low) + minimum;
}

void maxmin_normalizer::normalize(hnni::vector* out, const hnni::vector* in, bool clamp) const
{
    check_sizes(*out, *in);
    // The size check above covers every i, so the loop can skip check_index.
    for (int i = 0; i < out->size(); ++i)
        out->set(i, normalize_one(i, in->get(i), clamp));
}

void maxmin_normalizer::denormalize(hnni::vector* out, const hnni::vector* in) const
{
    check_sizes(*out, *in);
    for (int i = 0; i < out->size(); ++i)
        out->set(i, denormalize_one(i, in->get(i)));
}

float maxmin_normalizer::normalize_value(int index, float x, bool clamp) const
{
    check_index(index);
    return normalize_one(index, x, clamp);
}

float maxmin_normalizer::denormalize_value(int index, float y) const
{
    check_index(index);
    return denormalize_one(index, y);
}

// Mean/standard deviation

std::unique_ptr<hnni::component> meanstd_normalizer::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<meanstd_normalizer>(clone_backend(pool)), pool);
}

bool meanstd_normalizer::configure_children()
{
    if (m_children.size() != 2 || !statistics_child(*this, 0, m_mean) || !statistics_child(*this, 1, m_std))
        return false;
    // Sizes are compared only when both vectors are present; a lone mean or deviation is accepted
    // and the other takes its default.
    return !(m_mean && m_std && m_mean->size() != m_std->size());
}

int meanstd_normalizer::feature_count() const
{
    return size_of_either(m_mean, m_std);
}

float meanstd_normalizer::normalize_one(int i, float x) const
{
    // Mean 4 and deviation 2 turn 7 into 1.5. A deviation of 0 is replaced by the floor, so even
    // small differences from the mean become large.
    return (x - value_or(m_mean, i, 0.0f)) / std::max(value_or(m_std, i, 1.0f), range_floor);
}

float meanstd_normalizer::denormalize_one(int i, float y) const
{
    // The deviation is used without the floor, so a feature with deviation 0 returns to its mean.
    return y * value_or(m_std, i, 1.0f) + value_or(m_mean, i, 0.0f);
}

// The clamp flag is ignored, since standardised values have no target range to be cut to.
void meanstd_normalizer::normalize(hnni::vector* out, const hnni::vector* in, bool) const
{
    check_sizes(*out, *in);
    for (int i = 0; i < out->size(); ++i)
        out->set(i, normalize_one(i, in->get(i)));
}

void meanstd_normalizer::denormalize(hnni::vector* out, const hnni::vector* in) const
{
    check_sizes(*out, *in);
    for (int i = 0; i < out->size(); ++i)
        out->set(i, denormalize_one(i, in->get(i)));
}

float meanstd_normalizer::normalize_value(int index, float x, bool) const
{
    check_index(index);
    return normalize_one(index, x);
}

float meanstd_normalizer::denormalize_value(int index, float y) const
{
    check_index(index);
    return denormalize_one(index, y);
}

} // namespace qlslab
