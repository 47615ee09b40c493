/*
 * Samples timbre frames from phoneme segments in two stages: seeded noise becomes latents and then
 * codes, and the residual decoder turns codes into output frames. run queues seeds and
 * temperatures, encodes both conditionings, then calls sample_latents and decode. The stages
 * answer at different rates, so queues sit between them and each step takes only as many frames as
 * all its inputs can supply. The queues are matched by position, so whatever is added or removed
 * must keep them aligned frame for frame.
 */
#include "engine/generators/vqx/vqvae_2d_diff_sampler.h"

#include "engine/generators/vqx/code_sampler.h"
#include "engine/generators/vqx/timbre_context_encoder.h"
#include "engine/generators/vqx/vqvae_2d_residual.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/convolution/noncausal_wavenet.h"
#include "engine/models/blocks/features/phoneset.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/models/families/timbre/folded_timbre_format.h"

#include <boost/random/normal_distribution.hpp>

#include <algorithm>

namespace halvenor::timbre_vqvae {

namespace {

// Each seed window covers the segment's token and the 3 before it, and the random engines are
// re-seeded every 20 frames within a segment.
constexpr std::uint64_t context_length = 3;
constexpr std::uint64_t seed_group_size = 20;

} // namespace

vqvae_2d_diff_sampler_stu::vqvae_2d_diff_sampler_stu(hnni::backend* owner, const std::int32_t words[4])
    : hnni::component(owner), m_noise_size(words[0]), m_first_part(words[1]), m_second_part(words[2]),
      m_fourth(words[3])
{
}

std::unique_ptr<hnni::component> vqvae_2d_diff_sampler_stu::create(hnni::backend* owner, const unsigned char* data,
                                                                   int size)
{
    std::int32_t words[4] = {0, 0, 0, 0};
    qlslab::payload_reader in(data, size);
    // The payload must be exactly four 32-bit integers; any other size yields no component.
    if (size != 16 || !in.i32(words[0]) || !in.i32(words[1]) || !in.i32(words[2]) || !in.i32(words[3]))
        return nullptr;
    return std::make_unique<vqvae_2d_diff_sampler_stu>(owner, words);
}

std::unique_ptr<hnni::component> vqvae_2d_diff_sampler_stu::clone(const hnni::parameter_pool* pool) const
{
    const std::int32_t words[4] = {m_noise_size, m_first_part, m_second_part, m_fourth};
    return qlslab::clone_children(*this, std::make_unique<vqvae_2d_diff_sampler_stu>(clone_backend(pool), words),
                                  pool);
}

// Valid only after configure_children has found the embedding.
int vqvae_2d_diff_sampler_stu::token_size() const
{
    return m_token_embedding->dim();
}

bool vqvae_2d_diff_sampler_stu::configure_children()
{
    if (m_noise_size <= 0 || m_children.size() != 6)
        return false;
    m_format = qlslab::child_as<qlslab::folded_timbre_format>(*this, 0);
    m_token_embedding = qlslab::child_as<hnni::layer_embedding>(*this, 1);
    m_context_encoder = qlslab::child_as<timbre_context_encoder>(*this, 2);
    m_residual = qlslab::child_as<vqvae_2d_residual>(*this, 3);
    m_latent_network = qlslab::child_as<qlslab::noncausal_wavenet>(*this, 4);
    m_code_sampler = qlslab::child_as<timbre_sampler_decoder_gruv2>(*this, 5);
    if (!m_format || !m_token_embedding || !m_context_encoder || !m_residual || !m_latent_network || !m_code_sampler)
        return false;
    // The token parts are read from every token, and every frame's codes fill every codebook.
    if (m_first_part < 0 || m_second_part < 0 || m_first_part + m_second_part > token_size()
        || m_code_sampler->codes_per_frame() != m_residual->codebook_count())
        return false;
    reset();
    return true;
}

// Drops everything queued between the stages. The noise engine needs no reset, as the first record
// of a stream has index 0 and re-seeds it.
void vqvae_2d_diff_sampler_stu::reset()
{
    m_final = false;
    hnni::component::reset();
    for (hnni::sequence* s : {&m_first_tokens, &m_conditioning, &m_second_tokens, &m_residual_conditioning, &m_noise,
                              &m_latents})
        *s = {};
    m_code_scratch.clear();
    m_seeds.reset(context_length, seed_group_size);
    m_seed_records.clear();
    m_temperatures.clear();
    m_code_seeds.clear();
    m_conditioning_queue.clear();
    m_conditioning_copies.clear();
    m_residual_queue.clear();
    m_code_queue.clear();
}

// Copies entries first to first + size - 1 of every token. With parts of 4 and 6, the second call
// copies entries 4 to 9 and throws on a token shorter than 10.
void vqvae_2d_diff_sampler_stu::token_part(hnni::sequence& part, const hnni::sequence& tokens, int first, int size,
                                           bool final) const
{
    hnni::resize_vector_list(part.frames, m_backend, static_cast<int>(tokens.frames.size()), size);
    part.final = final;
    for (std::size_t f = 0; f < tokens.frames.size(); ++f) {
        if (tokens.frames[f]->size() < first + size)
            throw hnni::shape_error("timbre token shorter than its two parts");
        for (int e = 0; e < size; ++e)
            part.frames[f]->set(e, tokens.frames[f]->get(first + e));
    }
}

void vqvae_2d_diff_sampler_stu::sample_latents(bool final)
{
    // Seed records lag behind by a segment, and the encoder may hold frames back, so the shortest
    // queue decides: 40 records, 65 temperatures and 60 conditioning frames give 40 frames now,
    // and the rest wait.
    const std::size_t m = std::min({m_seed_records.size(), m_temperatures.size(), m_conditioning_queue.size()});
    if (m == 0)
        return;
    m_conditioning.frames.clear();
    for (std::size_t f = 0; f < m; ++f) {
        m_conditioning.frames.push_back(std::move(m_conditioning_queue.front()));
        m_conditioning_queue.pop_front();
    }
    m_conditioning.final = final;
    hnni::resize_vector_list(m_noise.frames, m_backend, static_cast<int>(m), m_noise_size);
    m_noise.final = final;
    boost::random::normal_distribution<float> normal(0.0f, 1.0f);
    for (std::size_t f = 0; f < m; ++f) {
        const qlx::vqx::seed_record& r = m_seed_records[f];
        // Re-seeding at each group start makes the group's noise follow from its record, whatever
        // was drawn before it.
        if (r.index_in_group == 0)
            m_noise_engine.seed(r.noise_seed);
        // The temperature scales the noise: at 0 the latent network gets zeros, at 1 standard
        // normal values.
        for (int d = 0; d < m_noise_size; ++d)
            m_noise.frames[f]->set(d, normal(m_noise_engine) * m_temperatures[f]);
        // Code seeds get their own queue because the latent network may answer for these frames in
        // a later call.
        m_code_seeds.push_back({r.index_in_group, r.code_seed});
    }
    m_seed_records.erase(m_seed_records.begin(), m_seed_records.begin() + static_cast<std::ptrdiff_t>(m));
    m_temperatures.erase(m_temperatures.begin(), m_temperatures.begin() + static_cast<std::ptrdiff_t>(m));

    m_latent_network->forward_with_condition(&m_latents, m_noise, &m_conditioning);
    // Latents pair with the oldest waiting conditioning copies. If none came out, the copies and
    // the code seeds stay queued for the next call.
    const std::size_t j = std::min(m_latents.frames.size(), m_conditioning_copies.size());
    if (j == 0)
        return;
    m_latents.frames.resize(j);
    for (std::size_t f = 0; f < j; ++f) {
        if (m_conditioning_copies.front()->size() != m_latents.frames[f]->size())
            throw hnni::shape_error("timbre latents and conditioning differ in size");
        // The network's output is an offset: the frame's conditioning is added to it to give the
        // latent that is coded.
        m_conditioning_copies.front()->add_to(*m_latents.frames[f]);
        m_conditioning_copies.pop_front();
    }
    // The logit scale is fixed at 1, so the temperature acts through the noise alone. The seed
    // queue may be longer than the latents; just the first j entries are dropped afterwards.
    m_code_sampler->decode(m_code_scratch, m_latents, m_code_seeds, 1.0f);
    m_code_seeds.erase(m_code_seeds.begin(), m_code_seeds.begin() + static_cast<std::ptrdiff_t>(j));
    m_code_queue.insert(m_code_queue.end(), m_code_scratch.begin(), m_code_scratch.end());
    m_code_scratch.clear();
}

void vqvae_2d_diff_sampler_stu::decode(hnni::sequence* out, bool final)
{
    const std::size_t m = static_cast<std::size_t>(m_residual->codebook_count());
    // A frame needs its residual conditioning and a full set of codes. With 4 codebooks, 12 queued
    // codes and 5 conditioning frames, 3 frames are decoded and 2 conditioning frames wait.
    const std::size_t g = std::min(m_residual_queue.size(), m_code_queue.size() / m);
    m_residual_conditioning.frames.clear();
    for (std::size_t f = 0; f < g; ++f) {
        m_residual_conditioning.frames.push_back(std::move(m_residual_queue.front()));
        m_residual_queue.pop_front();
    }
    m_residual_conditioning.final = final;
    const std::vector<std::int32_t> codes(m_code_queue.begin(), m_code_queue.begin() + static_cast<std::ptrdiff_t>(g * m));
    m_code_queue.erase(m_code_queue.begin(), m_code_queue.begin() + static_cast<std::ptrdiff_t>(g * m));
    // Called even when no frame is ready, so the residual decoder still receives the final flag.
    m_residual->decode(out, codes.data(), m_residual_conditioning);
}

void vqvae_2d_diff_sampler_stu::run(hnni::sequence* out, const hnni::sequence& contexts,
                                    const hnni::sequence& styles, const hnni::sequence& tokens, const float* scalars,
                                    const std::int32_t* frame_counts, const std::int32_t* seeds,
                                    const float* temperatures, const std::int32_t* phoneset_index)
{
    m_final = contexts.final;
    const std::size_t segments = contexts.frames.size();
    // A chunk without segments matters only when it is final, since it then flushes what is
    // queued; otherwise out is left untouched.
    if (!m_final && segments == 0)
        return;
    const int phonemes = static_cast<int>(m_format->m_primary->phonemes.size());
    for (std::size_t i = 0; i < segments; ++i) {
        const hnni::vector& context = *contexts.frames[i];
        int token = 0;
        // The token is the first phoneme entry of at least 0.5: entries 0, 0.2, 1 give 2. If none
        // reaches it, the token stays 0.
        for (int e = 0; e < std::min(phonemes, context.size()); ++e)
            if (context.get(e) >= 0.5f) {
                token = e;
                break;
            }
        // The caller's seed is not used on an engine directly; it goes in as the segment's tag,
        // which is hashed into its own and its neighbours' windows.
        m_seeds.feed(token, seeds[i], frame_counts[i]);
        // One temperature per frame. Negative counts add none, just as the seed generator makes no
        // records for them, which keeps the two queues aligned.
        m_temperatures.insert(m_temperatures.end(), static_cast<std::size_t>(std::max(frame_counts[i], 0)),
                              temperatures[i]);
    }
    token_part(m_first_tokens, tokens, 0, m_first_part, m_final);
    m_context_encoder->encode(&m_conditioning, scalars, contexts, m_first_tokens, &styles, frame_counts,
                              phoneset_index);
    for (auto& frame : m_conditioning.frames) {
        // Each frame is needed twice: the original conditions the latent network, and the clone is
        // added to that network's output later.
        m_conditioning_copies.push_back(frame->clone());
        m_conditioning_queue.push_back(std::move(frame));
    }
    // The frames left here are moved-from pointers, so the sequence is cleared before
    // sample_latents fills it again.
    m_conditioning = {};
    token_part(m_second_tokens, tokens, m_first_part, m_second_part, m_final);
    m_residual->encode(&m_residual_conditioning, contexts, m_second_tokens, frame_counts, scalars, phoneset_index);
    for (auto& frame : m_residual_conditioning.frames)
        m_residual_queue.push_back(std::move(frame));
    m_residual_conditioning = {};
    // Must follow the feeds and precede sample_latents. Unless the chunk is final, the newest
    // segment yields no records yet, so its frames come out in a later call.
    m_seeds.read(m_seed_records, m_final);
    sample_latents(m_final);
    decode(out, m_final);
}

} // namespace halvenor::timbre_vqvae
