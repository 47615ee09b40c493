#pragma once
// The third-generation pitch model: per note, the feature row is encoded into a latent
// distribution, a latent is drawn from it and decoded into a note code, and an autoregressive
// frame network draws one normalized pitch value per frame, steered by a guide track that
// holds each note's pitch and ramps across note boundaries. One thread at a time.

#include "engine/inference/component.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace hnni {
class sequential;
}

namespace qlslab {

class autoregressive_network_base;
class f0_pdf_output_layers;
class foldedf0_format;
class scalar_encoder;

class f0_joint_vae_ar : public hnni::component {
public:
    f0_joint_vae_ar(hnni::backend* owner, std::int32_t latent_size) : hnni::component(owner), m_latent_size(latent_size) {}
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Also drops guides the last request left unconsumed.
    void reset() override;
    // Format, note encoder, frame network (sampling through the guided pitch distribution),
    // position encoder, latent decoder, frame conditioner and the vector appended to every
    // latent. A seventh child that is no vector, or a network without the guided distribution,
    // is refused: generation reads both.
    bool configure_children() override;

    // out receives the frames that became ready, one vector per frame, element 0 the pitch.
    void push_note(std::vector<std::unique_ptr<hnni::vector>>& out, const hnni::vector* features, int frames, bool last);
    void push_guides(bool rest, int frames, float pitch);
    void note_frames(hnni::sequence* out, const hnni::vector* note_code, int frames, bool last);

    float m_guide_width = 1.0f;
    float m_latent_temperature = 1.0f;
    std::int32_t m_latent_size;
    foldedf0_format* m_format = nullptr;
    hnni::sequential* m_note_encoder = nullptr;
    autoregressive_network_base* m_network = nullptr;
    f0_pdf_output_layers* m_pdf = nullptr;
    scalar_encoder* m_position_encoder = nullptr;
    hnni::sequential* m_latent_decoder = nullptr;
    hnni::sequential* m_frame_conditioner = nullptr;
    hnni::vector* m_latent_extra = nullptr;

private:
    float m_previous_pitch = 0.5f;
    bool m_previous_was_rest = true;
    int m_previous_frames = 0;
    std::deque<int> m_pending_counts;
    hnni::sequence m_note_input;
    hnni::sequence m_note_codes;
    hnni::sequence m_latents;
    hnni::sequence m_decoded;
    hnni::sequence m_frame_inputs;
    hnni::sequence m_frame_conditions;
    hnni::sequence m_frames_out;
    std::vector<float> m_position_code;
};

} // namespace qlslab
