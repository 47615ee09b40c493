/*
 * Turns one hidden vector into one drawn class per sub-band and then smooths the draws. sample
 * runs the inherited draw, for which compute_logits supplies the logits by way of the trunk and
 * whichever head was configured, and smooth then edits the drawn classes in place. The smoother
 * keeps two past inputs, two past outputs and two running powers per band, so draws must arrive in
 * time order. configure_children has to succeed first, as it picks the head and sizes the per-band
 * arrays.
 */
#include "engine/models/families/vocoder/vocoder_output_layers.h"

#include "engine/inference/sequence_fitting.h"
#include "engine/inference/sequential.h"
#include "engine/models/blocks/features/scalar_encoders.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

#include <cmath>
#include <numbers>

namespace qlslab {

namespace {

constexpr std::int32_t max_distributions = 1 << 12;
constexpr std::int32_t max_part_size = 1 << 20;

} // namespace

vocoder_pmf_output_layers::vocoder_pmf_output_layers(hnni::backend* owner, std::int32_t distributions,
                                                     std::int32_t part_size)
    : hnni::component(owner)
    , m_distributions(distributions)
    , m_part_size(part_size)
{
}

std::unique_ptr<hnni::component> vocoder_pmf_output_layers::create(hnni::backend* owner, const unsigned char* data,
                                                                   int size)
{
    std::int32_t n = 0;
    std::int32_t m = 0;
    payload_reader in(data, size);
    if (size != 8 || !in.i32(n) || !in.i32(m))
        return nullptr;
    return std::make_unique<vocoder_pmf_output_layers>(owner, n, m);
}

std::unique_ptr<hnni::component> vocoder_pmf_output_layers::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<vocoder_pmf_output_layers>(clone_backend(pool), m_distributions, m_part_size);
    return clone_children(*this, std::move(copy), pool);
}

bool vocoder_pmf_output_layers::configure_children()
{
    m_trunk = child_as<hnni::sequential>(*this, 0);
    m_multi_head = child_as<stochastic_discrete_multi>(*this, 1);
    // The single head is looked up only when the second child is not a multi-distribution head, so
    // exactly one of the two pointers is set after success.
    m_single_head = m_multi_head ? nullptr : child_as<stochastic_discrete_one>(*this, 1);
    if (m_children.size() != 2 || !m_trunk || (!m_multi_head && !m_single_head))
        return false;
    // N sizes every per-band array and M every part: both come from the file.
    if (m_distributions < 1 || m_distributions > max_distributions || m_part_size < 0 || m_part_size > max_part_size)
        return false;
    m_controls.resize(static_cast<std::size_t>(m_distributions), 0.0f);
    reset();
    return true;
}

void vocoder_pmf_output_layers::reset()
{
    m_trunk_output = {};
    m_trunk_output.frames.push_back(m_backend->new_vector(m_part_size, true, false));
    // m_parts points into m_parts_storage, so both are rebuilt together.
    m_parts_storage.clear();
    m_parts.clear();
    for (int i = 0; i < m_distributions; ++i) {
        m_parts_storage.push_back(m_backend->new_vector(m_part_size, true, false));
        m_parts.push_back(m_parts_storage.back().get());
    }
    const auto n = static_cast<std::size_t>(m_distributions);
    // resize zeroes only newly added bands, which is why the filter memory survives a reset.
    for (auto* state : {&m_x1, &m_x2, &m_y1, &m_y2, &m_px, &m_py})
        state->resize(n, 0.0f);
    hnni::component::reset();
}

int vocoder_pmf_output_layers::class_count() const
{
    return m_multi_head ? m_multi_head->class_count() : m_single_head->class_count();
}

