/*
 * Draws a pitch sample and bends it toward a queued guide. The pitch model pushes centres and
 * widths ahead of time, and each sample call that finds one takes the oldest, so guides must be
 * queued in frame order. The random draw itself belongs to the inner distribution, which also
 * receives the seed and the temperatures.
 */
#include "engine/models/families/pitch/f0_pdf_output_layers.h"

#include "engine/inference/sequential.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

#include <algorithm>

namespace qlslab {

// Each stage works on the result of the one before, and a value within w/4 of the centre passes
// unchanged. With c = 0, w = 1 and x = 4 the stages give 3.625, then 3.0, then 2.6.
float shape_toward_guide(float x, float c, float w)
{
    const float y1 = x + 0.1f * std::max(c - 0.25f * w - x, 0.0f) - 0.1f * std::max(x - (c + 0.25f * w), 0.0f);
    const float y2 = y1 + 0.2f * std::max(c - 0.5f * w - y1, 0.0f) - 0.2f * std::max(y1 - (c + 0.5f * w), 0.0f);
    return y2 + 0.4f * (std::max(c - 2.0f * w - y2, 0.0f) - std::max(y2 - (c + 2.0f * w), 0.0f));
}

std::unique_ptr<hnni::component> f0_pdf_output_layers::create(hnni::backend* owner, const unsigned char* data,
                                                              int size)
{
    std::int32_t reserved = 0;
    payload_reader in(data, size);
    if (size != 4 || !in.i32(reserved))
        return nullptr;
    return std::make_unique<f0_pdf_output_layers>(owner, reserved);
}

std::unique_ptr<hnni::component> f0_pdf_output_layers::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<f0_pdf_output_layers>(clone_backend(pool), m_reserved), pool);
}

bool f0_pdf_output_layers::configure_children()
{
    m_network = child_as<hnni::sequential>(*this, 0);
    m_inner = child_as<stochastic_continuous>(*this, 1);
    // A negative dimension is refused because the cast to size_t below would turn it into a huge
    // length.
    if (m_children.size() != 2 || !m_network || !m_inner || m_inner->dimension() < 0)
        return false;
    m_temperatures.resize(static_cast<std::size_t>(m_inner->dimension()), 0.0f);
    return true;
}

int f0_pdf_output_layers::dimension() const
{
    return m_inner->dimension();
}

void f0_pdf_output_layers::seed(unsigned int s)
{
    m_inner->seed(s);
}

void f0_pdf_output_layers::push_guide(float center, float width)
{
    m_guide_centers.push_back(center);
    m_guide_widths.push_back(width);
}

void f0_pdf_output_layers::clear_guides()
{
    m_guide_centers.clear();
    m_guide_widths.clear();
}

void f0_pdf_output_layers::sample(hnni::vector* output, const hnni::vector* input)
{
    // Copied on every call, so a temperature changed on this object takes effect with the next
    // sample.
    m_inner->m_temperatures = m_temperatures;
    forward_frame(*m_network, m_holder, &m_parameters, const_cast<hnni::vector*>(input), false);
    if (m_parameters.frames.empty())
        throw hnni::shape_error("pitch output network gave no frame");
    m_inner->sample(output, m_parameters.frames.front().get());
    // Without a guide the sample stays as drawn. Only element 0, the pitch, is ever pulled.
    if (m_guide_centers.empty() || m_guide_widths.empty() || output->size() < 1)
        return;
    output->set(0, shape_toward_guide(output->get(0), m_guide_centers.front(), m_guide_widths.front()));
    m_guide_centers.pop_front();
    m_guide_widths.pop_front();
}

} // namespace qlslab
