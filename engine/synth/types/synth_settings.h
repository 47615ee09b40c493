#pragma once
// The engine settings block of a voice: a plain value copied whole into engines and their vocoders.
// Each field is stored under the configuration key quoted beside it.

#include <cstdint>
#include <vector>

namespace qlx {

struct synth_settings {
    double frame_period = 0.005; // seconds per frame ("frame-period")
    // The database's unit period, given as one number or as numerator / denominator
    // ("ratio-period"); a standard database needs it nonzero.
    double ratio_period = 0.0;
    double sample_rate = 44100.0; // Hz the vocoder renders at
    double ratio_denominator = 0.0;
    std::int32_t ratio_numerator = 0; // nonzero marks the two-number form
    std::int32_t harmonic_limit = 120;                  // harmonics a frame may hold ("model-param-2")
    std::int32_t harmonics_per_noise_channel = 5;       // ("model-param-3")
    std::int32_t noise_spectrum_bins = 128;             // bins of a frame's noise spectrum ("grid-points")
    double nyquist_frequency = 22050.0;                 // top of every spectrum's frequency grid, Hz
    std::int32_t band_count = 4;                        // noise channels
    std::vector<double> band_edges {2000.0, 4000.0, 8000.0}; // Hz between the noise channels
    std::int32_t spectrum_bins = 1025;                  // bins of a dense spectral envelope
    double highpass_scale = 1.5;                        // signal-model configuration value ("model-param-11")
    std::int32_t codec_coefficients = 64;               // spectral coefficients of a flat frame ("coder-order-a")
    std::int32_t codec_bands = 5;                       // band values of a flat frame ("coder-order-b")
    // The voice's pitch range in Hz, 0 when unset ("vocoder-param-1", "vocoder-param-2"): below
    // the low end the vocoder raises the glottal shape value toward a softer pulse.
    double low_pitch = 0.0;
    double high_pitch = 0.0;
    double formant_scale = 1.0; // multiplies the formant factor of voiced frames ("vocoder-param-3")
    // Rate in Hz of the samples an AI voice's neural vocoder produces; 0 when it has none.
    double vocoder_sample_rate = 0.0;

    bool operator==(const synth_settings&) const = default;
};

// A period given as numerator / denominator is usable only with a finite positive result.
bool is_usable_period(double period);

} // namespace qlx
