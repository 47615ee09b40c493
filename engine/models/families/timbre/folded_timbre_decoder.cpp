/*
 * Assembles one input vector per frame of a phoneme and runs the frame network over them. create
 * reads the sizes; configure_children binds the children, derives the frame input length and makes
 * the pool and tap buffer, so it must have succeeded before decode is called. decode fits the
 * cached vectors to the phoneme's frame count, overwrites them and passes the whole cache to the
 * network in one call.
 */
#include "engine/models/families/timbre/folded_timbre_decoder.h"

#include "engine/inference/data_components.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/features/scalar_encoders.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/models/families/timbre/folded_timbre_format.h"

#include <limits>

namespace qlslab {

namespace {

constexpr int spare_frames = 128;

} // namespace

folded_timbre_decoder::folded_timbre_decoder(hnni::backend* owner, std::int32_t embedding_size,
                                             std::int32_t position_taps, bool styled)
    : hnni::component(owner), m_embedding_size(embedding_size), m_position_taps(position_taps), m_styled(styled)
{
}

folded_timbre_decoder::~folded_timbre_decoder() = default;

std::unique_ptr<hnni::component> folded_timbre_decoder::create(hnni::backend* owner, const unsigned char* data,
                                                               int size, int version)
{
    std::int32_t embedding_size = 0;
    std::int32_t position_taps = 0;
    payload_reader in(data, size);
    // Negative sizes get through here and are refused later, in configure_children.
    if (size != 8 || !in.i32(embedding_size) || !in.i32(position_taps))
        return nullptr;
    return std::make_unique<folded_timbre_decoder>(owner, embedding_size, position_taps, version == 1);
}

std::unique_ptr<hnni::component> folded_timbre_decoder::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(
        *this, std::make_unique<folded_timbre_decoder>(clone_backend(pool), m_embedding_size, m_position_taps, m_styled),
        pool);
}

bool folded_timbre_decoder::configure_children()
{
    if (m_children.size() != (m_styled ? 3u : 2u))
        return false;
    m_format = child_as<folded_timbre_format>(*this, 0);
    m_network = child_as<hnni::module>(*this, 1);
    // Has to be set before the length is summed, because style_size reads it and gives 0 when it
    // is null.
    m_style = m_styled ? hnni::child_vector(m_children[2].get()) : nullptr;
    if (!m_format || !m_network || (m_styled && !m_style) || m_embedding_size < 0 || m_position_taps < 0)
        return false;
    // Summed in 64 bits so that oversized fields are refused instead of wrapping: 2147483647
    // embedding values plus one tap no longer fit an int.
    const std::int64_t length = static_cast<std::int64_t>(m_embedding_size) + style_size() + m_position_taps
                              + m_format->m_layout.frame_feature_size;
    if (length > std::numeric_limits<int>::max())
        return false;
    m_frame_input_size = static_cast<int>(length);
    m_pool = std::make_unique<hnni::vector_pool>(m_frame_input_size, spare_frames, spare_frames);
    m_taps.assign(static_cast<std::size_t>(m_position_taps), 0.0f);
    return true;
}

int folded_timbre_decoder::style_size() const
{
    return m_style != nullptr ? m_style->size() : 0;
}

void folded_timbre_decoder::decode(hnni::sequence* out, const hnni::vector& embedding, const hnni::sequence& frames,
                                   bool final)
{
    if (embedding.size() < m_embedding_size)
        throw hnni::shape_error("timbre embedding shorter than the decoder takes");
    const int features = m_format->m_layout.frame_feature_size;
    const std::size_t n = frames.frames.size();
    auto& cache = m_frame_cache.frames;
    while (cache.size() > n) {
        m_pool->release(cache.back());
        cache.pop_back();
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The cache grows by one vector at each missing index, so i never passes its end: with 2
        // cached and 4 frames, the last two passes append.
        if (i == cache.size())
            cache.push_back(m_pool->acquire(m_backend));
        else if (!cache[i] || cache[i]->size() != m_frame_input_size)
            cache[i] = m_pool->acquire(m_backend);
    }
    // Positions run from 0 to 1 inclusive: 5 frames give a step of 0.25 and positions 0, 0.25,
    // 0.5, 0.75 and 1. One frame would divide by zero, so it gets no step and sits at 0.5.
    const float step = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
    const int style = style_size();
    for (std::size_t i = 0; i < n; ++i) {
        const hnni::vector& frame = *frames.frames[i];
        if (frame.size() < features)
            throw hnni::shape_error("timbre input frame shorter than the decoder takes");
        hnni::vector& v = *cache[i];
        cyclical_encoding(m_taps, n == 1 ? 0.5f : static_cast<float>(i) * step);
        copy_elements(embedding, v, 0, m_embedding_size);
        if (style > 0)
            copy_elements(*m_style, v, m_embedding_size, style);
        // The four blocks add up to m_frame_input_size, so no value from an earlier phoneme
        // survives in a reused vector. With embedding 64, style 16 and 4 taps, the taps take 80 to
        // 83 and the features start at 84.
        int at = m_embedding_size + style;
        for (float tap : m_taps)
            v.set(at++, tap);
        copy_elements(frame, v, at, features);
    }
    // Also reached when the phoneme has no frames, so the network still receives the final flag.
    m_frame_cache.final = final;
    m_network->forward(out, m_frame_cache);
}

} // namespace qlslab
