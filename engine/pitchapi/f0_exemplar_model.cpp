/*
 * Builds a pitch curve by adding stored deviation snippets to a note baseline. generate first lets
 * the attribute model fill in the notes, because the baseline and the transition centres depend on
 * those predictions. deviation_curve then takes each pair of neighbouring notes, ranks the
 * exemplars by key distance, scores the nearest by how well their snippets fit the frames
 * available, and overlays the winner. configure_children must have succeeded beforehand, since the
 * other methods use the child pointers it sets without testing them.
 */
#include "engine/pitchapi/f0_exemplar_model.h"

#include "engine/inference/data_components.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/models/blocks/normalizers/normalizers.h"
#include "engine/pitchapi/note_baseline.h"
#include "engine/synth/types/frame_period.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qlx {

namespace {

constexpr std::size_t candidate_count = 50;
// A score is the key distance plus the mean fit's distance from 1, so 0 is a perfect match. A
// transition whose best score exceeds this limit keeps the plain baseline.
constexpr float worst_accepted_score = 0.5f;
// In the order of transition_features: both log durations and the interval weigh 1, the level a
// quarter, and the two rest flags 5, so a rest mismatch costs most per unit of difference.
constexpr std::array<float, 6> key_weights{1.0f, 1.0f, 1.0f, 0.25f, 5.0f, 5.0f};

// Gives null for a null component, one of another type, or a matrix that is not dense.
const hnni::matrix_dense* dense_of(const hnni::component* c)
{
    const auto* m = dynamic_cast<const hnni::comp_matrix*>(c);
    return m != nullptr ? dynamic_cast<const hnni::matrix_dense*>(m->m_matrix) : nullptr;
}

f0_features normalized_transition(const f0_note_attr_model& attributes, const api::f0_note& current,
                                   const api::f0_note& next)
{
    f0_features f = f0_note_attr_model::transition_features(current, next);
    const qlslab::maxmin_normalizer& normalizer = attributes.transition_normalizer();
    // nearest_exemplars compares these values directly with the stored keys, so both have to be on
    // the normalizer's scale.
    for (std::size_t j = 0; j < f.size(); ++j)
        f[j] = normalizer.normalize_value(static_cast<int>(j), f[j], true);
    return f;
}

} // namespace

void f0_exemplar_model::attach(hnni::loader& target)
{
    hnni::backend* backend = target.pool().backend();
    target.register_handler("_f0ebv1", [backend](const unsigned char*, int, std::vector<const hnni::component*>) {
        return std::make_unique<f0_exemplar_model>(backend);
    });
}

bool f0_exemplar_model::configure_children()
{
    if (m_children.size() != 4)
        return false;
    // These pointers do not own anything; m_children keeps the objects alive.
    m_attributes = dynamic_cast<f0_note_attr_model*>(m_children[0].get());
    m_exemplars = m_children[1].get();
    const auto* keys = dynamic_cast<const hnni::comp_matrix*>(m_children[2].get());
    const auto* anchors = dynamic_cast<const hnni::comp_vector*>(m_children[3].get());
    if (!m_attributes || !m_exemplars || !keys || !anchors)
        return false;
    m_keys = dynamic_cast<hnni::matrix_dense*>(keys->m_matrix);
    m_anchors = anchors->m_vector;
    // Six key columns are read per row and one anchor per row.
    return m_keys != nullptr && m_keys->cols() >= 6 && m_anchors != nullptr && m_anchors->size() >= m_keys->rows();
}

std::int32_t f0_exemplar_model::exemplar_count() const
{
    return m_keys->rows();
}

