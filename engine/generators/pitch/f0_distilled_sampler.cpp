/*
 * Runs one chain for all three versions: style, context encoding, noise, diffusion, smoothing,
 * conversion to pitch units. configure_children() must have succeeded first, since sample() and
 * its helpers rely on the child pointers it sets. The shared class branches on m_version; the
 * concrete classes at the end add only the version number, the clone and the registered tags. The
 * request is read-only throughout, while the two target lists are input and, in version 3, output
 * as well.
 */
#include "engine/generators/pitch/f0_distilled_sampler.h"

#include "engine/generators/support/frame_values.h"
#include "engine/generators/diffusion/distilled_diffusion_sampler.h"
#include "engine/generators/diffusion/guided_diffusion_sampler.h"
#include "engine/generators/pitch/f0_context_encoder.h"
#include "engine/generators/pitch/f0_generator_gen5.h"
#include "engine/generators/pitch/phoneticf0_format.h"
#include "engine/generators/registry/tag_registration.h"
#include "engine/generators/seeds/iterative_seed.h"
#include "engine/generators/seeds/seeded_normal.h"
#include "engine/inference/data_components.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/features/phoneset.h"
#include "engine/models/blocks/registry/component_support.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qlx {

namespace {

// Fallbacks of per-frame lists that are empty altogether.
constexpr float fallback_strength = 1.0f;
constexpr float fallback_step = 1.0f;
// Gathered into w for every version, but only version 3 hands w to its sampler.
constexpr float fallback_control = 0.0f;

// The fallback string is static because the result is a reference that has to outlive the call. An
// index past the end, as with fewer languages than phonemes, yields that one shared string.
const std::string& language_of(const std::vector<std::string>& languages, std::size_t v)
{
    static const std::string none;
    return v < languages.size() ? languages[v] : none;
}

} // namespace

bool distilled_pitch_sampler::configure_children()
{
    // Versions 2 and 3 hold a style projection at index 2, which moves the encoder from 2 to 3 and
    // the diffusion sampler from 3 to 4; next tracks that shift.
    const std::size_t count = m_version == 1 ? 4 : 5;
    if (m_children.size() != count)
        return false;
    m_format = qlslab::child_as<phoneticf0_format>(*this, 0);
    m_style_constant = hnni::child_vector(m_children[1].get());
    std::size_t next = 2;
    if (m_version != 1) {
        m_style_projection = qlslab::child_as<hnni::layer_linear>(*this, next++);
        // style_vector() feeds the projection a single flag and adds the constant to its output,
        // so the sizes must be 1 and that of the constant. The null tests have to come before the
        // sizes are read.
        if (!m_style_projection || !m_style_constant || m_style_projection->input_size() != 1
            || m_style_projection->output_size() != m_style_constant->size())
            return false;
    }
    m_context_encoder = qlslab::child_as<f0_context_encoder>(*this, next++);
    // Stored as a plain component because the sampler class depends on the version; the
    // dynamic_cast chosen below is what makes the static_casts in diffuse() valid.
    hnni::component* diffusion = m_children[next].get();
    switch (m_version) {
    case 1: {
        // This sampler draws one noise value per frame; a network that wants more cannot run.
        auto* single = dynamic_cast<distilled_diffusion_sampler*>(diffusion);
        m_diffusion_sampler = single && single->m_noise_dim == 1 ? single : nullptr;
        break;
    }
    case 2:
        m_diffusion_sampler = dynamic_cast<distilled_diffusion_sampler_f0v2*>(diffusion);
        break;
    default:
        m_diffusion_sampler = dynamic_cast<distilled_diffusion_sampler_f0v3*>(diffusion);
        break;
    }
    return m_format && m_style_constant && m_context_encoder && m_diffusion_sampler;
}

std::unique_ptr<hnni::vector> distilled_pitch_sampler::style_vector(std::uint64_t seed_word) const
{
    // The clone gives the projection an output vector of the right size and keeps the shared
    // constant unchanged for later calls.
    auto style = m_style_constant->clone();
    if (m_version == 1)
        return style;
    auto flag = m_backend->new_vector(1, true, false);
    // Any set bit among 32-39 turns the flag on: 0x0000000500000000 gives 1, 0x00000000FFFFFFFF
    // gives 0.
    flag->set(0, ((seed_word >> 32) & 0xFFu) != 0 ? 1.0f : 0.0f);
    m_style_projection->apply(style.get(), flag.get(), false);
    m_style_constant->add_to(*style);
    return style;
}

