#pragma once
// The engine settings block of a voice and the acoustic frame settings of a standard database:
// plain values copied whole into engines, their vocoders and the database's block loaders.

#include <cstdint>
#include <string>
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

    bool operator==(const synth_settings&) const = default;
};

// How acoustic frames of a database are laid out, compared and aligned.
struct acoustic_distance {
    double frame_period = 0.0;
    std::int32_t period_numerator = 0;
    double period_denominator = 0.0;
    std::int32_t dimension = 0;
    std::int32_t first_size = 0;
    std::int32_t second_size = 0;
    bool encoded = false;
    bool has_thumbs = false;
    float floor = -1000.0f;
    std::string window = "full";
    double window_parameter = 1.0;

    bool operator==(const acoustic_distance&) const = default;
};

// A period given as numerator / denominator is usable only with a finite non-zero result.
bool is_usable_period(double period);

} // namespace qlx
