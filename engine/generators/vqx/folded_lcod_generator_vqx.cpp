/*
 * Feeds one phoneme segment at a time to the child sampler and hands on whatever frames come back.
 * process_phoneme builds per-segment and per-frame inputs in member sequences that are resized and
 * reused, runs the sampler, then passes its output through the format and into assemble_frames.
 * The style vector and the phoneset index are set between segments and read by the next one.
 * Nearly everything here dereferences the sampler or the style, so configure_children has to
 * succeed first.
 */
#include "engine/generators/vqx/folded_lcod_generator_vqx.h"

#include "engine/generators/support/embedding_row.h"
#include "engine/generators/vqx/vqvae_2d_diff_sampler.h"
#include "engine/inference/data_components.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/features/style_book.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/families/timbre/folded_timbre_format.h"

#include <algorithm>

namespace halvenor::timbre_vqvae {

folded_lcod_generator_vqx::folded_lcod_generator_vqx(hnni::backend* owner) : hnni::component(owner)
{
    m_queue_normalized = false;
}

// An empty tag selects index 0; any other tag is looked up through the format, which belongs to
// the sampler, so the children must be configured by then.
void folded_lcod_generator_vqx::set_language(const std::string& tag)
{
    qlslab::folded_lcod_generator::set_language(tag);
    m_phoneset_index = tag.empty() ? 0 : format()->language_index(tag);
}

// Entries beyond the given values keep what they had: with a style of 8 and 5 values, entries 5 to
// 7 stay unchanged.
void folded_lcod_generator_vqx::set_style_weights(const std::vector<float>& values)
{
    const int n = std::min(m_style->size(), static_cast<int>(values.size()));
    for (int i = 0; i < n; ++i)
        m_style->set(i, values[static_cast<std::size_t>(i)]);
}

std::unique_ptr<qlslab::folded_lcod_generator> folded_lcod_generator_vqx::clone() const
{
    auto copy = hnni::clone_as(static_cast<const hnni::component&>(*this), nullptr);
    // The cast crosses from the component base to the generator base, and release hands the
    // ownership over to the returned pointer.
    return std::unique_ptr<qlslab::folded_lcod_generator>(dynamic_cast<folded_lcod_generator_vqx*>(copy.release()));
}

std::unique_ptr<hnni::component> folded_lcod_generator_vqx::clone(const hnni::parameter_pool* pool) const
{
    return qlslab::clone_children(*this, std::make_unique<folded_lcod_generator_vqx>(clone_backend(pool)), pool);
}

qlslab::folded_timbre_format* folded_lcod_generator_vqx::format() const
{
    return m_sampler->m_format;
}

bool folded_lcod_generator_vqx::configure_children()
{
    // generate copies the style into every frame, so a model must bring one.
    if (m_children.size() != 2)
        return false;
    m_sampler = qlslab::child_as<vqvae_2d_diff_sampler_stu>(*this, 0);
    if (!m_sampler)
        return false;
    m_style_book = qlslab::child_as<qlslab::style_book>(*this, 1);
    // A plain vector child is cloned, so set_style_weights changes this generator's own copy and
    // not the child. In that case the style book pointer may stay null.
    if (hnni::vector* given = hnni::child_vector(m_children[1].get()))
        m_style = given->clone();
    else if (m_style_book)
        m_style = m_style_book->default_style();
    else
        return false;
    if (!m_style)
        return false;
    reset_stream(false);
    return true;
}

void folded_lcod_generator_vqx::process_phoneme(hnni::vector* features, const hnni::sequence& normalized,
                                                bool final, std::int32_t seed, float scale)
{
    const std::size_t n = normalized.frames.size();
    // The segment is a single context frame, which is why count, seed, temperature and phoneset
    // index can be passed below as the addresses of single values.
    hnni::resize_vector_list(m_context.frames, m_backend, 1, features->size());
    features->copy_to(*m_context.frames.front());
    m_context.final = final;
    hnni::resize_vector_list(m_styles.frames, m_backend, static_cast<int>(n), m_style->size());
    m_styles.final = final;
    hnni::resize_vector_list(m_tokens.frames, m_backend, static_cast<int>(n), m_sampler->token_size());
    m_tokens.final = final;
    std::vector<float> scalars(n);
    for (std::size_t i = 0; i < n; ++i) {
        m_style->copy_to(*m_styles.frames[i]);
        qlx::lookup_row(*m_sampler->m_token_embedding, *m_tokens.frames[i], 0);
        scalars[i] = normalized.frames[i]->get(0);
    }
    // A segment scale of 0.8 with a generator scale of 0.5 gives the sampler a temperature of 0.4.
    const float temperature = scale * m_temperature_scale;
    const auto count = static_cast<std::int32_t>(n);
    m_sampler->run(&m_output, m_context, m_styles, m_tokens, scalars.data(), &count, &seed, &temperature,
                   &m_phoneset_index);
    format()->finish_frames(&m_output, m_output, false);
    assemble_frames(m_output);
}

// Clears the stream flags along with the sampler; the style and the phoneset index carry over into
// the next stream.
void folded_lcod_generator_vqx::reset(bool)
{
    m_sampler->reset();
    m_output.final = m_context.final = m_styles.final = m_tokens.final = false;
}

} // namespace halvenor::timbre_vqvae
