/*
 * Keeps the request's values until a curve is drawn, since the engine takes language,
 * expressiveness and sampling as arguments of each render_pitch call. generate renders, corrects
 * and fits the curve, and generate_curve subtracts the baseline from that result.
 */
#include "engine/pitchapi/f0model_gen5.h"

#include "engine/pitchapi/f0model_qlslab.h"
#include "engine/pitchapi/intonation_correction.h"

namespace qlx::api {

// The period is read through m_engine, not the parameter, which has been moved from; this relies
// on m_engine being declared before m_frame_period.
f0model_gen5::f0model_gen5(std::unique_ptr<f0_engine> engine)
    : m_engine(std::move(engine)), m_frame_period(static_cast<double>(m_engine->frame_period()))
{
}

f0model_gen5::~f0model_gen5() = default;

bool f0model_gen5::is_supported(std::int32_t feature) const
{
    if (feature == 0 || feature == 2 || feature == 3)
        return true;
    return (feature == 5 || feature == 6 || feature == 7) && m_engine->uses_v3_sampler();
}

void f0model_gen5::prepare_notes(std::vector<f0_note>& notes)
{
    clear_expression(notes);
}

double f0model_gen5::get_frame_period() const
{
    return m_frame_period;
}

std::vector<float> f0model_gen5::generate(std::vector<f0_note>& notes, const std::vector<float>& reference,
                                          std::int32_t frames)
{
    std::vector<float> curve =
        m_engine->render_pitch(notes, reference, m_language, m_phoneset, m_expressiveness, m_sampling);
    // The correction takes its settings from m_request, which the front door stores; evaluate_note
    // below copies only what the engine needs. It runs before fit_length, so padding repeats an
    // already corrected value.
    correct_intonation(curve, notes, m_request, m_frame_period);
    fit_length(curve, frames);
    return curve;
}

std::vector<float> f0model_gen5::generate_curve(std::vector<f0_note>& notes, const std::vector<float>& reference,
                                                std::int32_t frames)
{
    return deviation_from_baseline(generate(notes, reference, frames), notes, m_frame_period);
}

void f0model_gen5::evaluate_note(const f0_request& request)
{
    m_expressiveness = request.expressiveness;
    m_sampling = {request.seed, request.improvise_attack_release};
    m_language = request.language;
    m_phoneset = request.phoneset;
}

} // namespace qlx::api
