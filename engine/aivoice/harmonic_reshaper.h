#pragma once
// Gives the harmonics of an analysed frame the levels they need when re-synthesised at another
// f0, glottal shape and formant scale: the analysed glottal source is divided out, the vocal
// tract envelope is resampled (and warped) at the new harmonics when pitch or formants move, the
// harmonic equaliser is added and the target glottal source multiplied in. Stateless but for the
// scratch buffers a caller may hand in.

#include <vector>

namespace qlx {

void reshape_harmonic_levels(float* levels, int k, float fa, float rd, float ft, float rd_target, float formant,
                             float rate, const std::vector<float>& eq);

// Working buffers of the reshaping: a caller that reshapes every frame keeps one, and its steady
// frames then reshape without allocating (but for a formant warp).
struct harmonic_reshape_scratch {
    std::vector<float> frequencies, spectrum, analysed, target_source, levels, targets, envelope;
    std::vector<int> read; // the envelope points read, in order
};
void reshape_harmonic_levels(float* levels, int k, float fa, float rd, float ft, float rd_target, float formant,
                             float rate, const std::vector<float>& eq, harmonic_reshape_scratch& scratch);

// The formant warp moves 4000 Hz to 4000 * formant (held within 100 to 7000 Hz) while holding
// the anchor, 8000 Hz and the top of the grid; it is defined only while those stay in order.
bool formant_warp_in_order(float anchor, float formant, float top);

// Decibel envelope at m points m * nyquist / points through harmonic levels (dB) of f0: cubic
// between harmonics, falling 1 dB per point above the last ones. Needs at least three levels;
// with fewer the envelope is flat at the first level. Given needed, only the points it marks are
// computed (the others hold the first level), for a caller that reads a few.
std::vector<float> harmonic_envelope(const std::vector<float>& levels_db, int points, float f0, float nyquist,
                                     const std::vector<bool>* needed = nullptr);
void harmonic_envelope(const std::vector<float>& levels_db, int points, float f0, float nyquist,
                       const std::vector<bool>* needed, std::vector<float>& env);

} // namespace qlx