std::vector<std::pair<std::int32_t, float>> f0_exemplar_model::nearest_exemplars(const f0_features& query,
                                                                                 std::size_t k) const
{
    const std::int32_t rows = exemplar_count();
    std::vector<float> distance(static_cast<std::size_t>(rows));
    for (std::int32_t r = 0; r < rows; ++r) {
        const float key_interval = m_keys->get(r, 2);
        const bool opposite = (key_interval < 0.0f) != (query[2] < 0.0f);
        float sum = 0.0f;
        // Intervals of opposite sign cost a flat 100, far above the accepted score, so such an
        // exemplar can be listed but never overlaid. The tolerance spares values that straddle
        // zero: -0.0004 against 0.0003 differs by only 0.0007 and is compared normally.
        if (std::abs(key_interval - query[2]) > 0.001f && opposite) {
            sum = 100.0f;
        } else {
            for (std::size_t j = 0; j < query.size(); ++j)
                sum += key_weights[j] * std::abs(m_keys->get(r, static_cast<int>(j)) - query[j]);
        }
        distance[static_cast<std::size_t>(r)] = sum;
    }
    std::vector<std::int32_t> order(static_cast<std::size_t>(rows));
    std::iota(order.begin(), order.end(), 0);
    // Stability keeps exemplars of equal distance in table order, which makes the choice
    // repeatable.
    std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        return distance[static_cast<std::size_t>(a)] < distance[static_cast<std::size_t>(b)];
    });
    // A table smaller than k gives all it has.
    order.resize(std::min(order.size(), k));
    std::vector<std::pair<std::int32_t, float>> nearest;
    for (std::int32_t r : order)
        nearest.emplace_back(r, distance[static_cast<std::size_t>(r)]);
    return nearest;
}

const hnni::matrix_dense* f0_exemplar_model::snippet(std::int32_t exemplar) const
{
    if (exemplar < 0 || static_cast<std::size_t>(exemplar) >= m_exemplars->m_children.size())
        return nullptr;
    const hnni::matrix_dense* s = dense_of(m_exemplars->m_children[static_cast<std::size_t>(exemplar)].get());
    return s != nullptr && s->cols() >= 2 ? s : nullptr;
}

std::int32_t f0_exemplar_model::anchor_row(std::int32_t exemplar, std::int32_t rows) const
{
    const float anchor = m_anchors->get(exemplar);
    // A damaged anchor (negative, past the snippet or NaN) would send reads outside the snippet.
    if (!(anchor >= 0.0f))
        return 0;
    // Compared as floats before the cast, because converting a float too large for the integer
    // type is undefined.
    if (anchor >= static_cast<float>(rows))
        return rows;
    return static_cast<std::int32_t>(anchor);
}

float f0_exemplar_model::exemplar_fit(std::int32_t exemplar, std::int32_t before, std::int32_t after) const
{
    const hnni::matrix_dense* s = snippet(exemplar);
    if (s == nullptr)
        return 0.0f;
    const std::int32_t rows = s->rows();
    const std::int32_t c = anchor_row(exemplar, rows);
    // Both clamps rely on anchor_row staying within [0, rows]. With 100 rows, centre 40, before 60
    // and after 30, b is 40 and a is 30, so column 1 is averaged over rows 0 to 69.
    const std::int32_t b = std::clamp(before, 0, c);
    const std::int32_t a = std::clamp(after, 0, rows - c);
    // Avoids a division by zero; a fit of 0 adds 1 to the score, which alone rules the exemplar
    // out.
    if (a + b == 0)
        return 0.0f;
    float sum = 0.0f;
    for (std::int32_t r = c - b; r < c + a; ++r)
        sum += s->get(r, 1);
    return sum / static_cast<float>(b + a);
}

void f0_exemplar_model::overlay(std::vector<float>& curve, std::int32_t exemplar, std::int32_t centre,
                                std::int32_t before, std::int32_t after) const
{
    // The exemplar must have a usable snippet; deviation_curve skips those without one before
    // choosing.
    const hnni::matrix_dense& s = *snippet(exemplar);
    const std::int32_t rows = s.rows();
    const std::int32_t c = anchor_row(exemplar, rows);
    // At most 65% of the snippet on each side is used: with 100 rows and centre 40, that is 26
    // rows before and 39 after. A negative before or after, possible when the centre is shifted
    // past a note's edge, makes its loop run zero times.
    const std::int32_t b = std::min(before, static_cast<std::int32_t>(c * 0.65));
    const std::int32_t a = std::min(after, static_cast<std::int32_t>((rows - c) * 0.65));
    const auto size = static_cast<std::int64_t>(curve.size());
    // Frames outside the curve are dropped, and snippets of neighbouring transitions add up where
    // they overlap.
    const auto add = [&](std::int64_t frame, float value) {
        if (frame >= 0 && frame < size)
            curve[static_cast<std::size_t>(frame)] += value;
    };
    // A linear fade-in from 0 before the centre, a fade-out from 1 after it.
    for (std::int32_t k = 0; k < b; ++k) {
        // With b = 4 the weights are 0, 0.25, 0.5 and 0.75; the centre frame then gets the full 1
        // from the second loop.
        const float weight = (1.0f / static_cast<float>(b)) * static_cast<float>(k);
        add(static_cast<std::int64_t>(centre) - b + k, s.get(c - b + k, 0) * weight);
    }
    for (std::int32_t k = 0; k < a; ++k) {
        const float weight = 1.0f - static_cast<float>(k) / static_cast<float>(a);
        add(static_cast<std::int64_t>(centre) + k, s.get(c + k, 0) * weight);
    }
}

