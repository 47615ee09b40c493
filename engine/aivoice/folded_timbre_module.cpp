/*
 * Feeds a neural generator from two queues, segments and control points, and hands back finished
 * frames paired with the control points they belong to. Either push runs generation, since either
 * can supply what was missing, and popping drains both output queues in step. Language and style
 * go straight to a folded generator but are only remembered for a code-switching one. A reset
 * empties the queues and the clock yet keeps the language, the style and the settings.
 */
#include "engine/aivoice/folded_timbre_module.h"

#include "engine/aivoice/phoneset_names.h"
#include "engine/generators/timbre/codeswitching_lcod_generator.h"
#include "engine/generators/vqx/folded_lcod_generator_vqx.h"
#include "engine/models/blocks/features/style_book.h"
#include "engine/models/families/base/folded_lcod_generator.h"
#include "engine/models/families/timbre/folded_timbre_format.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qlx {

void mix_style(const qlslab::style_book* book, const timbre_module::style_weights& weights, std::vector<float>& style,
               double& scale)
{
    if (book == nullptr)
        return;
    // Nothing here clears the vector, so entries the book does not supply keep what they held;
    // they are zero for a fresh vector, as set_style passes.
    style.resize(static_cast<std::size_t>(std::max(book->style_size(), 0)));
    if (weights.empty()) {
        if (auto base = book->default_style())
            for (int i = 0; i < base->size() && static_cast<std::size_t>(i) < style.size(); ++i)
                style[static_cast<std::size_t>(i)] = base->get(i);
        scale = 1.0;
        return;
    }
    std::vector<float> w;
    float capped_sum = 0.0f;
    // Walking the book's names rather than the map keeps each weight at its style's position.
    // Names the book lacks are ignored, and missing or negative weights count as 0.
    for (const std::string& name : book->names) {
        const auto found = weights.find(name);
        double x = found != weights.end() && found->second > 0.0 ? found->second : 0.0;
        // The limit is continuous at 1.45 and stays below 1.65: a weight of 2.0 becomes about
        // 1.648.
        if (x > 1.45)
            x = 1.45 + 0.2 * std::tanh(5.0 * (x - 1.45));
        w.push_back(static_cast<float>(x));
        capped_sum += std::min(w.back(), 1.0f);
    }
    // Each weight counts for at most 1 in the sum, so a lone 1.4 stays 1.4, while 1.2 and 0.5 sum
    // to 1.5 and become 0.8 and 0.33.
    const float divisor = std::max(capped_sum, 1.0f);
    for (float& x : w)
        x /= divisor;
    scale = std::exp(static_cast<double>(book->mix_scalar(w)));
    const auto mixed = book->mix_styles(w);
    for (int i = 0; mixed && i < mixed->size() && static_cast<std::size_t>(i) < style.size(); ++i)
        style[static_cast<std::size_t>(i)] = mixed->get(i);
}

qlslab_folded_timbre_module::qlslab_folded_timbre_module(std::unique_ptr<qlslab::folded_lcod_generator> generator)
    : m_generator(std::move(generator))
{
    if (!m_generator || m_generator->format() == nullptr)
        throw std::invalid_argument("timbre module without a generator");
    // A non-owning view of the same generator, null for a folded one; the methods below branch on
    // it.
    m_codeswitching = dynamic_cast<codeswitching_lcod_generator_dds*>(m_generator.get());
}

// Defined here because the header only forward-declares the generator, and unique_ptr needs the
// complete type to delete it.
qlslab_folded_timbre_module::~qlslab_folded_timbre_module() = default;

void qlslab_folded_timbre_module::reset()
{
    m_generator->reset_stream(m_generator_flag != 0);
    m_final = false;
    m_segments.clear();
    m_controls.clear();
    m_out_frames.clear();
    m_out_controls.clear();
    m_frame_scales.clear();
    m_time = 0.0;
    m_frame_count = 0;
}

std::unique_ptr<timbre_module> qlslab_folded_timbre_module::instantiate(std::uint32_t) const
{
    // Only the generator is cloned: the new module's settings, language, style weights and flag
    // start at their defaults.
    auto copy = m_generator->clone();
    if (!copy)
        throw std::runtime_error("the timbre generator cannot be copied");
    return std::make_unique<qlslab_folded_timbre_module>(std::move(copy));
}

bool qlslab_folded_timbre_module::supports_language(const std::string& text) const
{
    return format_has_phoneset(m_generator->format(), text);
}

bool qlslab_folded_timbre_module::has_phonesets() const
{
    return m_codeswitching != nullptr || format_lists_phonesets(m_generator->format());
}

void qlslab_folded_timbre_module::set_language(const std::string& text)
{
    if (m_codeswitching == nullptr)
        m_generator->set_language(text);
    m_language = text;
}

void qlslab_folded_timbre_module::set_style(const style_weights& weights)
{
    if (m_codeswitching == nullptr) {
        std::vector<float> style;
        mix_style(m_generator->style_book(), weights, style, m_style_scale);
        m_generator->set_style_weights(style);
    }
    // The caller may pass the stored weights themselves, and then there is nothing to copy.
    if (&weights != &m_style_weights)
        m_style_weights = weights;
}

void qlslab_folded_timbre_module::set_timbre_control(float value)
{
    // Has an effect only on this generator class; for others the value is dropped.
    if (auto* vqx = dynamic_cast<halvenor::timbre_vqvae::folded_lcod_generator_vqx*>(m_generator.get()))
        vqx->m_temperature_scale = value;
}

void qlslab_folded_timbre_module::set_generator_flag(std::uint8_t value)
{
    // Set before the reset, which hands it to the generator. Queued segments, controls and unread
    // frames are lost, so call this before pushing.
    m_generator_flag = value;
    reset();
}

void qlslab_folded_timbre_module::push_segment(const note_segment& segment, bool final)
{
    m_segments.push_back(segment);
    // Stays set until a reset, and must be set before generating so that this run already sees the
    // end.
    if (final)
        m_final = true;
    generate();
}

void qlslab_folded_timbre_module::push_controls(const std::vector<control_point>& controls)
{
    m_controls.insert(m_controls.end(), controls.begin(), controls.end());
    generate();
}

void qlslab_folded_timbre_module::pop_frames(std::vector<std::unique_ptr<vocoder_frame>>& frames,
                                             std::vector<control_point>& controls)
{
    frames.clear();
    controls.clear();
    // A generator never gives more frames than it was given conditioning, so every frame has its
    // control point; the guard only keeps a misbehaving generator from reading past the queue.
    while (!m_out_frames.empty() && !m_out_controls.empty()) {
        // The cast is unchecked: queued frames must be encoding_frame objects with at least two
        // values.
        auto& frame = static_cast<encoding_frame&>(*m_out_frames.front());
        frame.values[1] = static_cast<float>(m_out_controls.front().params[0]);
        frames.push_back(std::move(m_out_frames.front()));
        controls.push_back(std::move(m_out_controls.front()));
        m_out_frames.pop_front();
        m_out_controls.pop_front();
    }
}

double qlslab_folded_timbre_module::frame_period() const
{
    return static_cast<double>(m_generator->format()->m_layout.frame_period);
}

} // namespace qlx