void distilled_pitch_sampler::draw_noise(std::vector<std::unique_ptr<hnni::vector>>& noise,
                                         const f0_sampler_request& request, std::size_t frames) const
{
    auto seed = request.seed.clone();
    seed->set_context("magic");
    // The generator is reseeded for each frame whose next() succeeds. The fixed start matters only
    // until the first success; after a failed next() the generator runs on from where it stands.
    std::mt19937 generator(123u);
    polar_normal normal;
    for (std::size_t k = 0; k < frames; ++k) {
        std::int32_t u = 0;
        if (seed->next(u))
            generator.seed(static_cast<std::uint32_t>(u));
        // Strengths below 0.5 shrink the noise linearly: 0.25 halves it, 0 removes it, and at 0.5
        // the factor reaches 1 without a jump. In that range t and u in diffuse() no longer change
        // with strength, so the noise alone carries it.
        const float s = value_or_last(request.strengths, k, fallback_strength);
        noise.push_back(m_backend->new_vector(1, false, false));
        noise.back()->set(0, normal(generator) * (s < 0.5f ? 2.0f * s : 1.0f));
    }
}

void distilled_pitch_sampler::diffuse(hnni::sequence& y, const hnni::sequence& frames, const hnni::sequence& context,
                                      const std::vector<std::unique_ptr<hnni::vector>>& noise,
                                      std::vector<float>& drift_targets, std::vector<float>& offset_targets,
                                      const f0_sampler_request& request)
{
    const std::size_t n = frames.frames.size();
    std::vector<float> t(n), u(n), w(n);
    for (std::size_t k = 0; k < n; ++k) {
        const float s = value_or_last(request.strengths, k, fallback_strength);
        // Versions 1 and 2 derive t from the strength, held within 0.5 to 1. Version 3 has its own
        // list for t, so there the strength acts only on the noise and u.
        t[k] = m_version == 3 ? value_or_last(request.step_values, k, fallback_step) : std::clamp(s, 0.5f, 1.0f);
        const double factor = request.u_factor;
        // u_factor applies in full up to strength 0.8, then fades linearly to 0 at 1.2: strength
        // 1.0 gives (1.2 - 1.0) * 2.5 = 0.5 of it. The ramp starts at 1, so there is no step at
        // 0.8, and max() stops it from changing sign beyond 1.2.
        u[k] = static_cast<float>(s <= 0.8f ? factor : factor * std::max(0.0, (1.2 - static_cast<double>(s)) * 2.5));
        w[k] = value_or_last(request.controls, k, fallback_control);
    }
    if (m_version != 3) {
        // The single-pass samplers take neither w nor segment targets, so the caller's drift and
        // offset lists come back unchanged.
        static_cast<single_pass_diffusion_sampler*>(m_diffusion_sampler)->sample(&y, frames, context, noise, t, u);
        return;
    }
    f0_segment_targets targets;
    targets.format = m_format;
    const std::size_t notes = std::min(request.note_frames.size(), request.note_features.frames.size());
    // NaN marks a note beyond the end of a target list, because any ordinary number could be a
    // real target.
    const float none = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t k = 0; k < notes; ++k) {
        targets.frame_counts.push_back(request.note_frames[k]);
        // Feature element 2 is read as the note's normalized pitch and converted, so the reference
        // is in pitch units while y is still normalized.
        targets.reference.push_back(m_format->denormalize_pitch_value(request.note_features.frames[k]->get(2)));
        targets.target_drift.push_back(k < drift_targets.size() ? drift_targets[k] : none);
        targets.target_offset.push_back(k < offset_targets.size() ? offset_targets[k] : none);
    }
    const std::size_t phonemes = std::min(request.phoneme_names.size(), request.phoneme_frames.size());
    for (std::size_t v = 0; v < phonemes; ++v) {
        // The flag is repeated for each frame of the phoneme: a non-vowel of 2 frames and a vowel
        // of 3 give 0 0 1 1 1.
        const bool vowel = m_format->is_vowel(request.phoneme_names[v], language_of(request.languages, v));
        for (std::int32_t c = 0; c < request.phoneme_frames[v]; ++c)
            targets.voiced.push_back(vowel);
    }
    static_cast<distilled_diffusion_sampler_f0v3*>(m_diffusion_sampler)
        ->sample(&y, frames, context, noise, t, u, w, targets);
    // The sampler has to leave one drift and one offset per note in targets. Entries of the
    // caller's lists beyond the note count keep their old values.
    for (std::size_t k = 0; k < std::min(notes, drift_targets.size()); ++k)
        drift_targets[k] = targets.drift[k];
    for (std::size_t k = 0; k < std::min(notes, offset_targets.size()); ++k)
        offset_targets[k] = targets.offset[k];
}

