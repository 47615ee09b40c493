/*
 * Generates audio from acoustic frames with an autoregressive network that runs a fixed number of
 * steps per frame. forward notes each frame's voicing and f0, encodes the frames and sends them
 * through the conditioning network. For each conditioning frame that comes out, fill_step_input
 * builds the step inputs by blending from the previous frame to this one, and the network and its
 * sampler turn them into output steps. The format finally decodes the steps of the whole call.
 * Phase, previous frame and waiting voicing pairs survive between calls until reset().
 */
#include "engine/models/families/vocoder/generic_autoregressive_vocoder.h"

#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/inference/sequential.h"
#include "engine/models/blocks/recurrent/autoregressive_network.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/models/families/vocoder/vocoder_format.h"
#include "engine/models/families/vocoder/vocoder_output_layers.h"

#include <cmath>
#include <numbers>

namespace qlslab {

namespace {

constexpr std::int32_t max_vocoder_size = 1 << 20;

} // namespace

vocoder_generic_autoregressive::vocoder_generic_autoregressive(hnni::backend* owner, std::int32_t conditioning_size,
                                                               bool bias_head, bool linear)
    : hnni::module(owner)
    , m_conditioning_size(conditioning_size)
    , m_bias_head_flag(bias_head)
    , m_linear_flag(linear)
{
}

vocoder_generic_autoregressive::~vocoder_generic_autoregressive() = default;

std::unique_ptr<hnni::component> vocoder_generic_autoregressive::create(hnni::backend* owner,
                                                                        const unsigned char* data, int size,
                                                                        int version)
{
    std::int32_t d = 0;
    // Version 1 carries no flags but implies a bias head. Version 2 spells both flags out in its
    // 12 bytes, and other versions have neither feature.
    bool bias_head = version == 1;
    bool linear = false;
    payload_reader in(data, size);
    if (size != (version == 2 ? 12 : 4) || !in.i32(d))
        return nullptr;
    if (version == 2 && (!in.flag(bias_head) || !in.flag(linear)))
        return nullptr;
    return std::make_unique<vocoder_generic_autoregressive>(owner, d, bias_head, linear);
}

std::unique_ptr<hnni::component> vocoder_generic_autoregressive::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<vocoder_generic_autoregressive>(clone_backend(pool), m_conditioning_size,
                                                                 m_bias_head_flag, m_linear_flag);
    return clone_children(*this, std::move(copy), pool);
}

int vocoder_generic_autoregressive::network_input_size() const
{
    // The cosine value needs a place of its own only without a projection; a projection maps it
    // onto the conditioning width instead.
    if (!m_linear_flag && m_format->sinusoid_input())
        return m_conditioning_size + 1;
    return m_conditioning_size;
}

