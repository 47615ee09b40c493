#pragma once
// Feeds a streaming synthesizer the way the engine's vocoder does: one copy of the frame per
// hop, its phases advanced by the running voice phase, every available sample read at once.
#include "engine/signal/stream_synth.h"

#include <cmath>
#include <vector>

namespace signal_test {
constexpr float k_rate = 44100.0f;
constexpr float k_hop = 0.005f;

inline std::vector<float> feed(sgm_stream_synth* s, const sgm_member_table* frame, float f0, int hops,
                               std::vector<float>* noise = nullptr)
{
    std::vector<float> voiced;
    for (int i = 0; i < hops; ++i) {
        sgm_member_table* copy = sgm_copy_member_table(frame);
        sgm_frame_advance_phase(copy, static_cast<float>(std::fmod(2 * M_PI * f0 * k_hop * i, 2 * M_PI)));
        sgm_stream_synth_process(s, copy);
        sgm_delete_member_table(copy);
        float v, n;
        while (sgm_stream_synth_read_split(s, &v, &n)) {
            voiced.push_back(v);
            if (noise != nullptr)
                noise->push_back(n);
        }
    }
    return voiced;
}
} // namespace signal_test
