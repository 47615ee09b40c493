/*
 * Generates timbre frames phoneme by phoneme with a diffusion sampler whose noise seeds come from
 * a stream of phoneme tokens. process_segment sets the language and styles of a segment and calls
 * push_phoneme; process_phoneme then builds the sampler's inputs, runs it and passes the finished
 * frames on for assembly. Sampling parameters and scales wait in queues and are used up one per
 * phoneme. The children must be configured before anything else, since the format too is reached
 * through the sampler.
 */
#include "engine/generators/timbre/codeswitching_lcod_generator.h"

#include "engine/generators/registry/tag_registration.h"
#include "engine/generators/seeds/seed_hash.h"
#include "engine/generators/timbre/timbre_rldm_sampler.h"
#include "engine/inference/data_components.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/features/style_book.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/families/timbre/folded_timbre_format.h"

#include <algorithm>

namespace qlx {

codeswitching_lcod_generator_dds::codeswitching_lcod_generator_dds(hnni::backend* owner) : hnni::component(owner)
{
    m_queue_normalized = false;
}

// The sampler adds its own tags as well, because it is a child of this component and a loader has
// to be able to build both.
void codeswitching_lcod_generator_dds::attach_handler(hnni::loader& target)
{
    register_tag(target, "_rldtg0", qlslab::make_plain<codeswitching_lcod_generator_dds>);
    timbre_rldm_sampler::attach_handler(target);
}

// Copies the object as a plain component without a parameter pool and casts the result back to the
// interface type. A null copy stays null.
std::unique_ptr<qlslab::folded_lcod_generator> codeswitching_lcod_generator_dds::clone() const
{
    auto copy = hnni::clone_as(static_cast<const hnni::component&>(*this), nullptr);
    return std::unique_ptr<qlslab::folded_lcod_generator>(
        dynamic_cast<codeswitching_lcod_generator_dds*>(copy.release()));
}

std::unique_ptr<hnni::component> codeswitching_lcod_generator_dds::clone(const hnni::parameter_pool* pool) const
{
    return qlslab::clone_children(*this, std::make_unique<codeswitching_lcod_generator_dds>(clone_backend(pool)),
                                  pool);
}

// Valid only after configure_children has found the sampler, since the format belongs to it.
qlslab::folded_timbre_format* codeswitching_lcod_generator_dds::format() const
{
    return m_sampler->m_format;
}

bool codeswitching_lcod_generator_dds::configure_children()
{
    // The sampler's per-frame style inputs come from the style book, so a model without one
    // cannot generate.
    if (m_children.size() != 2)
        return false;
    // The order of the children is fixed: sampler first, style book second. A child of another
    // type gives null and the model is refused.
    m_sampler = qlslab::child_as<timbre_rldm_sampler>(*this, 0);
    m_style_book = qlslab::child_as<qlslab::style_book>(*this, 1);
    if (!m_sampler || !m_style_book)
        return false;
    // Comes after both pointers are checked, because reset calls through m_sampler.
    reset_stream(false);
    return true;
}

std::int32_t codeswitching_lcod_generator_dds::process_segment(hnni::sequence* out, const std::string& phoneme,
                                                               const std::string& language,
                                                               const hnni::sequence& features,
                                                               const std::vector<std::vector<float>>& style_weights,
                                                               bool final, std::int32_t seed)
{
    m_language = language;
    m_language_index = format()->language_index(language);
    // A borrowed pointer to the caller's weights, set just for the call below and cleared after
    // it, so that a later phoneme pushed without styles does not read a list that may be gone.
    m_segment_styles = &style_weights;
    const std::int32_t released = push_phoneme(out, phoneme, features, final, seed, 1.0f);
    m_segment_styles = nullptr;
    return released;
}

void codeswitching_lcod_generator_dds::process_phoneme(hnni::vector* features, const hnni::sequence& normalized,
                                                       bool final, std::int32_t seed, float)
{
    const int m = features->size();
    const std::size_t n = normalized.frames.size();
    // The phoneme is one context vector for all its frames, while the styles below have one vector
    // per frame.
    hnni::resize_vector_list(m_context.frames, m_backend, 1, m);
    m_context.final = final;
    features->copy_to(*m_context.frames.front());

    const int style_size = m_style_book->style_size();
    hnni::resize_vector_list(m_styles.frames, m_backend, static_cast<int>(n), style_size);
    m_styles.final = final;
    std::vector<float> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        hnni::vector& style = *m_styles.frames[i];
        // The vectors are reused from phoneme to phoneme, so old values are wiped first. Frames
        // without weights stay at zero. With a style size of 4 and 2 given values, the last two
        // stay 0; surplus values are dropped.
        style.zero();
        if (m_segment_styles && i < m_segment_styles->size()) {
            const std::vector<float>& given = (*m_segment_styles)[i];
            for (int j = 0; j < std::min(style_size, static_cast<int>(given.size())); ++j)
                style.set(j, given[static_cast<std::size_t>(j)]);
        }
        w[i] = normalized.frames[i]->get(0);
    }

    // The token is the position of the largest positive value, with the last feature left out. For
    // 0, 0.2, 0.9, 5 it is 2, as the 5 is not looked at. On a tie the first one wins, and with
    // nothing above 0 the token is 0.
    float best = 0.0f;
    int token = 0;
    for (int u = 0; u + 1 < m; ++u)
        if (features->get(u) > best) {
            best = features->get(u);
            token = u;
        }
    // Must come before the sampler runs, which draws from m_seed. The token is hashed as decimal
    // text and lasts n steps, with the caller's seed as salt.
    m_seed.push(decimal(token), static_cast<std::int32_t>(n), seed);

    // One entry is taken per phoneme, so entries have to be queued in the order of the phonemes.
    // With an empty queue the defaults apply, and the scale is 1.
    dds_sampling_parameters p;
    if (!m_sampling_parameters.empty()) {
        p = m_sampling_parameters.front();
        m_sampling_parameters.pop_front();
    }
    float scale = 1.0f;
    if (!m_phoneme_scales.empty()) {
        scale = m_phoneme_scales.front();
        m_phoneme_scales.pop_front();
    }
    // The sampler takes these settings per frame, so the phoneme's values are repeated n times.
    // Count, language and scale are single values, as there is one phoneme.
    const std::vector<float> diffusion(n, p.diffusion_temp), source(n, p.source_temp), guidance(n, p.guidance);
    const auto count = static_cast<std::int32_t>(n);
    m_sampler->run(&m_output, m_context, m_styles, w.data(), &count, m_seed, diffusion.data(), source.data(),
                   guidance.data(), &m_language_index, &scale);
    // Works in place: m_output is both source and target, and it has to be finished before the
    // frames are assembled.
    format()->finish_frames(&m_output, m_output, false);
    assemble_frames(m_output);
}

void codeswitching_lcod_generator_dds::reset(bool)
{
    // Sampler state and seed history go together; if either were kept, the same score would not
    // render the same after a reset.
    m_sampler->reset();
    m_seed.reset();
    m_output.final = m_context.final = m_styles.final = false;
    // Settings still waiting are dropped too, so those meant for the next stream must be queued
    // after the reset. The language is kept.
    m_sampling_parameters.clear();
    m_phoneme_scales.clear();
}

} // namespace qlx