void vocoder_pmf_output_layers::compute_logits(const std::vector<hnni::vector*>& outputs, const hnni::vector* input)
{
    forward_frame(*m_trunk, m_holder, &m_trunk_output, const_cast<hnni::vector*>(input), false);
    if (m_trunk_output.frames.empty())
        throw hnni::shape_error("vocoder output trunk gave no frame");
    const hnni::vector& trunk = *m_trunk_output.frames.front();
    if (m_multi_head) {
        m_multi_head->compute_logits(outputs, &trunk);
        return;
    }
    // A single head is applied N times, once to each part of M values: 4 bands with parts of 16
    // need at least 64 trunk values. A multi-distribution head has already taken the whole trunk
    // vector above.
    if (trunk.size() < m_distributions * m_part_size)
        hnni::require_size(trunk, m_distributions * m_part_size, "vocoder output trunk");
    trunk.split(m_parts);
    const std::size_t count = std::min(outputs.size(), m_parts.size());
    for (std::size_t i = 0; i < count; ++i)
        m_single_head->compute_logits(outputs[i], m_parts[i]);
}

void vocoder_pmf_output_layers::sample(hnni::vector* output, const hnni::vector* input)
{
    stochastic_discrete_multi::sample(output, input);
    smooth(*output);
}

// Filters each band's expanded draw and blends the result in only where filtering removes much of
// the band's power.
void vocoder_pmf_output_layers::smooth(hnni::vector& output)
{
    const int q = class_count();
    // These coefficients give gain 1 for a steady input and cancel one that flips sign at every
    // step. The default cutoff of 0.02 gives a of about 0.882, b 1.882 and h 0.941.
    const float w = std::tan(std::numbers::pi_v<float> * m_cutoff);
    const float a = (1.0f - w) / (1.0f + w);
    const float b = 1.0f + a;
    const float h = b * 0.5f;
    const int bands = std::min(output.size(), m_distributions);
    for (int band = 0; band < bands; ++band) {
        const auto i = static_cast<std::size_t>(band);
        const float control = m_controls[i];
        // Skipping zero avoids dividing by it below. A skipped band's filter memory stays frozen
        // until it gets a control again.
        if (control == 0.0f || std::isnan(control))
            continue;
        const float x = mulaw_expand(q, output.get(band));
        const float y = (b * m_x1[i] + h * (x + m_x2[i])) - (b * m_y1[i] + a * m_y2[i]);
        // The memory takes the unblended x and y, and is updated even when the draw is left alone,
        // so the blend never feeds back into the filter.
        m_x2[i] = m_x1[i];
        m_x1[i] = x;
        m_y2[i] = m_y1[i];
        m_y1[i] = y;
        // Running powers: each draw counts for a tenth and the past for nine tenths.
        m_px[i] = 0.9f * m_px[i] + 0.1f * x * x;
        m_py[i] = 0.9f * m_py[i] + 0.1f * y * y;
        // The floor pulls the ratio toward 1 in quiet bands. With a control of 100 it is 0.01:
        // powers of 0.001 in and 0 out give about 0.91 and no change, while 0.09 in and 0 out give
        // 0.1 and full smoothing.
        const float floor = 1.0f / control;
        const float r = (m_py[i] + floor) / (m_px[i] + floor);
        if (r < 0.4f) {
            // The weight rises from 0 at r = 0.4 to 1 at r = 0.1 and stays there below; r = 0.25
            // gives g = -0.5 and a weight of 0.5.
            const float g = 3.3333333f * (0.1f - r);
            const float weight = g < 0.0f ? g + 1.0f : 1.0f;
            output.set(band, mulaw_compress(q, x + weight * (y - x)));
        }
    }
}

void vocoder_pmf_output_layers::set_smoothing(const std::vector<float>& controls, float cutoff)
{
    m_controls = controls;
    // Missing controls become 0, which turns smoothing off for those bands, and extra ones are
    // cut. The filter memory is kept, and the new cutoff applies from the next draw.
    m_controls.resize(static_cast<std::size_t>(m_distributions), 0.0f);
    m_cutoff = cutoff;
}

void vocoder_pmf_output_layers::set_biases(const std::vector<hnni::vector*>& biases)
{
    // The first non-empty list fixes how many biases there are. Later calls overwrite those
    // copies, ignore extra entries and leave the copies beyond a shorter list as they were.
    if (m_biases.empty()) {
        for (const hnni::vector* bias : biases)
            m_biases.push_back(bias->clone());
        return;
    }
    const std::size_t count = std::min(biases.size(), m_biases.size());
    for (std::size_t i = 0; i < count; ++i)
        biases[i]->copy_to(*m_biases[i]);
}

} // namespace qlslab
