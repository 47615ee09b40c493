#pragma once
// The frame-level half of the two-stage timbre model: once per phoneme, every input frame
// becomes [embedding | style | position in the phoneme | frame features] and the frame
// network turns that sequence into normalized model output frames. Frame inputs are kept
// from call to call and recycled through a pool. One thread at a time.

#include "engine/inference/component.h"
#include "engine/inference/vector_pool.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qlslab {

class folded_timbre_format;

class folded_timbre_decoder : public hnni::component {
public:
    folded_timbre_decoder(hnni::backend* owner, std::int32_t embedding_size, std::int32_t position_taps,
                          bool styled);
    ~folded_timbre_decoder() override;
    // Version 1 appends a fixed style vector to every frame input.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size,
                                                   int version);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Format, frame network[, style vector]; remakes the pool for the frame input length.
    bool configure_children() override;

    // out gets the network's frames for the phoneme's normalized input frames. Throws
    // hnni::shape_error for an embedding or a frame too short for the frame input.
    void decode(hnni::sequence* out, const hnni::vector& embedding, const hnni::sequence& frames, bool final);
    int style_size() const;
    int frame_input_size() const { return m_frame_input_size; }

    std::int32_t m_embedding_size;
    std::int32_t m_position_taps;
    bool m_styled;
    folded_timbre_format* m_format = nullptr;
    hnni::module* m_network = nullptr;
    hnni::vector* m_style = nullptr;

private:
    int m_frame_input_size = 0;
    std::unique_ptr<hnni::vector_pool> m_pool;
    hnni::sequence m_frame_cache;
    std::vector<float> m_taps;
};

} // namespace qlslab
