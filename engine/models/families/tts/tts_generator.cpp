/*
 * Runs an acoustic network through one utterance and keeps the style that came with the model.
 * Token rows go through the network one at a time, their encodings are gathered into one sequence,
 * and durations are predicted once over the whole of it. The caller then decodes each encoding
 * with its own count. Everything but cloning relies on configure_children having found the
 * network.
 */
#include "engine/models/families/tts/tts_generator.h"

#include "engine/inference/data_components.h"
#include "engine/models/blocks/features/style_book.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/families/tts/tts_non_attentive_arpn.h"

namespace qlslab {

tts_generator::~tts_generator() = default;

std::unique_ptr<hnni::component> tts_generator::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<tts_generator>(clone_backend(pool)), pool);
}

bool tts_generator::configure_children()
{
    if (m_children.empty() || m_children.size() > 2)
        return false;
    m_network = child_as<tts_non_attentive_arpn>(*this, 0);
    m_fixed_style = nullptr;
    m_style_book = nullptr;
    if (m_children.size() == 2) {
        m_fixed_style = hnni::child_vector(m_children[1].get());
        m_style_book = m_fixed_style ? nullptr : child_as<qlslab::style_book>(*this, 1);
        if (!m_fixed_style && !m_style_book)
            return false;
    }
    // reset() uses the network whenever a style was found, so this check has to come first.
    if (!m_network)
        return false;
    reset();
    return true;
}

void tts_generator::reset()
{
    hnni::component::reset();
    if (m_fixed_style)
        m_network->set_style(m_fixed_style->to_floats());
    if (m_style_book)
        if (auto style = m_style_book->default_style())
            m_network->set_style(style->to_floats());
}

std::vector<std::int32_t> tts_generator::encode(hnni::sequence* encoded,
                                                const std::vector<std::vector<std::string>>& rows)
{
    encoded->frames.clear();
    encoded->final = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Only the last row carries the final flag, which makes the network end its encoder stream
        // and reset it for the next utterance.
        m_network->encode(&m_scratch, rows[i], i + 1 == rows.size());
        for (auto& frame : m_scratch.frames)
            encoded->frames.push_back(std::move(frame));
        // The frames were moved away, so the emptied slots must not reach the next encode call.
        m_scratch.frames.clear();
    }
    return m_network->predict_durations(*encoded);
}

void tts_generator::decode(hnni::sequence* out, const hnni::vector& encoding, int n, bool final)
{
    m_network->decode(out, encoding, n, final);
}

void tts_generator::set_style(const std::vector<float>& values)
{
    m_network->set_style(values);
}

tts_e2e_format* tts_generator::format() const
{
    return m_network->m_format;
}

} // namespace qlslab
