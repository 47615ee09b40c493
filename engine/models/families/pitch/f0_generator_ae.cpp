/*
 * Builds a pitch curve by decoding one embedding per range of frames and blending the contours
 * together. generate takes rows and ranges from the predictor's format, has the predictor draw the
 * embeddings, and has f0_gru_decoder turn each into as many frames as its range is long. Margin
 * and frame period come from the decoder's own format, so the two formats have to agree. Contours
 * are written in range order, since each one fades in over what is already on the curve.
 */
#include "engine/models/families/pitch/f0_generator_ae.h"

#include "engine/inference/sequential.h"
#include "engine/models/blocks/recurrent/gru_stack.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/models/families/pitch/f0_embedding_predictor.h"
#include "engine/models/families/pitch/notef0_format.h"

#include <algorithm>
#include <string>
#include <utility>

namespace qlslab {

namespace {

// Also the level that the first contour fades in from.
constexpr float unreached_pitch = 60.0f;

} // namespace

std::unique_ptr<hnni::component> f0_gru_decoder::create(hnni::backend* owner, const unsigned char* data, int size)
{
    std::int32_t reserved = 0;
    payload_reader in(data, size);
    if (size != 4 || !in.i32(reserved))
        return nullptr;
    return std::make_unique<f0_gru_decoder>(owner, reserved);
}

std::unique_ptr<hnni::component> f0_gru_decoder::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<f0_gru_decoder>(clone_backend(pool), m_reserved), pool);
}

bool f0_gru_decoder::configure_children()
{
    m_format = child_as<notef0_format>(*this, 0);
    m_gru = child_as<gru_decoder_bidirectional>(*this, 1);
    m_latent_network = child_as<hnni::sequential>(*this, 2);
    m_output_network = child_as<hnni::sequential>(*this, 3);
    return m_children.size() == 4 && m_format && m_gru && m_latent_network && m_output_network;
}

void f0_gru_decoder::decode(hnni::sequence* out, hnni::vector* embedding, int n)
{
    // The embedding becomes a single latent vector, from which the GRU unrolls all n frames.
    m_latent_network->forward_one(&m_latent, embedding, false);
    if (m_latent.frames.empty())
        throw hnni::shape_error("pitch latent network gave no latent");
    m_gru->decode(m_frames.frames, m_latent.frames.front().get(), n);
    // Forward value k goes to 2k, backward value k to 2k + 1.
    for (auto& frame : m_frames.frames) {
        // The copy is needed because values move within the same frame: position 1 is overwritten
        // before position 2 reads the old value 1. For s = 6 the new order is 0, 3, 1, 4, 2, 5.
        m_scratch = frame->to_floats();
        const int s = frame->size();
        const int half = s / 2;
        for (int j = 0; j < s; ++j)
            frame->set(j, m_scratch[static_cast<std::size_t>(j / 2 + (j % 2 == 1 ? half : 0))]);
    }
    m_output_network->forward(out, m_frames);
    m_format->decode(out->frames, out->frames);
}

f0_generator_ae_ncsn::f0_generator_ae_ncsn(std::unique_ptr<f0_gru_decoder> decoder,
                                           std::unique_ptr<f0_embedding_predictor_ncsn> predictor)
    : m_decoder(std::move(decoder))
    , m_predictor(std::move(predictor))
{
}

// Members go in reverse order: the predictor before the decoder.
f0_generator_ae_ncsn::~f0_generator_ae_ncsn() = default;

float f0_generator_ae_ncsn::frame_period() const
{
    return m_decoder->m_format->m_frame_period;
}

float f0_generator_ae_ncsn::set_sampling(std::int32_t steps, float temperature)
{
    // Stored as given, without a range check. Zero or fewer steps leave each embedding as pure
    // noise.
    m_predictor->m_steps_per_level = steps;
    m_predictor->m_temperature = temperature;
    return temperature;
}

std::vector<float> f0_generator_ae_ncsn::generate(const std::vector<note>& notes)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
    m_predictor->m_format->make_features(&m_rows, ranges, notes);
    m_predictor->forward(&m_embeddings, m_rows);
    m_contours.resize(ranges.size());
    std::int32_t length = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const int count = ranges[i].second - ranges[i].first;
        m_decoder->decode(&m_contours[i], m_embeddings.frames[i].get(), count);
        // The blend below trusts the contour's length, so a longer one could write past the end of
        // the curve and a shorter one would leave part of the range unset.
        if (static_cast<int>(m_contours[i].frames.size()) != count)
            throw hnni::shape_error("pitch decoder gave " + std::to_string(m_contours[i].frames.size())
                                    + " frames for a range of " + std::to_string(count));
        length = std::max(length, ranges[i].second);
    }
    std::vector<float> curve(static_cast<std::size_t>(length), unreached_pitch);
    // Ranges start at frame 0 or later and the fade stays within the note's own frames.
    const int m = m_decoder->m_format->m_margin_frames;
    // Over 2m frames the weight of the new note climbs from 0 in steps of 1/(2m): m = 2 gives 0,
    // 0.25, 0.5 and 0.75. With m = 0 there is no fade and w is not used.
    const float w = 0.5f / static_cast<float>(m);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // Range i belongs to note i + 1, because the first note has no range of its own.
        const float pitch = static_cast<float>(notes[i + 1].pitch);
        const auto& frames = m_contours[i].frames;
        float* at = curve.data() + ranges[i].first;
        const int count = static_cast<int>(frames.size());
        // A contour shorter than the fade never gets past it: with m = 5 and 4 frames the weight
        // stops at 0.3.
        const int fade = std::min(2 * m, count);
        for (int j = 0; j < fade; ++j) {
            const float u = static_cast<float>(j) * w;
            // With pitch 62, an offset of 0.5, u = 0.25 and 60 already on the curve, the result is
            // 62.5 * 0.25 + 60 * 0.75 = 60.625.
            at[j] = (frames[static_cast<std::size_t>(j)]->get(0) + pitch) * u + (1.0f - u) * at[j];
        }
        for (int j = fade; j < count; ++j)
            at[j] = frames[static_cast<std::size_t>(j)]->get(0) + pitch;
    }
    return curve;
}

} // namespace qlslab
