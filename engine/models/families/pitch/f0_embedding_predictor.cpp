/*
 * Samples one embedding vector per note row with annealed Langevin steps. configure_children
 * resolves the five children, checks the sizes and then calls reset, which allocates the buffers
 * that sample works in, so it has to succeed before forward is used. For a row, sample encodes the
 * row and the previous embedding, still held in m_state, into a context, then restarts m_state
 * from noise and walks it through the noise levels under the score network. forward copies the
 * result out and leaves it in m_state for the next row.
 */
#include "engine/models/families/pitch/f0_embedding_predictor.h"

#include "engine/inference/data_components.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/inference/sequential.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/models/families/pitch/notef0_format.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qlslab {

namespace {

// Bounds both sizes, so e + c + 1 in reset is at most 2^21 + 1 and cannot overflow an int.
constexpr std::int32_t max_size = 1 << 20;
constexpr float clip = 3.0f;
// The float just below 0.2.
const float step_scale = std::nextafter(0.2f, 0.0f);

} // namespace

std::unique_ptr<hnni::component> f0_embedding_predictor_ncsn::create(hnni::backend* owner, const unsigned char* data,
                                                                     int size)
{
    std::int32_t embedding_size = 0;
    std::int32_t context_size = 0;
    payload_reader in(data, size);
    // The payload is exactly two 32-bit integers; their ranges are checked later, in
    // configure_children.
    if (size != 8 || !in.i32(embedding_size) || !in.i32(context_size))
        return nullptr;
    return std::make_unique<f0_embedding_predictor_ncsn>(owner, embedding_size, context_size);
}

std::unique_ptr<hnni::component> f0_embedding_predictor_ncsn::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<f0_embedding_predictor_ncsn>(clone_backend(pool), m_embedding_size, m_context_size);
    // These two are plain fields rather than constructor arguments; without the copy the clone
    // would fall back to temperature 1 and 100 steps.
    copy->m_temperature = m_temperature;
    copy->m_steps_per_level = m_steps_per_level;
    return clone_children(*this, std::move(copy), pool);
}

bool f0_embedding_predictor_ncsn::configure_children()
{
    m_format = child_as<notef0_format>(*this, 0);
    m_noise_levels = m_children.size() > 1 ? hnni::child_vector(m_children[1].get()) : nullptr;
    m_context_encoder = child_as<hnni::sequential>(*this, 2);
    m_score_network = child_as<hnni::sequential>(*this, 3);
    m_level_embedding = child_as<hnni::layer_embedding>(*this, 4);
    if (m_children.size() != 5 || !m_format || !m_noise_levels || !m_context_encoder || !m_score_network
        || !m_level_embedding)
        return false;
    // sample looks up one value per level into a one-element vector and reads m_noise_levels at
    // the same index, hence dim 1 and a ladder at least as long as the table.
    if (m_embedding_size < 0 || m_embedding_size > max_size || m_context_size < 0 || m_context_size > max_size
        || m_level_embedding->dim() != 1 || m_noise_levels->size() < m_level_embedding->count())
        return false;
    reset();
    return true;
}

void f0_embedding_predictor_ncsn::reset()
{
    const int e = m_embedding_size;
    m_state = m_backend->new_vector(e, true, false);
    m_context_input = m_backend->new_vector(m_format->m_feature_count + e, true, false);
    m_noise = m_backend->new_vector(e, false, false);
    m_level_value = m_backend->new_vector(1, false, false);
    hnni::resize_vector_list(m_score_input.frames, m_backend, 1, e + m_context_size + 1);
    hnni::resize_vector_list(m_score_output.frames, m_backend, 1, e);
    hnni::component::reset();
}

void f0_embedding_predictor_ncsn::forward(hnni::sequence* out, const hnni::sequence& in)
{
    hnni::resize_vector_list(out->frames, m_backend, static_cast<int>(in.frames.size()), m_embedding_size);
    for (std::size_t i = 0; i < in.frames.size(); ++i) {
        sample(*in.frames[i]);
        m_state->copy_to(*out->frames[i]);
    }
    out->final = in.final;
}

void f0_embedding_predictor_ncsn::sample(const hnni::vector& row)
{
    const int f = m_format->m_feature_count;
    const int e = m_embedding_size;
    const int c = m_context_size;
    if (row.size() < f)
        hnni::require_size(row, f, "pitch note row");
    copy_elements(row, *m_context_input, 0, f);
    // Must happen before fill_normal below overwrites m_state: the previous embedding influences
    // the new one only through the context.
    copy_elements(*m_state, *m_context_input, f, e);
    m_context_encoder->forward_one(&m_context, m_context_input.get(), false);
    if (m_context.frames.empty())
        throw hnni::shape_error("pitch context encoder gave no context");
    const hnni::vector& context = *m_context.frames.front();
    if (context.size() < c)
        hnni::require_size(context, c, "pitch note context");

    m_state->fill_normal(0.0f, 1.0f);
    hnni::vector& p = *m_score_input.frames.front();
    for (int l = 0; l < m_level_embedding->count(); ++l) {
        m_level_embedding->lookup(m_level_value.get(), l);
        const float sigma = m_noise_levels->get(l);
        // The step size follows the square of sigma: sigma 0.5 gives alpha of about 0.05, a noise
        // deviation s of about 0.224 and a score factor h of about 0.025.
        const float alpha = step_scale * (sigma * sigma);
        // With e = 16 and c = 8 the score input holds the state at 0 to 15, the context at 16 to
        // 23 and the level value at 24. Only the state part changes between steps of a level.
        for (int k = 0; k < c; ++k)
            p.set(e + k, context.get(k));
        p.set(e + c, m_level_value->get(0));
        // Without steps the state stays the plain normal draw, unclamped.
        if (m_steps_per_level <= 0)
            continue;
        const float s = std::sqrt(alpha);
        const float h = 0.5f * alpha;
        for (int step = 0; step < m_steps_per_level; ++step) {
            // Noise goes in before the score is evaluated, so a step ends with the pull of the
            // score and the clamp, not with fresh noise.
            m_noise->fill_normal(0.0f, s * m_temperature);
            m_noise->add_to(*m_state);
            copy_elements(*m_state, p, 0, e);
            m_score_network->forward(&m_score_output, m_score_input);
            if (m_score_output.frames.empty())
                throw hnni::shape_error("pitch score network gave no score");
            const hnni::vector& g = *m_score_output.frames.front();
            hnni::require_size(g, e, "pitch score");
            g.scale_add_to(*m_state, h);
            for (int k = 0; k < e; ++k)
                m_state->set(k, std::clamp(m_state->get(k), -clip, clip));
        }
    }
}

} // namespace qlslab
