#pragma once
// Turns timbre frames into audio samples at the vocoder's own rate. A loaded voice keeps one
// module as a prototype; each engine configures its own instance and feeds it one frame at a
// time from one thread (its worker, or the caller's thread without one).

#include "engine/voicedb/types/mu_voice_config.h"
#include "engine/voicedb/types/vocoder_frame.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hnni {
class vector;
}

namespace qlx {

class vocoder_module {
public:
    // The six sampling-control lists (first, second and third list, each voiced then unvoiced),
    // how voicing is decided (voicing_source: 0 from feature 0, 1 from the spectral centroid
    // against centroid_threshold, else not at all) and the impulse remover's threshold (not above
    // 0: none).
    using settings = config::mu_voice::vocoder_settings;

    virtual ~vocoder_module() = default;

    virtual void reset() = 0;
    virtual std::unique_ptr<vocoder_module> instantiate(std::uint32_t mode) const = 0;
    virtual void set_settings(const settings& s) = 0;
    virtual void push_frame(const encoding_frame& frame, bool final) = 0;
    // The input has ended: renders what the module still holds, so the last frames' samples
    // come out too. The module is ready for a new stream only after a reset.
    virtual void finish() = 0;
    // Replaces out's content with every sample ready, in order.
    virtual void take_samples(std::vector<float>& out) = 0;
    virtual bool has_output() const = 0;
};

// The model's input frames are this long; values beyond a frame's own are zero.
constexpr int vocoder_input_size = 72;

// Copies a frame's values into a model input vector and zeroes the rest, so that what the model
// reads never depends on an earlier frame or on uninitialised memory.
void load_model_input(hnni::vector& target, const encoding_frame& frame);

} // namespace qlx
