/*
 * Draws continuous output values from distributions whose parameters linear layers compute out of
 * the input. In both layers create reads the payload, configure_children binds and checks the
 * child layers and allocates the parameter vectors, and sample runs the layers and then draws
 * dimension by dimension. Sampling dereferences what configure_children sets up, so that must have
 * succeeded first. Normal and uniform draws come from one generator per layer, which makes the
 * order of draws part of the result for a given seed. A temperature applies to a dimension only
 * where the list is long enough to cover it.
 */
#include "engine/models/blocks/distributions/continuous_layers.h"

#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

#include <algorithm>
#include <cmath>

namespace qlslab {

namespace {

// Mixtures beyond this many parameters per draw are not real models.
constexpr std::int64_t max_mixture_values = 1 << 24;

} // namespace

float normal_draw::next(lehmer_generator& generator)
{
    // The pair's second variate is handed out without touching the generator, so two calls consume
    // uniforms once.
    if (has_saved) {
        has_saved = false;
        return saved * 1.0f + 0.0f;
    }
    float x = 0.0f;
    float y = 0.0f;
    float r2 = 0.0f;
    // Rejection keeps points inside the unit circle. A radius above 1 would give a negative number
    // under the root, and a zero radius would divide by zero. The loop may take any even number of
    // uniforms from the generator.
    do {
        const float u1 = generator.canonical();
        const float u2 = generator.canonical();
        x = 2.0f * u1 - 1.0f;
        y = 2.0f * u2 - 1.0f;
        r2 = y * y + x * x;
    } while (r2 > 1.0f || r2 == 0.0f);
    // One factor turns both coordinates into normal variates. With u1 = 0.75 and u2 = 0.5, x is
    // 0.5, y is 0 and r2 is 0.25, so m is about 3.33: the call returns 0 and saves about 1.67.
    const float m = std::sqrt(std::log(r2) * -2.0f / r2);
    saved = x * m;
    has_saved = true;
    return y * m * 1.0f + 0.0f;
}

// Gaussian

std::unique_ptr<hnni::component> gaussian_output_layer::create(hnni::backend* owner, const unsigned char* data,
                                                               int size, int version)
{
    // Versions other than 1 ignore the payload and keep a floor of 0.
    float floor = 0.0f;
    if (version == 1) {
        payload_reader in(data, size);
        if (size != 4 || !in.f32(floor))
            return nullptr;
    }
    return std::make_unique<gaussian_output_layer>(owner, floor);
}

std::unique_ptr<hnni::component> gaussian_output_layer::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<gaussian_output_layer>(clone_backend(pool), m_floor), pool);
}

bool gaussian_output_layer::configure_children()
{
    m_linear = child_as<hnni::layer_linear>(*this, 0);
    // The null test must stay ahead of output_size(). An odd output count is refused because it
    // can't be halved into means and log deviations.
    if (m_children.size() != 1 || m_linear == nullptr || m_linear->output_size() % 2 != 0)
        return false;
    const int d = dimension();
    m_means = m_backend->new_vector(d, true, false);
    m_log_std = m_backend->new_vector(d, true, false);
    m_parameters = m_backend->new_vector(2 * d, true, false);
    // These are raw pointers into the vectors just allocated, so the list has to be rebuilt
    // whenever they are replaced. Its order matches the layer's output: means first, then log
    // deviations.
    m_split = {m_means.get(), m_log_std.get()};
    return true;
}

int gaussian_output_layer::dimension() const
{
    // Reads the linear layer, so it can be called only after configure_children has bound it.
    return m_linear->output_size() / 2;
}

int gaussian_output_layer::input_size() const
{
    return m_linear->input_size();
}

void gaussian_output_layer::seed(unsigned int s)
{
    // A variate left from the old sequence would otherwise be the first draw after seeding, and
    // equal seeds would give different results.
    m_normal.has_saved = false;
    m_generator.seed(s);
}

