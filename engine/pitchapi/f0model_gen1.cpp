/*
 * Forwards each call to the one exemplar model it owns, taking the transition prediction and the
 * frame period from that model's note-attribute part.
 */
#include "engine/pitchapi/f0model_gen1.h"

#include "engine/pitchapi/f0_exemplar_model.h"

namespace qlx::api {

f0model_gen1::f0model_gen1(std::unique_ptr<f0_exemplar_model> model) : m_model(std::move(model)) {}

f0model_gen1::~f0model_gen1() = default;

void f0model_gen1::prepare_notes(std::vector<f0_note>& notes)
{
    m_model->attributes().predict_attributes(notes);
}

double f0model_gen1::get_frame_period() const
{
    return m_model->attributes().frame_period();
}

std::vector<float> f0model_gen1::generate_curve(std::vector<f0_note>& notes, const std::vector<float>&,
                                                std::int32_t frames)
{
    // The reference curve is ignored, and the wanted length goes to the model itself, so no
    // fit_length follows here or in generate.
    return m_model->deviation_curve(notes, frames);
}

std::vector<float> f0model_gen1::generate(std::vector<f0_note>& notes, const std::vector<float>&, std::int32_t frames)
{
    return m_model->generate(notes, true, frames);
}

} // namespace qlx::api