std::vector<float> f0_exemplar_model::deviation_curve(const std::vector<api::f0_note>& notes, std::int32_t frames) const
{
    const double inverse = 1.0 / m_attributes->frame_period();
    if (frames < 1) {
        double total = 0.0;
        for (const auto& n : notes)
            total += n.duration;
        frames = saturate_to<std::int32_t>(total * inverse);
    }
    std::vector<float> curve(static_cast<std::size_t>(std::max(frames, 0)), 0.0f);
    double onset = 0.0;
    // Transitions need a following note, so the last note starts none, and a single note yields a
    // curve of zeros.
    for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
        const api::f0_note& current = notes[i];
        const api::f0_note& next = notes[i + 1];
        const double boundary = onset + current.duration;
        // Positions are held to 2^24 frames (hours at the finest period), so their differences fit.
        const auto frame_at = [inverse](double t) {
            return std::clamp(saturate_to<std::int32_t>(t * inverse), -(1 << 24), 1 << 24);
        };
        // A positive offset moves the centre earlier. At 80 frames a second, with onset 1.0, two
        // notes of 0.5 s and an offset of 0.125 s, the centre is frame 110, with 30 frames back to
        // the current note's start and 50 on to the next note's end.
        const std::int32_t centre = frame_at(boundary - next.transition_offset);
        const std::int32_t before = centre - frame_at(onset);
        const std::int32_t after = frame_at(boundary + next.duration) - centre;
        // Advanced before the acceptance test below, so that a skipped transition does not shift
        // the later ones.
        onset = boundary;

        float best = 1e10f;
        std::int32_t chosen = -1;
        for (const auto& [exemplar, distance] :
             nearest_exemplars(normalized_transition(*m_attributes, current, next), candidate_count)) {
            if (snippet(exemplar) == nullptr)
                continue;
            // The nearest key does not always win: distance 0.1 with fit 0.7 scores 0.4, while
            // distance 0.2 with fit 0.95 scores 0.25.
            const auto score =
                static_cast<float>(std::abs(1.0 - static_cast<double>(exemplar_fit(exemplar, before, after))) + distance);
            if (score < best) {
                best = score;
                chosen = exemplar;
            }
        }
        if (chosen < 0 || best > worst_accepted_score)
            continue;
        overlay(curve, chosen, centre, before, after);
    }
    // Snippet deviations are in the note normalizer's pitch units, so dividing by its scale turns
    // them into semitones.
    const float to_semitones = 1.0f / m_attributes->pitch_scale();
    for (float& v : curve)
        v *= to_semitones;
    return curve;
}

std::vector<float> f0_exemplar_model::generate(std::vector<api::f0_note>& notes, bool vibrato, std::int32_t frames)
{
    m_attributes->predict_attributes(notes);
    std::vector<float> curve = note_baseline_curve(notes, vibrato, frames, m_attributes->frame_period());
    if (curve.empty())
        return curve;
    // The baseline settles the length, so both curves cover the same frames even when the caller
    // left the count open.
    const std::vector<float> deviation = deviation_curve(notes, static_cast<std::int32_t>(curve.size()));
    for (std::size_t k = 0; k < curve.size() && k < deviation.size(); ++k)
        curve[k] += deviation[k];
    return curve;
}

} // namespace qlx