// Each value is mean + z * s, with z clipped to its limit before scaling. For mean 2, log
// deviation 0, floor 0.1, temperature 0.5 and limit 3, a draw of z = 4 becomes 3, s is (1 + 0.1) *
// 0.5 = 0.55, and the output is 3.65.
void gaussian_output_layer::sample(hnni::vector* output, const hnni::vector* input)
{
    hnni::require_size(*input, m_linear->input_size(), "Gaussian output input");
    m_linear->apply(m_parameters.get(), input, false);
    m_parameters->split(m_split);
    // Output elements past the layer's dimension keep their old contents.
    const int count = std::min(output->size(), dimension());
    for (int i = 0; i < count; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const float mean = m_means->get(i);
        // Dimensions without a limit of their own are clipped at three deviations.
        const float limit = k < m_clip_limits.size() ? m_clip_limits[k] : 3.0f;
        const bool tempered = k < m_temperatures.size();
        // A temperature of zero or less yields the mean and skips the normal draw, so it also
        // shifts which variates the later dimensions receive.
        if (tempered && m_temperatures[k] <= 0.0f) {
            output->set(i, mean);
            continue;
        }
        // The floor is added before tempering, so a temperature below 1 can bring the deviation
        // under the floor.
        float s = std::exp(m_log_std->get(i)) + m_floor;
        if (tempered)
            s = s * m_temperatures[k];
        float z = m_normal.next(m_generator);
        z = std::min(std::max(-limit, z), limit);
        output->set(i, mean + z * s);
    }
}

// Diagonal mixture

diagonal_gmm_output_layer::diagonal_gmm_output_layer(hnni::backend* owner, std::int32_t reserved,
                                                     std::int32_t dimensions, std::int32_t components,
                                                     bool per_dimension)
    : hnni::component(owner)
    , m_reserved(reserved)
    , m_dimensions(dimensions)
    , m_components(components)
    , m_per_dimension(per_dimension)
{
}

std::unique_ptr<hnni::component> diagonal_gmm_output_layer::create(hnni::backend* owner, const unsigned char* data,
                                                                   int size)
{
    std::int32_t reserved = 0;
    std::int32_t dimensions = 0;
    std::int32_t components = 0;
    bool per_dimension = false;
    payload_reader in(data, size);
    // Only the layout is checked here; the ranges of the dimension and component counts are tested
    // in configure_children.
    if (size != 16 || !in.i32(reserved) || !in.i32(dimensions) || !in.i32(components) || !in.flag(per_dimension))
        return nullptr;
    return std::make_unique<diagonal_gmm_output_layer>(owner, reserved, dimensions, components, per_dimension);
}

std::unique_ptr<hnni::component> diagonal_gmm_output_layer::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<diagonal_gmm_output_layer>(clone_backend(pool), m_reserved, m_dimensions,
                                                             m_components, m_per_dimension);
    return clone_children(*this, std::move(copy), pool);
}

bool diagonal_gmm_output_layer::configure_children()
{
    m_weight_linear = child_as<hnni::layer_linear>(*this, 0);
    m_mean_linear = child_as<hnni::layer_linear>(*this, 1);
    m_log_std_linear = child_as<hnni::layer_linear>(*this, 2);
    if (m_children.size() != 3 || !m_weight_linear || !m_mean_linear || !m_log_std_linear)
        return false;
    // The payload's D and K index every parameter vector: they must agree with the layers.
    if (m_dimensions <= 0 || m_components <= 0
        || static_cast<std::int64_t>(m_dimensions) * m_components > max_mixture_values)
        return false;
    // The 64-bit product above has already bounded this one, so it fits an int. In 32 bits, 65536
    // * 65536 would wrap to 0 and pass the limit.
    const int values = m_dimensions * m_components;
    // Per-dimension mixtures need a score for each dimension and component pair, while a shared
    // mixture has one score per component. With 2 dimensions and 3 components that is 6 against 3.
    const int weight_count = m_per_dimension ? values : m_components;
    const int inputs = m_weight_linear->input_size();
    if (m_weight_linear->output_size() != weight_count || m_mean_linear->output_size() != values
        || m_log_std_linear->output_size() != values || m_mean_linear->input_size() != inputs
        || m_log_std_linear->input_size() != inputs)
        return false;
    m_means = m_backend->new_vector(values, true, false);
    m_log_std = m_backend->new_vector(values, true, false);
    m_weights = m_backend->new_vector(weight_count, true, false);
    // Clearing first keeps a repeated configuration from appending to the old vectors, which
    // sample indexes by dimension.
    m_dimension_weights.clear();
    if (m_per_dimension)
        for (int d = 0; d < m_dimensions; ++d)
            m_dimension_weights.push_back(m_backend->new_vector(m_components, true, false));
    return true;
}

