/*
 * Turns notes into pitch frames. push_note queues guide values for the sampler, encodes the
 * feature row, draws a latent around each resulting code and decodes it; the decoded codes are
 * unfolded through note_frames, which conditions and runs the frame network. Frame counts,
 * sequences and the previous note's pitch, length and rest flag persist between calls, so notes
 * must arrive in order, after configure_children has succeeded, and reset starts a new request.
 */
#include "engine/models/families/pitch/f0_joint_vae_ar.h"

#include "engine/inference/data_components.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/inference/sequential.h"
#include "engine/models/blocks/features/scalar_encoders.h"
#include "engine/models/blocks/recurrent/autoregressive_network.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/models/families/pitch/f0_pdf_output_layers.h"
#include "engine/models/families/pitch/foldedf0_format.h"
#include "engine/models/families/pitch/note_unfolding.h"

#include <algorithm>
#include <cmath>

namespace qlslab {

namespace {

constexpr std::int32_t max_latent_size = 1 << 20;

} // namespace

std::unique_ptr<hnni::component> f0_joint_vae_ar::create(hnni::backend* owner, const unsigned char* data, int size)
{
    std::int32_t latent_size = 0;
    payload_reader in(data, size);
    if (size != 4 || !in.i32(latent_size))
        return nullptr;
    return std::make_unique<f0_joint_vae_ar>(owner, latent_size);
}

std::unique_ptr<hnni::component> f0_joint_vae_ar::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<f0_joint_vae_ar>(clone_backend(pool), m_latent_size);
    copy->m_guide_width = m_guide_width;
    copy->m_latent_temperature = m_latent_temperature;
    return clone_children(*this, std::move(copy), pool);
}

bool f0_joint_vae_ar::configure_children()
{
    m_format = child_as<foldedf0_format>(*this, 0);
    m_note_encoder = child_as<hnni::sequential>(*this, 1);
    m_network = child_as<autoregressive_network_base>(*this, 2);
    m_position_encoder = child_as<scalar_encoder>(*this, 3);
    m_latent_decoder = child_as<hnni::sequential>(*this, 4);
    m_frame_conditioner = child_as<hnni::sequential>(*this, 5);
    if (m_children.size() != 7 || !m_format || !m_note_encoder || !m_network || !m_position_encoder
        || !m_latent_decoder || !m_frame_conditioner)
        return false;
    m_pdf = dynamic_cast<f0_pdf_output_layers*>(m_network->sampler());
    m_latent_extra = hnni::child_vector(m_children[6].get());
    if (m_pdf == nullptr || m_latent_extra == nullptr || m_latent_size < 0 || m_latent_size > max_latent_size)
        return false;
    reset();
    return true;
}

// Clears one request but keeps the guide width and latent temperature. m_previous_pitch needs no
// clearing: with m_previous_was_rest set, the next push_guides overwrites it before reading it.
void f0_joint_vae_ar::reset()
{
    m_pending_counts.clear();
    hnni::resize_vector_list(m_note_input.frames, m_backend, 1, m_format->m_feature_count);
    m_note_codes = {};
    m_latents = {};
    m_decoded = {};
    m_frame_inputs = {};
    m_frame_conditions = {};
    m_frames_out = {};
    m_previous_was_rest = true;
    m_previous_frames = 0;
    // Short notes leave guides no frame consumed; they would steer the next request.
    m_pdf->clear_guides();
    hnni::component::reset();
}

