/*
 * Predicts, for each note of a phrase, a bend at its start and end, as an offset and a fraction.
 * The format turns notes into normalized rows, three modules run in sequence to give hidden
 * frames, and from those two classification heads pick the offsets while a regression module gives
 * the fractions. predict handles a whole phrase in one call and clears its intermediate outputs
 * afterwards.
 */
#include "engine/models/families/notebend/notebend_model.h"

#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/distributions/categorical_layers.h"
#include "engine/models/blocks/normalizers/normalizers.h"
#include "engine/models/blocks/registry/component_support.h"

#include <cmath>
#include <string>

namespace qlslab {

namespace {

constexpr int row_size = 4;
// The middle of the 25 classes: subtracting it turns classes 0 to 24 into offsets -12 to 12, with
// 0 for no bend.
constexpr int no_ornament = 12;
constexpr float long_note = 2.0f;

// The first maximum wins.
int first_argmax(const hnni::vector& v)
{
    int best = 0;
    // If no value exceeds this floor, as in an empty vector, the result is class 0.
    float best_value = -1e10f;
    for (int i = 0; i < v.size(); ++i)
        if (v.get(i) > best_value) {
            best_value = v.get(i);
            best = i;
        }
    return best;
}

// Offsets of notes longer than 2 s shrink in proportion and truncate toward zero.
std::int32_t shrink_offset(std::int32_t offset, float duration)
{
    // An offset of 5 on a 3 s note becomes 10 / 3, cut to 3, and -5 becomes -3; an offset of 1
    // vanishes.
    return static_cast<std::int32_t>(static_cast<float>(offset * 2.0) / duration);
}

// Called before frames are indexed by note. Surplus frames pass; only a shortage throws.
void require_frames(const hnni::sequence& s, std::size_t n, const char* what)
{
    if (s.frames.size() < n)
        throw hnni::shape_error(std::string(what) + ": " + std::to_string(s.frames.size()) + " frames for "
                                + std::to_string(n) + " notes");
}

} // namespace

std::unique_ptr<hnni::component> notebend_format::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<notebend_format>(clone_backend(pool)), pool);
}

bool notebend_format::configure_children()
{
    m_normalizer = child_as<normalizer_base>(*this, 0);
    return m_children.size() == 1 && m_normalizer
        && m_normalizer->covers(row_size);
}

void notebend_format::make_features(hnni::sequence* rows, const std::vector<note>& notes) const
{
    hnni::resize_vector_list(rows->frames, m_backend, static_cast<int>(notes.size()), row_size);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const note& n = notes[i];
        hnni::vector& row = *rows->frames[i];
        // Pitch enters as the step from the previous note, 4 for 60 followed by 64. The first note
        // has no predecessor and gets 0.
        row.set(0, i == 0 ? 0.0f : static_cast<float>(n.pitch - notes[i - 1].pitch));
        // Negative durations count as zero, and the 0.001 keeps the logarithm finite, at about
        // -6.9.
        row.set(1, std::log(std::max(0.0f, n.duration) + 0.001f));
        // Kinds 0 and 1 each have their own flag; any other kind leaves both at 0.
        row.set(2, n.kind == 0 ? 1.0f : 0.0f);
        row.set(3, n.kind == 1 ? 1.0f : 0.0f);
    }
    m_normalizer->normalize_sequence(rows, *rows, true);
}

std::unique_ptr<hnni::component> centralized_notebend_gru::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<centralized_notebend_gru>(clone_backend(pool));
    // The biases are plain members, not children, so clone_children is not given them through the
    // new object and they are copied by hand.
    copy->m_start_bias = m_start_bias;
    copy->m_end_bias = m_end_bias;
    return clone_children(*this, std::move(copy), pool);
}

bool centralized_notebend_gru::configure_children()
{
    m_format = child_as<notebend_format>(*this, 0);
    m_first = child_as<hnni::module>(*this, 1);
    m_second = child_as<hnni::module>(*this, 2);
    m_third = child_as<hnni::module>(*this, 3);
    m_heads = child_as<multi_categorical_output_layer>(*this, 4);
    m_regression = child_as<hnni::module>(*this, 5);
    // Both heads must fill their 25 classes.
    if (m_children.size() != 6 || !m_format || !m_first || !m_second || !m_third || !m_heads || !m_regression
        || m_heads->m_linears.size() < 2 || m_heads->class_count() != classes)
        return false;
    m_start_distribution = m_backend->new_vector(classes, true, false);
    m_end_distribution = m_backend->new_vector(classes, true, false);
    return true;
}

std::vector<note_bend> centralized_notebend_gru::predict(const std::vector<note>& notes)
{
    m_format->make_features(&m_rows, notes);
    // The rows are the whole phrase, so they are marked final before the first module runs; the
    // checks below need one frame per note from this single pass.
    m_rows.final = true;
    m_first->forward(&m_first_out, m_rows);
    m_second->forward(&m_second_out, m_first_out);
    m_third->forward(&m_hidden, m_second_out);
    m_regression->forward(&m_regression_out, m_hidden);
    require_frames(m_hidden, notes.size(), "note-bend hidden sequence");
    require_frames(m_regression_out, notes.size(), "note-bend regression");

    std::vector<note_bend> bends;
    const std::vector<hnni::vector*> heads{m_start_distribution.get(), m_end_distribution.get()};
    for (std::size_t i = 0; i < notes.size(); ++i) {
        m_heads->compute_logits(heads, m_hidden.frames[i].get());
        for (hnni::vector* d : heads)
            d->softmax(*d);
        // A bias above 1 makes a bend more likely. With shares of 0.5 for class 12 and 0.3 for
        // class 14, a bias of 2 lowers the first to 0.25 and the offset becomes 2. The shares need
        // not sum to 1 again, as only the largest is sought.
        m_start_distribution->set(no_ornament, m_start_distribution->get(no_ornament) / m_start_bias);
        m_end_distribution->set(no_ornament, m_end_distribution->get(no_ornament) / m_end_bias);
        const hnni::vector& shares = *m_regression_out.frames[i];
        // Longer vectors are accepted and their extra values ignored; require_size runs only to
        // throw for short ones.
        if (shares.size() < 2)
            hnni::require_size(shares, 2, "note-bend regression");
        note_bend bend;
        bend.start_offset = first_argmax(*m_start_distribution) - no_ornament;
        bend.end_offset = first_argmax(*m_end_distribution) - no_ornament;
        // The regression values are logarithms, so the fractions come out positive: 0 gives 1, and
        // larger values exceed 1.
        bend.start_fraction = std::exp(shares.get(0));
        bend.end_fraction = std::exp(shares.get(1));
        const float duration = notes[i].duration;
        // A note of exactly 2 s keeps its offsets, which the formula would leave unchanged anyway.
        if (duration > long_note) {
            bend.start_offset = shrink_offset(bend.start_offset, duration);
            bend.end_offset = shrink_offset(bend.end_offset, duration);
        }
        bends.push_back(bend);
    }
    // Intermediate frames are dropped so that the next phrase starts with empty outputs.
    for (hnni::sequence* s : {&m_first_out, &m_second_out, &m_hidden, &m_regression_out})
        *s = {};
    hnni::component::reset();
    return bends;
}

} // namespace qlslab
