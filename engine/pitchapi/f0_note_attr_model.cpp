/*
 * Predicts how pitch bends around note boundaries and writes the depths, widths and transition
 * offsets into the notes. predict_attributes turns the notes into rows of six features, normalises
 * them, runs the network over the whole sequence and decodes five outputs per note: two describe
 * the note's own right side, three the next note's left side. transition_features builds a
 * separate set of six for a pair of notes, meant for the transition normalizer. configure_children
 * has to succeed first, as it sets the network and normalizers used here.
 */
#include "engine/pitchapi/f0_note_attr_model.h"

#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/models/blocks/normalizers/normalizers.h"
#include "engine/synth/types/frame_period.h"
#include "engine/synth/types/split_string.h"

#include <cmath>
#include <cstring>

namespace qlx {

namespace {

// Saturates outside ±10, as the model was trained.
float attr_logistic(float z)
{
    if (z < -10.0f)
        return 0.0f;
    if (z > 10.0f)
        return 1.0f;
    return 1.0f / (1.0f + std::exp(-z));
}

// A transition width from its output: up to 40 frames, widened by 10/3.
double transition_width(double frame_period, float output)
{
    // Despite its name, the variable holds seconds. An output of 0 at a period of 0.005 s gives
    // 0.005 * 40 * 0.5 = 0.1 s, widened to about 0.333 s.
    const auto frames = static_cast<float>(frame_period * 40.0 * attr_logistic(output));
    return static_cast<float>(frames * 3.3333333);
}

bool cuts_transition(const api::f0_note& note)
{
    // Unlike is_feature_rest, this leaves out leading_rest, so depths beside a leading rest still
    // get their signs flipped.
    return note.kind == silence || note.kind == trailing_rest;
}

std::unique_ptr<hnni::vector> feature_vector(hnni::backend& backend, const f0_features& values)
{
    auto v = backend.new_vector(static_cast<int>(values.size()), false, false);
    for (std::size_t j = 0; j < values.size(); ++j)
        v->set(static_cast<int>(j), values[j]);
    return v;
}

} // namespace

bool is_feature_rest(const api::f0_note& note)
{
    return note.kind == silence || note.kind == leading_rest || note.kind == trailing_rest;
}

void f0_note_attr_model::attach(hnni::loader& target)
{
    hnni::backend* backend = target.pool().backend();
    target.register_handler("_f0mov1", [backend](const unsigned char* data, int size, std::vector<const hnni::component*>)
                                           -> std::unique_ptr<hnni::component> {
        // The node's data is exactly one 4-byte float, the frame period; any other size yields no
        // component.
        if (size != 4)
            return nullptr;
        float period = 0.0f;
        std::memcpy(&period, data, sizeof period);
        return std::make_unique<f0_note_attr_model>(backend, static_cast<double>(period));
    });
}

bool f0_note_attr_model::configure_children()
{
    if (m_children.size() != 3)
        return false;
    m_network = dynamic_cast<hnni::module*>(m_children[0].get());
    m_note_normalizer = dynamic_cast<qlslab::maxmin_normalizer*>(m_children[1].get());
    m_transition_normalizer = dynamic_cast<qlslab::maxmin_normalizer*>(m_children[2].get());
    // Six features are read from each normaliser; fewer would be read past their ends.
    return m_network && m_note_normalizer && m_transition_normalizer && m_note_normalizer->feature_count() >= 6
           && m_transition_normalizer->feature_count() >= 6 && is_usable_frame_period(m_frame_period);
}

void f0_note_attr_model::forward(hnni::sequence* out, const hnni::sequence& in)
{
    m_network->forward(out, in);
}

float f0_note_attr_model::pitch_scale() const
{
    // Index 4 is the pitch in note_features, so that order and this index must change together.
    return m_note_normalizer->scale(4);
}

f0_features f0_note_attr_model::note_features(const api::f0_note& note)
{
    const bool rest = is_feature_rest(note);
    const bool opens_syllable = note.kind == lyric_text || note.kind == phoneme_text || note.kind == next_syllable;
    float onset = rest || !opens_syllable ? 0.0f : 1.0f;
    float count = 1.0f;
    // A sung note brings its own voicing and phoneme count, which replace the values derived from
    // its kind.
    if (note.sung) {
        onset = note.voiced ? 1.0f : 0.0f;
        count = static_cast<float>(note.phoneme_count);
    } else if (!rest && (note.kind == lyric_text || note.kind == next_syllable)) {
        count = 2.0f;
    } else if (!rest && note.kind == phoneme_text) {
        // Phoneme text is counted by its spaces: "k a t" gives 3. Lyric text, not yet converted,
        // counts as 2 above.
        count = static_cast<float>(split_string(note.lyric, ' ').size());
    }
    // The added 0.001 keeps the logarithm finite for a note of zero length, at about -6.9.
    return {rest ? 1.0f : 0.0f, note.kind == extension ? 1.0f : 0.0f, onset, count, static_cast<float>(note.pitch),
            static_cast<float>(std::log(0.001 + note.duration))};
}

f0_features f0_note_attr_model::transition_features(const api::f0_note& current, const api::f0_note& next)
{
    const bool current_rest = is_feature_rest(current);
    const bool next_rest = is_feature_rest(next);
    float interval = 0.0f;
    float level = static_cast<float>(next.pitch);
    // The level is half the interval between two sounding notes, but an absolute pitch beside a
    // rest. A step from 60 to 64 gives interval 4 and level 2; a rest before 64 gives 0 and 64.
    // The next-rest test runs last, so between two rests the current pitch is used.
    if (!current_rest) {
        interval = static_cast<float>(next.pitch - current.pitch);
        level = interval * 0.5f;
    }
    if (next_rest) {
        interval = 0.0f;
        level = static_cast<float>(current.pitch);
    }
    return {static_cast<float>(std::log(0.001 + current.duration)), static_cast<float>(std::log(0.001 + next.duration)),
            interval, level, current_rest ? 1.0f : 0.0f, next_rest ? 1.0f : 0.0f};
}

void f0_note_attr_model::predict_attributes(std::vector<api::f0_note>& notes)
{
    if (notes.empty())
        return;
    hnni::sequence rows;
    for (const api::f0_note& n : notes)
        rows.frames.push_back(feature_vector(*m_backend, note_features(n)));
    // A quarter-second rest at the last note's pitch closes the sequence, giving the network
    // something after the final note. The decoding loop stops at notes.size(), so its output is
    // never read.
    api::f0_note tail;
    tail.duration = 0.25;
    tail.kind = trailing_rest;
    tail.pitch = notes.back().pitch;
    tail.lyric.clear();
    rows.frames.push_back(feature_vector(*m_backend, note_features(tail)));
    for (auto& row : rows.frames)
        m_note_normalizer->normalize(row.get(), row.get(), true);
    rows.final = true;

    // Clears state left by an earlier call, so that one request does not colour the next.
    reset();
    hnni::sequence outputs;
    forward(&outputs, rows);

    const float scale = pitch_scale();
    const double p = m_frame_period;
    for (std::size_t i = 0; i < notes.size() && i < outputs.frames.size(); ++i) {
        const hnni::vector& o = *outputs.frames[i];
        // A row that is too short ends the decoding; this note's right side and all later values
        // stay as they were.
        if (o.size() < 5)
            break;
        // Maps the output to between -10 and 10 frames, with 0 in the middle; at 0.005 s a frame
        // that is up to 0.05 s either way.
        const float d = 20.0f * attr_logistic(o.get(0)) - 10.0f;
        float release_depth = o.get(1) / scale;
        float attack_depth = o.get(3) / scale;
        const bool has_next = i + 1 < notes.size();
        // For a step up from 60 to 64 the release depth is negated and the attack depth kept; for
        // a step down or a repeated pitch it is the reverse.
        if (has_next && !cuts_transition(notes[i]) && !cuts_transition(notes[i + 1])) {
            // The model predicts overshoot magnitudes; the side that moves against the step flips.
            if (notes[i + 1].pitch > notes[i].pitch)
                release_depth = -release_depth;
            else
                attack_depth = -attack_depth;
        }
        notes[i].depth_right = release_depth;
        notes[i].time_right = transition_width(p, o.get(2));
        // The last note has no neighbour to receive the attack side. Likewise the first note's
        // left depth, left width and offset are not written here.
        if (has_next) {
            api::f0_note& next = notes[i + 1];
            next.depth_left = attack_depth;
            next.transition_offset = static_cast<float>(p * d);
            next.time_left = transition_width(p, o.get(4));
        }
    }
}

} // namespace qlx
