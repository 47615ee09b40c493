#pragma once
// Carry the score's voice controls into the filters of the filter-based vocoder: a formant
// shift, a change of glottal pulse shape, the voice's equalisers and a frequency-dependent
// aspiration gain, applied to a packed half spectrum in place (magnitudes only). Stateless.

#include <vector>

namespace qlx {

// rd_target is the bent glottal shape; eq (Hz, dB pairs) applies at strength.
void shape_harmonic_filter_spectrum(float* buffer, int n, float f0, float rd, float rd_target, float formant,
                                    const std::vector<float>& eq, float strength, float nyquist);
// ratio is (aspiration gain + 0.1) / (harmonic gain + 0.1).
void shape_aspiration_filter_spectrum(float* buffer, int n, float f0, float formant, float ratio, float gain,
                                      const std::vector<float>& eq, float strength, float nyquist);

// The same on buffers the caller keeps: a steady stream of frames then shapes without allocating
// (but for a formant shift).
struct filter_spectrum_scratch {
    std::vector<float> magnitude, phase, grid, harmonics, source, target_source, ratio, correction;
};
void shape_harmonic_filter_spectrum(float* buffer, int n, float f0, float rd, float rd_target, float formant,
                                    const std::vector<float>& eq, float strength, float nyquist,
                                    filter_spectrum_scratch& scratch);
void shape_aspiration_filter_spectrum(float* buffer, int n, float f0, float formant, float ratio, float gain,
                                      const std::vector<float>& eq, float strength, float nyquist,
                                      filter_spectrum_scratch& scratch);

} // namespace qlx