void f0_joint_vae_ar::push_note(std::vector<std::unique_ptr<hnni::vector>>& out, const hnni::vector* features,
                                int frames, bool last)
{
    const int feature_count = m_format->m_feature_count;
    if (features->size() < std::max(feature_count, f0_pitch_feature + 1))
        hnni::require_size(*features, std::max(feature_count, f0_pitch_feature + 1), "pitch note features");
    const int n = std::max(frames, 0);
    push_guides(features->get(f0_rest_feature) > 0.5f, n, features->get(f0_pitch_feature));

    hnni::vector& input = *m_note_input.frames.front();
    copy_elements(*features, input, 0, feature_count);
    m_note_input.final = last;
    m_note_encoder->forward(&m_note_codes, m_note_input);
    // The loop below accepts any number of codes per call, so lengths wait in a queue until their
    // codes are unfolded.
    m_pending_counts.push_back(n);

    const int latent = m_latent_size;
    const int extra = m_latent_extra->size();
    if (m_latents.frames.size() != m_note_codes.frames.size())
        hnni::resize_vector_list(m_latents.frames, m_backend, static_cast<int>(m_note_codes.frames.size()),
                                 latent + extra);
    for (std::size_t k = 0; k < m_note_codes.frames.size(); ++k) {
        const hnni::vector& c = *m_note_codes.frames[k];
        if (c.size() < 2 * latent)
            hnni::require_size(c, 2 * latent, "pitch note code");
        hnni::vector& z = *m_latents.frames[k];
        z.fill_normal(0.0f, m_latent_temperature);
        // A code holds the means first, then the log scales. Mean 0.2, log scale 0 and a noise
        // draw of 0.5 give 0.5 * 1 + 0.2 = 0.7.
        for (int j = 0; j < latent; ++j)
            z.set(j, z.get(j) * std::exp(c.get(latent + j)) + c.get(j));
        for (int j = 0; j < extra; ++j)
            z.set(latent + j, m_latent_extra->get(j));
    }
    m_latents.final = last;
    m_latent_decoder->forward(&m_decoded, m_latents);

    unfold_note_codes(out, m_decoded, m_pending_counts, m_frames_out, last,
                      [this](hnni::sequence* frames, const hnni::vector* code, int count, bool final) {
                          note_frames(frames, code, count, final);
                      });
}

// Queues guides from the middle of the previous note to the middle of this one, because the ramp
// between them needs both pitches. A 5-frame note thus gets 2 guides from its own call and 3 from
// the next. The first call after a reset has no previous frames and pushes only its own half.
void f0_joint_vae_ar::push_guides(bool rest, int frames, float pitch)
{
    const float w = m_guide_width;
    // After a rest the line starts at the new pitch, so nothing ramps; a rest after a sounding
    // note holds that note's pitch instead of its own.
    if (m_previous_was_rest)
        m_previous_pitch = pitch;
    else if (rest)
        pitch = m_previous_pitch;
    const float from = m_previous_pitch;
    const int m = m_previous_frames;
    // With 0.01 s frames and a previous note of 20 frames the ramp is 5. Going from 0.4 to 0.6,
    // the old note ends on 0.40, 0.42, 0.44, 0.46, 0.48 and the new one begins 0.50, 0.52, 0.54,
    // 0.56, 0.58. A ramp of 0 reaches neither division.
    const int ramp = std::min(static_cast<int>(0.05f / m_format->m_frame_period), m / 2);
    // The line crosses the boundary at its midpoint: ramp frames before it, ramp frames after.
    for (int i = m / 2; i < m; ++i) {
        const float center = i < m - ramp
            ? from
            : from + (pitch - from) * 0.5f * (static_cast<float>(i - m + ramp) / static_cast<float>(ramp));
        m_pdf->push_guide(center, w);
    }
    if (frames > 1) {
        const int h = frames / 2;
        int i = 0;
        for (; ramp > 0 && i < std::min(ramp, h); ++i)
            m_pdf->push_guide(from + (pitch - from) * 0.5f * (1.0f + static_cast<float>(i) / static_cast<float>(ramp)),
                              w);
        for (; i < h; ++i)
            m_pdf->push_guide(pitch, w);
    }
    m_previous_frames = frames;
    m_previous_was_rest = rest;
    m_previous_pitch = pitch;
}

void f0_joint_vae_ar::note_frames(hnni::sequence* out, const hnni::vector* note_code, int frames, bool last)
{
    // A note of zero frames yields no inputs, but its final flag is still passed on to the
    // conditioner and the network.
    fill_note_frame_inputs(m_frame_inputs, m_backend, *m_position_encoder, *note_code, std::max(frames, 0),
                           m_position_code);
    m_frame_inputs.final = last;
    m_frame_conditioner->forward(&m_frame_conditions, m_frame_inputs);
    m_network->forward(out, m_frame_conditions);
}

} // namespace qlslab
