#pragma once
// The engine settings block of a voice: a plain value copied whole into engines and their vocoders.

#include <cstdint>
#include <vector>

namespace qlx {

struct synth_settings {
    double frame_period = 0.005;
    double ratio_period = 0.0;
    double sample_rate = 44100.0;
    double ratio_denominator = 0.0;
    std::int32_t ratio_numerator = 0;
    std::int32_t model_param_2 = 120;
    std::int32_t model_param_3 = 5;
    std::int32_t grid_points = 128;
    double nyquist_frequency = 22050.0;
    std::int32_t band_count = 4;
    std::vector<double> band_edges {2000.0, 4000.0, 8000.0};
    std::int32_t spectrum_bins = 1025;
    double model_param_11 = 1.5;
    std::int32_t coder_order_a = 64;
    std::int32_t coder_order_b = 5;
    double vocoder_param_1 = 0.0;
    double vocoder_param_2 = 0.0;
    double vocoder_param_3 = 1.0;
    // Rate in Hz of the samples an AI voice's neural vocoder produces; 0 when it has none.
    double vocoder_sample_rate = 0.0;

    bool operator==(const synth_settings&) const = default;
};

// A period given as numerator / denominator is usable only with a finite non-zero result.
bool is_usable_period(double period);

} // namespace qlx
