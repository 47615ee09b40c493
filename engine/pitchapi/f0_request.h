#pragma once
// What a caller asks of a pitch model: how much variation, the sampler's settings, the strength
// of the correction towards the written pitches, the seed and the notes' language. A plain value.

#include <cstdint>
#include <string>

namespace qlx::api {

struct f0_request {
    float expressiveness = 0.5f; // 0 plainest, 0.5 neutral, 1 most varied
    std::int32_t sampling_steps = 100;
    float correction_strength = 1.0f; // 0 switches the intonation correction off
    float correction_min_duration = 0.3f; // seconds; shorter notes stay uncorrected
    float correction_tolerance = 0.2f;    // semitones left alone
    std::int32_t seed = 0;
    bool improvise_attack_release = true;
    std::string language;
    std::string phoneset;
};

} // namespace qlx::api
