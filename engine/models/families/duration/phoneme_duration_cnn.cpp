/*
 * Streams notes through the duration network and matches its values back to notes. Values may
 * arrive later than their rows, so notes and values wait in separate queues, and pop_durations
 * joins them by phoneme count. push_note feeds one note, flush ends the phrase, and both finish by
 * trying to pop. After a flush, reset must run before the next phrase.
 */
#include "engine/models/families/duration/phoneme_duration_cnn.h"

#include "engine/inference/data_components.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/families/duration/duration_format.h"

namespace qlslab {

std::unique_ptr<hnni::component> phoneme_duration_cnn::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<phoneme_duration_cnn>(clone_backend(pool), m_conditioned, m_language_embedded);
    return clone_children(*this, std::move(copy), pool);
}

// Replacing m_input also drops the final mark that flush sets, so the next phrase can be flushed
// again. The language tag is kept.
void phoneme_duration_cnn::reset()
{
    m_pending_notes.clear();
    m_pending_values.clear();
    m_rows = {};
    m_input = {};
    m_output = {};
    hnni::module::reset();
}

bool phoneme_duration_cnn::configure_children()
{
    const std::size_t expected = 2 + (m_conditioned ? 1 : 0) + (m_language_embedded ? 1 : 0);
    m_format = child_as<duration_format>(*this, 0);
    m_network = child_as<hnni::module>(*this, 1);
    m_condition = m_conditioned && m_children.size() > 2 ? hnni::child_vector(m_children[2].get()) : nullptr;
    // The embedding sits at index 3, behind the condition vector, so a language-embedded model
    // must be conditioned too: without the condition, only 3 children are expected and index 3
    // cannot exist.
    m_language_embedding = m_language_embedded ? child_as<hnni::layer_embedding>(*this, 3) : nullptr;
    if (m_children.size() != expected || !m_format || !m_network || (m_conditioned && !m_condition)
        || (m_language_embedded && !m_language_embedding))
        return false;
    // Every language index of the format selects an embedding column.
    if (m_language_embedding
        && m_language_embedding->count() < std::max<int>(1, static_cast<int>(m_format->m_languages.size())))
        return false;
    if (m_language_embedded) {
        m_language.clear();
        m_embedding_row = m_backend->new_vector(m_language_embedding->dim(), true, false);
    }
    return true;
}

void phoneme_duration_cnn::forward(hnni::sequence* out, const hnni::sequence& in)
{
    m_network->forward(out, in);
}

int phoneme_duration_cnn::delay() const
{
    return m_network->delay();
}

void phoneme_duration_cnn::set_language(const std::string& tag)
{
    if (m_language_embedded)
        m_language = tag;
}

int phoneme_duration_cnn::condition_size() const
{
    return m_condition ? m_condition->size() : 0;
}

int phoneme_duration_cnn::language_embedding_size() const
{
    return m_language_embedding ? m_language_embedding->dim() : 0;
}

// Lays out each frame as feature row, condition, language embedding. With sizes 50, 8 and 4, the
// frame has 62 values and the embedding starts at 58. The languages vector must hold one index per
// row.
void phoneme_duration_cnn::assemble_input(const std::vector<int>& languages)
{
    const int w = m_format->m_width;
    const int c = condition_size();
    const int width = w + c + language_embedding_size();
    hnni::resize_vector_list(m_input.frames, m_backend, static_cast<int>(m_rows.frames.size()), width);
    for (std::size_t r = 0; r < m_rows.frames.size(); ++r) {
        hnni::vector& frame = *m_input.frames[r];
        copy_elements(*m_rows.frames[r], frame, 0, w);
        if (m_condition)
            copy_elements(*m_condition, frame, w, c);
        if (m_language_embedding) {
            m_language_embedding->lookup(m_embedding_row.get(), languages[r]);
            copy_elements(*m_embedding_row, frame, w + c, language_embedding_size());
        }
    }
}

void phoneme_duration_cnn::take_outputs()
{
    // One value is queued per output frame, its element 0, so the counts match only if the network
    // yields one frame per phoneme.
    for (const auto& frame : m_output.frames)
        m_pending_values.push_back(frame->get(0));
}

bool phoneme_duration_cnn::push_note(std::vector<float>& durations, const note& n)
{
    m_pending_notes.push_back(n);
    std::vector<int> languages;
    m_format->make_features(&m_rows, languages, n, m_language);
    // Without a condition there is nothing to append, so the rows go to the network directly and
    // m_input serves only flush.
    if (m_conditioned) {
        assemble_input(languages);
        m_network->forward(&m_output, m_input);
    } else {
        m_network->forward(&m_output, m_rows);
    }
    take_outputs();
    return pop_durations(durations);
}

bool phoneme_duration_cnn::flush(std::vector<float>& durations)
{
    // Only the first flush of a phrase runs the network; later ones just pop. The frames are
    // emptied so the last note's rows are not fed twice and the final mark alone drives out
    // held-back values.
    if (!m_input.final) {
        m_input.frames.clear();
        m_input.final = true;
        m_network->forward(&m_output, m_input);
        take_outputs();
    }
    return pop_durations(durations);
}

// Hands out a note only when all its values are there. With pending notes of 3 and 2 phonemes and
// 4 values, the first call takes 3; the next returns false and leaves 1 waiting. A note without
// phonemes needs no values and is ready as soon as it is oldest.
bool phoneme_duration_cnn::pop_durations(std::vector<float>& durations)
{
    durations.clear();
    if (m_pending_notes.empty() || m_pending_values.size() < m_pending_notes.front().phonemes.size())
        return false;
    const note& oldest = m_pending_notes.front();
    for (std::size_t i = 0; i < oldest.phonemes.size(); ++i) {
        durations.push_back(m_pending_values.front());
        m_pending_values.pop_front();
    }
    // The tag is read again here, so it should not change between pushing a note and popping it;
    // otherwise its phonemes may map through a different phone set than its features did.
    m_format->make_durations(durations, oldest, m_language);
    m_pending_notes.pop_front();
    return true;
}

} // namespace qlslab