bool vocoder_generic_autoregressive::configure_children()
{
    // A flag makes its child compulsory. Without a bias head one further child is tolerated: with
    // neither flag 3 or 4 children pass, with both flags exactly 5.
    const std::size_t least = 3 + (m_bias_head_flag ? 1 : 0) + (m_linear_flag ? 1 : 0);
    const std::size_t most = 4 + (m_linear_flag ? 1 : 0);
    const std::size_t count = m_children.size();
    m_format = child_as<vocoder_format>(*this, 0);
    m_network = child_as<autoregressive_network_base>(*this, 1);
    m_conditioning = child_as<hnni::sequential>(*this, 2);
    m_bias_head = m_bias_head_flag ? child_as<vocoder_pmf_output_layers>(*this, 3) : nullptr;
    m_projection = m_linear_flag ? child_as<hnni::layer_linear>(*this, 3 + (m_bias_head_flag ? 1 : 0)) : nullptr;
    if (count < least || count > most || !m_format || !m_network || !m_conditioning
        || (m_bias_head_flag && !m_bias_head) || (m_linear_flag && !m_projection))
        return false;
    // The sampler belongs to the network. It is kept here because seeding, sampling controls and
    // biases all go straight to it.
    m_sampler = dynamic_cast<vocoder_pmf_output_layers*>(m_network->sampler());
    if (m_sampler == nullptr || m_conditioning_size < 0 || m_conditioning_size > max_vocoder_size)
        return false;
    if (m_projection && (m_projection->input_size() != 1 || m_projection->output_size() != m_conditioning_size))
        return false;
    // Steps per frame from the format's rate, period and bands; it sizes a buffer per frame.
    const float steps = static_cast<float>(m_format->sample_rate()) * m_format->frame_period()
                      / static_cast<float>(m_format->band_count());
    // The negated comparison also refuses NaN. A band count of 0 gives NaN or infinity, and
    // infinity fails the upper bound.
    if (!(steps >= 0.0f) || steps > static_cast<float>(max_vocoder_size))
        return false;
    // Fractions are cut off. A rate of 24000, a period of 0.01 and 4 bands give 60 steps.
    m_steps = static_cast<int>(steps);
    m_bias_storage.clear();
    m_biases.clear();
    const int n = m_sampler->distribution_count();
    const int c = m_sampler->class_count();
    if (m_bias_head_flag) {
        // One vector of class_count() values per distribution. m_biases holds bare pointers to
        // what m_bias_storage owns, so the two are cleared and refilled together.
        for (int i = 0; i < n; ++i) {
            m_bias_storage.push_back(m_backend->new_vector(c, true, false));
            m_biases.push_back(m_bias_storage.back().get());
        }
    }
    // Has to follow the assignments above: reset() sizes the step inputs from m_steps and, through
    // network_input_size(), from the format.
    reset();
    return true;
}

void vocoder_generic_autoregressive::reset()
{
    m_previous_conditioning = m_backend->new_vector(m_conditioning_size, true, false);
    m_interpolated = m_backend->new_vector(m_conditioning_size, true, false);
    m_unit = m_backend->new_vector(1, true, false);
    m_pending.clear();
    m_pending_taken = 0;
    m_phase = 0.0f;
    // A negative value marks that no frame has arrived yet; forward then takes the first frame's
    // own values as the previous ones.
    m_previous_f0 = -1.0f;
    m_previous_voicing = 0.0f;
    m_encoded = {};
    m_conditioned = {};
    hnni::resize_vector_list(m_step_input.frames, m_backend, m_steps, network_input_size());
    m_step_output = {};
    m_collected = {};
    hnni::module::reset();
}

int vocoder_generic_autoregressive::delay() const
{
    return m_conditioning->delay();
}

void vocoder_generic_autoregressive::set_sampling_controls(const std::vector<float>& factors,
                                                           const std::vector<float>& ratios,
                                                           const std::vector<float>& controls, float cutoff)
{
    m_sampler->m_logit_factors = factors;
    m_sampler->m_truncation_ratios = ratios;
    m_sampler->set_smoothing(controls, cutoff);
}

// Holds only until voicing next rises, because forward seeds the sampler with 0 there.
void vocoder_generic_autoregressive::seed(unsigned int value)
{
    m_sampler->seed(value);
}

// Blends linearly from the previous frame to c. The weight h of the new frame is k / m_steps, so 4
// steps use 0, 0.25, 0.5 and 0.75: the ramp starts on the old frame, and the new one is reached at
// step 0 of the next call.
void vocoder_generic_autoregressive::fill_step_input(const hnni::vector& c, float voicing, float f0)
{
    const float inverse = 1.0f / static_cast<float>(m_steps);
    const float rate = static_cast<float>(m_format->sample_rate());
    const float bands = static_cast<float>(m_format->band_count());
    const float two_pi = 2.0f * std::numbers::pi_v<float>;
    for (int k = 0; k < m_steps; ++k) {
        hnni::vector& s = *m_step_input.frames[static_cast<std::size_t>(k)];
        const float h = static_cast<float>(k) * inverse;
        const float w = 1.0f - h;
        if (!m_format->sinusoid_input()) {
            m_previous_conditioning->scale(s, w);
            c.scale_add_to(s, h);
            continue;
        }
        m_previous_conditioning->scale(*m_interpolated, w);
        c.scale_add_to(*m_interpolated, h);
        const float amplitude = m_previous_voicing * w + voicing * h;
        // One step stands for as many samples as there are bands, hence the factor. With f0 = 100,
        // a rate of 24000 and 4 bands the phase grows by about 0.105 per step, which is one full
        // turn in 60 steps.
        m_phase = m_phase + bands * two_pi * ((w * m_previous_f0 + h * f0) / rate);
        // One subtraction is enough as long as a step advances by no more than a full turn, that
        // is, while bands × f0 does not exceed the rate.
        if (m_phase > std::numbers::pi_v<float>)
            m_phase = m_phase - two_pi;
        const float e = std::cos(m_phase) * amplitude;
        if (m_projection) {
            m_interpolated->copy_to(s);
            m_unit->set(0, e);
            m_projection->apply(&s, m_unit.get(), true);
        } else {
            copy_elements(*m_interpolated, s, 0, m_conditioning_size);
            s.set(m_conditioning_size, e);
        }
    }
}