void diagonal_gmm_output_layer::seed(unsigned int s)
{
    // Drops the pending variate so that the new seed alone decides the next draws.
    m_normal.has_saved = false;
    m_generator.seed(s);
}

float diagonal_gmm_output_layer::draw_value(int d, int k)
{
    // Parameters are laid out dimension by dimension, with the components adjacent: with 3
    // components, dimension 1 and component 2 sit at 5.
    const int at = d * m_components + k;
    const float z = m_normal.next(m_generator);
    const float deviation = std::exp(m_log_std->get(at));
    // Temperature scales the variate, not the mean. At 0 the result is the mean, yet the normal
    // draw is still consumed.
    if (static_cast<std::size_t>(d) < m_temperatures.size())
        return (z * m_temperatures[static_cast<std::size_t>(d)]) * deviation + m_means->get(at);
    return deviation * z + m_means->get(at);
}

void diagonal_gmm_output_layer::sample(hnni::vector* output, const hnni::vector* input)
{
    hnni::require_size(*input, m_weight_linear->input_size(), "mixture output input");
    // Called only for an output that is too short, so a longer one is accepted and its elements
    // past the dimension count stay untouched.
    if (output->size() < m_dimensions)
        hnni::require_size(*output, m_dimensions, "mixture output");
    m_weight_linear->apply(m_weights.get(), input, false);
    m_mean_linear->apply(m_means.get(), input, false);
    m_log_std_linear->apply(m_log_std.get(), input, false);
    if (m_per_dimension) {
        for (int d = 0; d < m_dimensions; ++d) {
            float f = 1.0f;
            if (static_cast<std::size_t>(d) < m_temperatures.size()) {
                const float t = m_temperatures[static_cast<std::size_t>(d)];
                // Dividing scores by a small temperature sharpens the softmax: 0.5 gives a factor
                // of 2. At 0.01 or below the factor is held at 100, which also avoids dividing by
                // zero.
                f = t > 0.01f ? 1.0f / t : 100.0f;
            }
            hnni::vector& w = *m_dimension_weights[static_cast<std::size_t>(d)];
            for (int k = 0; k < m_components; ++k)
                w.set(k, m_weights->get(d * m_components + k) * f);
            w.softmax(w);
        }
        // Each dimension picks its own component. The uniform draw comes before the normal draw,
        // and swapping them would change the output for a given seed.
        for (int d = 0; d < m_dimensions; ++d) {
            const int k = choose_class(*m_dimension_weights[static_cast<std::size_t>(d)], uniform());
            output->set(d, draw_value(d, k));
        }
        return;
    }
    const std::size_t tempered = std::min(static_cast<std::size_t>(m_dimensions), m_temperatures.size());
    float sum = 0.0f;
    for (std::size_t d = 0; d < tempered; ++d)
        sum += m_temperatures[d];
    const float a = std::max(sum / static_cast<float>(m_dimensions), 0.01f);
    m_weights->scale(*m_weights, 1.0f / a);
    m_weights->softmax(*m_weights);
    // One component is chosen for the whole vector, so all dimensions of a draw come from the same
    // mixture component.
    const int k = choose_class(*m_weights, uniform());
    for (int d = 0; d < m_dimensions; ++d)
        output->set(d, draw_value(d, k));
}

} // namespace qlslab