void distilled_pitch_sampler::smooth(hnni::sequence* out, const hnni::sequence& y) const
{
    const int channels = m_version == 2 ? 3 : 1;
    const int n = static_cast<int>(y.frames.size());
    // out and y must be different sequences, because frame k still needs the unsmoothed frame k -
    // 1.
    hnni::resize_vector_list(out->frames, m_backend, n, channels);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < channels; ++j) {
            float sum = 0.0f;
            // Skipped taps add nothing and the others are not rescaled: with three or more frames
            // of constant 1, the last one comes out as 0.25 + 0.5 = 0.75.
            for (int l = k - 1; l <= k + 1; ++l)
                if (l >= 1 && l < n && j < y.frames[static_cast<std::size_t>(l)]->size())
                    sum += (l == k ? 0.5f : 0.25f) * y.frames[static_cast<std::size_t>(l)]->get(j);
            out->frames[static_cast<std::size_t>(k)]->set(j, sum);
        }
}

void distilled_pitch_sampler::sample(hnni::sequence* out, std::vector<float>& drift_targets,
                                     std::vector<float>& offset_targets, const f0_sampler_request& request)
{
    const auto style = style_vector(request.seed_word);
    std::vector<std::int32_t> phoneme_ids;
    std::vector<std::int32_t> language_ids;
    for (std::size_t v = 0; v < request.phoneme_names.size(); ++v) {
        const std::string& language = language_of(request.languages, v);
        // The lookup gets a copy, so the request's names stay as they are whatever it does with
        // its argument.
        std::string name = request.phoneme_names[v];
        phoneme_ids.push_back(m_format->phoneme_index(name, language));
        language_ids.push_back(m_format->language_index(language));
    }
    hnni::sequence context, frames;
    m_context_encoder->encode(context, frames, request.note_features, phoneme_ids, request.note_frames,
                              request.phoneme_frames, *style, language_ids);
    std::vector<std::unique_ptr<hnni::vector>> noise;
    // The noise has to wait for the encoder, which settles the number of frames; diffuse() then
    // sizes t, u and w by the same count.
    draw_noise(noise, request, frames.frames.size());
    hnni::sequence y;
    diffuse(y, frames, context, noise, drift_targets, offset_targets, request);
    // Smoothing works on normalized values; the conversion to pitch units then runs in place on
    // the result.
    smooth(out, y);
    m_format->denormalize_pitch(*out, *out);
    reset();
}

namespace {

template <typename Sampler>
std::unique_ptr<hnni::component> clone_sampler(const Sampler& source, const hnni::parameter_pool* pool,
                                               hnni::backend* owner)
{
    // The concrete constructor takes only the owner and fixes the version itself, so the new
    // object already expects the right child count when the children are copied into it.
    return qlslab::clone_children(source, std::make_unique<Sampler>(owner), pool);
}

} // namespace

void f0_distilled_sampler_v1::attach_handler(hnni::loader& target)
{
    register_tag(target, "_f0dsv0", qlslab::make_plain<f0_distilled_sampler_v1>);
    // The nested children are read through the same loader, so their handlers are registered
    // together with the sampler's own tag.
    f0gen5_loader::attach_handlers(target);
    f0_context_encoder::attach_handler(target);
    distilled_diffusion_sampler::attach_handler(target);
}

std::unique_ptr<hnni::component> f0_distilled_sampler_v1::clone(const hnni::parameter_pool* pool) const
{
    return clone_sampler(*this, pool, clone_backend(pool));
}

void f0_distilled_sampler_v2::attach_handler(hnni::loader& target)
{
    register_tag(target, "_f0dsv2", qlslab::make_plain<f0_distilled_sampler_v2>);
    f0gen5_loader::attach_handlers(target);
    f0_context_encoder::attach_handler(target);
    distilled_diffusion_sampler_f0v2::attach_handler(target);
}

std::unique_ptr<hnni::component> f0_distilled_sampler_v2::clone(const hnni::parameter_pool* pool) const
{
    return clone_sampler(*this, pool, clone_backend(pool));
}

void f0_distilled_sampler_v3::attach_handler(hnni::loader& target)
{
    register_tag(target, "_f0ds3b", qlslab::make_plain<f0_distilled_sampler_v3>);
    f0gen5_loader::attach_handlers(target);
    f0_context_encoder::attach_handler(target);
    // Two diffusion variants are registered here; whichever one is loaded must pass the cast to
    // distilled_diffusion_sampler_f0v3 in configure_children().
    distilled_diffusion_sampler_f0v3b::attach_handler(target);
    distilled_diffusion_sampler_f0v3c::attach_handler(target);
}

std::unique_ptr<hnni::component> f0_distilled_sampler_v3::clone(const hnni::parameter_pool* pool) const
{
    return clone_sampler(*this, pool, clone_backend(pool));
}

} // namespace qlx