void vocoder_generic_autoregressive::forward(hnni::sequence* out, const hnni::sequence& in)
{
    // An empty chunk has nothing to do unless it is final; a final one goes on so that the
    // conditioning network can flush.
    if (in.frames.empty() && !in.final) {
        out->frames.clear();
        return;
    }
    for (const auto& frame : in.frames) {
        if (frame->size() < 2)
            hnni::require_size(*frame, 2, "vocoder input frame");
        const float voicing = frame->get(0);
        const float f0 = frame->get(1);
        // The conditioning network may release a frame in a later call than the one that brought
        // it, so voicing and f0 wait here and are paired with its output by order.
        m_pending.emplace_back(voicing, f0);
        if (m_previous_f0 < 0.0f) {
            m_previous_f0 = f0;
            m_previous_voicing = voicing;
        }
    }
    m_format->encode_input(&m_encoded, in);
    m_conditioning->forward(&m_conditioned, m_encoded);
    std::size_t collected = 0;
    for (std::size_t i = 0; i < m_conditioned.frames.size(); ++i) {
        const hnni::vector& c = *m_conditioned.frames[i];
        hnni::require_size(c, m_conditioning_size, "conditioning frame");
        if (m_pending_taken == m_pending.size())
            throw hnni::shape_error("vocoder: the conditioning network gave more frames than it received");
        const auto [voicing, f0] = m_pending[m_pending_taken++];
        // Any rise in voicing counts as an onset and restarts phase and random sequence, so the
        // same onset starts from the same state. This must precede fill_step_input, which advances
        // the phase. The first frame of a stream is no onset, as it was made its own predecessor.
        if (voicing > m_previous_voicing) {
            m_phase = 0.0f;
            m_sampler->seed(0);
        }
        fill_step_input(c, voicing, f0);
        // Updated only now, because fill_step_input reads the old values as the start of its ramp.
        m_previous_f0 = f0;
        m_previous_voicing = voicing;
        c.copy_to(*m_previous_conditioning);
        // Only the last conditioning frame of a final chunk may end the network's stream.
        m_step_input.final = m_conditioned.final && i + 1 == m_conditioned.frames.size();
        if (m_bias_head) {
            // Biases depend on this frame's conditioning and must be in the sampler before the
            // network runs its steps.
            m_bias_head->compute_logits(m_biases, &c);
            m_sampler->set_biases(m_biases);
        }
        m_network->forward(&m_step_output, m_step_input);
        for (const auto& frame : m_step_output.frames) {
            // m_step_output is reused for each conditioning frame, so its steps are copied out,
            // into frames left from earlier calls where there are some.
            if (collected < m_collected.frames.size())
                frame->copy_to(*m_collected.frames[collected]);
            else
                m_collected.frames.push_back(frame->clone());
            ++collected;
        }
    }
    // Drops only the pairs that were used. If 5 frames came in and 3 were released, 2 pairs stay
    // and are the first to be taken next time.
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_pending_taken));
    m_pending_taken = 0;
    hnni::truncate_frames(m_collected, collected);
    m_collected.final = m_conditioned.final;
    m_format->decode_output(out, m_collected);
}

} // namespace qlslab
