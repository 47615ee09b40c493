/*
 * Draws a pitch value per frame from autoregressive networks and adds it onto the caller's curve.
 * The proxy decoder makes one pass over the conditions. The two-step decoder samples a complete
 * first curve, re-encodes it together with the conditions, and lets a second network sample the
 * final values from that. In each pass the sampling layer is given its ranges before the network
 * is reset, and its temperature and any due seed before each step, since a step draws with
 * whatever the layer holds then.
 */
#include "engine/generators/pitch/f0_decoders.h"

#include "engine/generators/support/frame_values.h"
#include "engine/generators/seeds/iterative_seed.h"
#include "engine/models/blocks/convolution/noncausal_wavenet.h"
#include "engine/models/blocks/recurrent/autoregressive_network.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/models/families/pitch/f0_pdf_output_layers.h"

#include <algorithm>

namespace qlx {

namespace {

// The temperature of an untempered frame when the model gave no list at all.
constexpr float neutral_temperature = 1.0f;

void queue_ranges(qlslab::f0_pdf_output_layers& layer, const std::vector<float>& ranges)
{
    for (float r : ranges)
        layer.push_guide(0.0f, r);
}

std::unique_ptr<iterative_seed> pass_seed(const iterative_seed& seed, const char* context)
{
    // The caller's seed is const and stays untouched; each pass advances its own clone, and the
    // context text tells the passes apart.
    auto s = seed.clone();
    s->set_context(context);
    return s;
}

void reseed_when_due(iterative_seed& s, qlslab::f0_pdf_output_layers& layer)
{
    std::int32_t u = 0;
    // When no new seed is due, the layer simply carries on with its current random state.
    if (s.next(u))
        layer.seed(static_cast<unsigned int>(u));
}

} // namespace

qlslab::f0_pdf_output_layers* pitch_output_layer(const qlslab::autoregressive_network_base& network)
{
    // Null when the network's sampler is of another type. The two-step decoder checks for this in
    // configure_children, and its decode dereferences the result on that basis.
    return dynamic_cast<qlslab::f0_pdf_output_layers*>(network.sampler());
}

void f0_decoder_ar_proxy::decode(std::vector<float>& curve, const hnni::sequence& conditions,
                                 const std::vector<float>& ranges, const std::vector<float>& temperatures,
                                 const iterative_seed& seed)
{
    qlslab::f0_pdf_output_layers& layer = *pitch_output_layer(*m_network);
    queue_ranges(layer, ranges);
    m_network->reset();
    auto s = pass_seed(seed, "AR1");
    auto y = m_network->m_backend->new_vector(1, true, false);
    // Stops at the shorter of the two, so curve is not resized and entries beyond the conditions
    // keep their values.
    const std::size_t n = std::min(conditions.frames.size(), curve.size());
    for (std::size_t i = 0; i < n; ++i) {
        layer.m_temperatures.assign(1, value_or_last(temperatures, i, neutral_temperature));
        reseed_when_due(*s, layer);
        m_network->step(y.get(), conditions.frames[i].get());
        // Adds rather than assigns: curve must arrive holding the base to build on, or zeros for
        // the bare output. A base of 5.0 and a drawn 0.2 leave 5.2.
        curve[i] += y->get(0);
    }
}

std::unique_ptr<hnni::component> f0_decoder_twostep_ar::create(hnni::backend* owner, const unsigned char* data,
                                                               int size)
{
    auto decoder = std::make_unique<f0_decoder_twostep_ar>(owner);
    qlslab::payload_reader in(data, size);
    // Two 32-bit words, 8 bytes exactly; they are carried along and copied by clone.
    if (size != 8 || !in.i32(decoder->m_node_words[0]) || !in.i32(decoder->m_node_words[1]))
        return nullptr;
    return decoder;
}

std::unique_ptr<hnni::component> f0_decoder_twostep_ar::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<f0_decoder_twostep_ar>(clone_backend(pool));
    std::copy(std::begin(m_node_words), std::end(m_node_words), std::begin(copy->m_node_words));
    return qlslab::clone_children(*this, std::move(copy), pool);
}

bool f0_decoder_twostep_ar::configure_children()
{
    if (m_children.size() != 3)
        return false;
    m_first_pass = qlslab::child_as<qlslab::autoregressive_network_base>(*this, 0);
    m_second_pass = qlslab::child_as<qlslab::autoregressive_network_base>(*this, 1);
    m_reencoder = qlslab::child_as<qlslab::noncausal_wavenet>(*this, 2);
    // Beyond the child types, both networks must end in a pitch output layer, because decode sets
    // ranges, seeds and temperatures on it directly.
    return m_first_pass && m_second_pass && m_reencoder && pitch_output_layer(*m_first_pass)
           && pitch_output_layer(*m_second_pass);
}

void f0_decoder_twostep_ar::decode(std::vector<float>& curve, const hnni::sequence& conditions,
                                   const std::vector<float>& ranges, const std::vector<float>& temperatures,
                                   const iterative_seed& seed)
{
    qlslab::f0_pdf_output_layers& layer1 = *pitch_output_layer(*m_first_pass);
    qlslab::f0_pdf_output_layers& layer2 = *pitch_output_layer(*m_second_pass);
    queue_ranges(layer1, ranges);
    queue_ranges(layer2, ranges);
    m_first_pass->reset();
    m_second_pass->reset();
    // The first pass covers all conditions even when curve is shorter, since the re-encoder is
    // noncausal and a frame's result may depend on later frames. With 100 conditions and a curve
    // of 80, the first pass takes 100 steps and the second 80.
    const std::size_t n = conditions.frames.size();
    hnni::sequence first;
    for (std::size_t i = 0; i < n; ++i)
        first.frames.push_back(m_backend->new_vector(1, false, false));
    first.final = true;
    // Different contexts for the same starting seed, so each pass has its own seed sequence.
    auto s1 = pass_seed(seed, "AR1");
    auto s2 = pass_seed(seed, "AR2");
    for (std::size_t i = 0; i < n; ++i) {
        reseed_when_due(*s1, layer1);
        layer1.m_temperatures.assign(1, value_or_last(temperatures, i, neutral_temperature));
        m_first_pass->step(first.frames[i].get(), conditions.frames[i].get());
    }
    hnni::sequence encoded;
    // Needs the finished first curve, so the two passes cannot be merged into one loop.
    m_reencoder->forward_with_condition(&encoded, first, &conditions);
    auto y = m_second_pass->m_backend->new_vector(1, true, false);
    const std::size_t m = std::min(encoded.frames.size(), curve.size());
    for (std::size_t i = 0; i < m; ++i) {
        reseed_when_due(*s2, layer2);
        // The second pass uses a fixed temperature; the caller's temperatures affect only the
        // first pass.
        layer2.m_temperatures.assign(1, 0.9f);
        m_second_pass->step(y.get(), encoded.frames[i].get());
        // Only second-pass values reach curve; the first curve matters solely through the
        // re-encoder.
        curve[i] += y->get(0);
    }
}

} // namespace qlx
