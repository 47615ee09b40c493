#pragma once
// A vocoder model as the engines use it: the root component of a vocoder model file, which
// builds its streaming vocoder once its children are attached, and renders feature frames to
// samples chunk by chunk. One thread at a time.

#include "engine/inference/component.h"

#include <functional>
#include <tuple>

namespace qlslab {
class vocoder_format;
}

namespace nhv {

enum spectrum_type { spectrum_harmonic = 0, spectrum_noise = 1, spectrum_subharmonic = 2 };
// Receives each filter frame's spectrum (values, count) as the vocoder renders it.
using spectrum_callback = std::function<void(float*, int, spectrum_type)>;

class pipeline : public hnni::component {
public:
    using hnni::component::component;

    // out: the mix; out_h: the periodic part; out_n: the noise (either may be null).
    // in_rd_offsets: one Rd offset per input frame, or null.
    virtual void proc(hnni::sequence* out, hnni::sequence* out_h, hnni::sequence* out_n, const hnni::sequence& in,
                      const float* in_rd_offsets, spectrum_callback callback) = 0;
    virtual void proc(hnni::sequence* out, const hnni::sequence& in) = 0;
    // (hop size, frame period, sample rate)
    virtual std::tuple<int, float, float> frame_timing() const = 0;
    virtual bool has_subharmonics() const = 0;

protected:
    // Reads the format child and fills the timing; false (after a report) when it is missing.
    bool configure_timing(int line);

    int m_hop_size = 0;
    float m_frame_period = 0.0f;
    float m_sample_rate = 0.0f;
    qlslab::vocoder_format* m_format = nullptr;
};

} // namespace nhv
