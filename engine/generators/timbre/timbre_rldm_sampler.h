#pragma once
// The network pipeline behind the code-switching timbre generator: the context encoder gives
// two conditioning streams, the distilled diffusion sampler turns seeded per-frame noise into
// latents under them, and two decoder stages (a WaveNet and an output module each) turn the
// latents into the two parts of the timbre frame. Every stage may hold frames back, so frames
// wait in queues between the stages and leave when all their parts are ready. One thread at a
// time.

#include "engine/generators/seeds/seeded_normal.h"
#include "engine/inference/component.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <random>

namespace hnni {
class loader;
}

namespace qlslab {
class folded_timbre_format;
class noncausal_wavenet;
}

namespace qlx {

class distilled_diffusion_sampler;
class iterative_seed;
class timbre_context_encoder_v2;

class timbre_rldm_sampler : public hnni::component {
public:
    using hnni::component::component;
    // "_rldms0", then the context encoder and the diffusion sampler.
    static void attach_handler(hnni::loader& target);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Back to a fresh sampler: queues emptied, the noise generator re-seeded as constructed.
    void reset() override;
    // Format, constant vector, context encoder, diffusion sampler, then two decoder WaveNets
    // with their output modules.
    bool configure_children() override;

    // One chunk: frame counts, language indices and phoneme scales one per context entry; w,
    // styles and the three temperature lists one per frame. seed is stepped once per frame.
    // out receives the completed frames, each of the format's frame size.
    void run(hnni::sequence* out, const hnni::sequence& context, const hnni::sequence& styles, const float* w,
             const std::int32_t* frame_counts, iterative_seed& seed, const float* diffusion_temps,
             const float* source_temps, const float* guidances, const std::int32_t* language_indices,
             const float* phoneme_scales);

    qlslab::folded_timbre_format* m_format = nullptr;
    hnni::vector* m_constant = nullptr;
    timbre_context_encoder_v2* m_encoder = nullptr;
    distilled_diffusion_sampler* m_diffusion = nullptr;
    qlslab::noncausal_wavenet* m_decoder1 = nullptr;
    hnni::module* m_output1 = nullptr;
    qlslab::noncausal_wavenet* m_decoder2 = nullptr;
    hnni::module* m_output2 = nullptr;

private:
    using frame_fifo = std::deque<std::unique_ptr<hnni::vector>>;
    // Moves up to count frames from the front of fifo into a sequence.
    static hnni::sequence take(frame_fifo& fifo, std::size_t count, bool final);
    void assemble(hnni::sequence* out, const hnni::sequence& second, bool final);

    hnni::sequence m_constants;
    std::mt19937 m_generator{5489u};
    polar_normal m_normal;
    frame_fifo m_stream1;
    frame_fifo m_stream2;
    frame_fifo m_noise;
    std::deque<float> m_diffusion_temps;
    std::deque<float> m_guidances;
    frame_fifo m_delay_a;
    frame_fifo m_delay_b;
    frame_fifo m_delay_c;
};

} // namespace qlx
