/*
 * Wraps the two streaming pitch models as generators that turn a whole phrase into a curve. Both
 * run through generate_curve, which needs a model with m_format and push_note, and both reset the
 * model afterwards so that no queued state leaks into the next phrase. The gen4 wrapper also
 * manages the style vector: its reset loads the style from an optional second child, while
 * set_style replaces it until such a reset.
 */
#include "engine/models/families/pitch/f0_generators.h"

#include "engine/inference/data_components.h"
#include "engine/models/blocks/features/style_book.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/families/pitch/f0_gen4.h"
#include "engine/models/families/pitch/f0_joint_vae_ar.h"
#include "engine/models/families/pitch/foldedf0_format.h"

namespace qlslab {

namespace {

// Pushes the notes one by one through the model and gathers every frame it emits, in semitones.
template <typename Model>
std::vector<float> generate_curve(Model& model, const std::vector<note>& notes)
{
    hnni::sequence features;
    std::vector<int> frame_counts;
    model.m_format->make_features(&features, frame_counts, notes);
    std::vector<float> curve;
    std::vector<std::unique_ptr<hnni::vector>> frames;
    const std::size_t n = features.frames.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Frames may come out later than the note they belong to, so only their order counts. The
        // flag on the last note makes the model release what it still holds; without it the end of
        // the curve would be missing.
        model.push_note(frames, features.frames[i].get(), frame_counts[i], i + 1 == n);
        // Decodes in place, from the model's normalized units to semitones.
        model.m_format->decode(frames, frames);
        for (const auto& frame : frames)
            curve.push_back(frame->get(0));
        // Leaves the list empty for the next note, so frames already gathered are not added twice.
        frames.clear();
    }
    return curve;
}

} // namespace

f0_generator_vae_ar::f0_generator_vae_ar(std::unique_ptr<f0_joint_vae_ar> model) : m_model(std::move(model)) {}

f0_generator_vae_ar::~f0_generator_vae_ar() = default;

std::vector<float> f0_generator_vae_ar::generate(const std::vector<note>& notes)
{
    auto curve = generate_curve(*m_model, notes);
    m_model->reset();
    return curve;
}

float f0_generator_vae_ar::frame_period() const
{
    return m_model->m_format->m_frame_period;
}

void f0_generator_vae_ar::set_params(float latent_temperature, float guide_width)
{
    m_model->m_latent_temperature = latent_temperature;
    m_model->m_guide_width = guide_width;
}

// The backend is read from the model before the body moves the model into m_children, which owns
// it from then on; m_model is only a pointer to it.
f0_generator_gen4::f0_generator_gen4(std::unique_ptr<f0_gen4> model) : hnni::component(model->m_backend)
{
    m_children.push_back(std::move(model));
    configure_children();
}

std::vector<float> f0_generator_gen4::generate(const std::vector<note>& notes)
{
    // The qualified reset below bypasses this class's own reset, which would put the stored style
    // back over one given to set_style.
    auto curve = generate_curve(*m_model, notes);
    // Only the children: the style stays as set.
    hnni::component::reset();
    return curve;
}

float f0_generator_gen4::frame_period() const
{
    return m_model->m_format->m_frame_period;
}

std::unique_ptr<hnni::component> f0_generator_gen4::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<f0_generator_gen4>(clone_backend(pool)), pool);
}

bool f0_generator_gen4::configure_children()
{
    m_model = child_as<f0_gen4>(*this, 0);
    m_fixed_style = nullptr;
    m_style_book = nullptr;
    if (m_model == nullptr || m_children.empty() || m_children.size() > 2)
        return false;
    if (m_children.size() == 2) {
        m_fixed_style = hnni::child_vector(m_children[1].get());
        m_style_book = child_as<style_book>(*this, 1);
        // The second child may be a plain vector or a style book. Anything else yields -1, which
        // cannot match the style size of a configured model, as that is never negative.
        const int size = m_fixed_style ? m_fixed_style->size() : m_style_book ? m_style_book->style_size() : -1;
        if (size != m_model->m_style_size)
            return false;
    }
    reset();
    return true;
}

void f0_generator_gen4::reset()
{
    hnni::component::reset();
    // The fixed vector wins over the book. With neither, or with a book that has no default, the
    // current style stays.
    if (m_fixed_style)
        m_model->m_style = m_fixed_style->to_floats();
    else if (m_style_book)
        if (auto style = m_style_book->default_style())
            m_model->m_style = style->to_floats();
}

void f0_generator_gen4::set_params(float temperature, float width)
{
    m_model->set_temperature(temperature);
    // Read for each frame in push_note, so a change affects only notes pushed afterwards.
    m_model->m_width = width;
}

void f0_generator_gen4::seed(unsigned int s)
{
    m_model->seed(s);
}

void f0_generator_gen4::set_style(const std::vector<float>& style)
{
    m_model->m_style = style;
    // Pads with zeros or cuts, since push_note relies on the exact length: for a style size of 4,
    // {0.5, 1} becomes {0.5, 1, 0, 0}.
    m_model->m_style.resize(static_cast<std::size_t>(m_model->m_style_size), 0.0f);
}

} // namespace qlslab
