/*
 * Holds what the zoo-based adapters share, along with the second- and third-generation adapters
 * themselves. generate converts the notes to zoo notes, runs the generator that the derived class
 * returns from get_generator, then corrects and fits the curve; generate_curve subtracts the note
 * baseline from that. The derived classes add the feature list and the mapping of a request to
 * generator parameters and the backend's seed.
 */
#include "engine/pitchapi/f0model_qlslab.h"

#include "engine/inference/backend.h"
#include "engine/models/families/pitch/f0_embedding_predictor.h"
#include "engine/models/families/pitch/f0_generator_ae.h"
#include "engine/models/families/pitch/f0_generators.h"
#include "engine/pitchapi/intonation_correction.h"
#include "engine/pitchapi/note_baseline.h"
#include "engine/synth/types/split_string.h"

#include <initializer_list>

namespace qlx::api {

namespace {

enum zoo_class : int { zoo_rest = 0, zoo_continuation = 1, zoo_sung = 2 };

// Gives one zoo note per input note, in order. Lyric, extension and silence become a note with its
// split lyric, a continuation (1) and a rest (0).
std::vector<qlslab::note> zoo_notes(const std::vector<f0_note>& notes)
{
    std::vector<qlslab::note> out;
    out.reserve(notes.size());
    int previous = zoo_rest;
    for (const f0_note& n : notes) {
        switch (n.kind) {
        case silence:
        case leading_rest:
        case trailing_rest:
            previous = zoo_rest;
            break;
        case extension:
        case next_syllable:
            previous = zoo_continuation;
            break;
        case lyric_text:
        case phoneme_text:
            previous = zoo_sung;
            break;
        // A kind not listed leaves previous as it is, so such a note takes the class of the note
        // before it, or rest if it comes first.
        default:
            break;
        }
        const auto duration = static_cast<float>(n.duration);
        if (previous == zoo_sung)
            out.emplace_back(n.pitch, split_string(n.lyric, ' '), duration);
        else
            out.emplace_back(n.pitch, previous, duration);
    }
    return out;
}

bool feature_in(std::int32_t feature, std::initializer_list<std::int32_t> features)
{
    for (std::int32_t f : features)
        if (f == feature)
            return true;
    return false;
}

} // namespace

// Zeroes the transition offset, both depths and the vibrato in the caller's notes, so values from
// an earlier preparation or edit do not remain in them.
void clear_expression(std::vector<f0_note>& notes)
{
    for (f0_note& n : notes) {
        n.transition_offset = 0.0;
        n.depth_left = 0.0;
        n.depth_right = 0.0;
        n.vibrato_depth = 0.0;
    }
}

std::vector<float> deviation_from_baseline(std::vector<float> curve, const std::vector<f0_note>& notes,
                                           double frame_period)
{
    // The baseline is asked for at the curve's own length, so callers pass a curve already fitted
    // to the wanted frames. A value of 60.5 over a baseline of 60 becomes 0.5.
    const std::vector<float> baseline =
        note_baseline_curve(notes, false, static_cast<std::int32_t>(curve.size()), frame_period);
    for (std::size_t k = 0; k < curve.size() && k < baseline.size(); ++k)
        curve[k] -= baseline[k];
    return curve;
}

void f0model_qlslab::prepare_notes(std::vector<f0_note>& notes)
{
    clear_expression(notes);
}

double f0model_qlslab::get_frame_period() const
{
    return get_generator().frame_period();
}

std::vector<float> f0model_qlslab::generate(std::vector<f0_note>& notes, const std::vector<float>&,
                                            std::int32_t frames)
{
    std::vector<float> curve = get_generator().generate(zoo_notes(notes));
    // Correction comes before fitting, so it works on the curve as generated and any padding
    // repeats the corrected last value.
    correct_intonation(curve, notes, m_request, get_frame_period());
    fit_length(curve, frames);
    return curve;
}

std::vector<float> f0model_qlslab::generate_curve(std::vector<f0_note>& notes, const std::vector<float>& reference,
                                                  std::int32_t frames)
{
    return deviation_from_baseline(generate(notes, reference, frames), notes, get_frame_period());
}

f0model_gen2::f0model_gen2(hnni::backend& backend, std::unique_ptr<qlslab::f0_generator_ae_ncsn> generator)
    : f0model_qlslab(backend), m_generator(std::move(generator))
{
}

f0model_gen2::~f0model_gen2() = default;

bool f0model_gen2::is_supported(std::int32_t feature) const
{
    return feature_in(feature, {0, 1, 2, 3});
}

void f0model_gen2::evaluate_note(const f0_request& request)
{
    // The predictor's embedding chain would otherwise carry over from the last phrase, and the
    // same request would not give the same curve again.
    m_generator->m_predictor->reset();
    m_generator->set_sampling(request.sampling_steps, request.expressiveness);
    // Reseeding on each request restarts the random numbers; together with the reset above it lets
    // equal requests start from the same state.
    m_backend.seed(static_cast<unsigned int>(request.seed));
}

qlslab::f0_generator& f0model_gen2::get_generator() const
{
    return *m_generator;
}

f0model_gen3::f0model_gen3(hnni::backend& backend, std::unique_ptr<qlslab::f0_generator_vae_ar> generator)
    : f0model_qlslab(backend), m_generator(std::move(generator))
{
}

f0model_gen3::~f0model_gen3() = default;

bool f0model_gen3::is_supported(std::int32_t feature) const
{
    return feature_in(feature, {0, 2, 3});
}

void f0model_gen3::evaluate_note(const f0_request& request)
{
    const float x = request.expressiveness;
    // The first parameter stops growing at 1 while the second keeps rising: x = 0.25 gives 0.5 and
    // 0.5, x = 0.5 gives 1 and 1, and x = 0.75 gives 1 and 1.5.
    m_generator->set_params(x < 0.5f ? 2.0f * x : 1.0f, 2.0f * x);
    m_backend.seed(static_cast<unsigned int>(request.seed));
}

qlslab::f0_generator& f0model_gen3::get_generator() const
{
    return *m_generator;
}

} // namespace qlx::api
