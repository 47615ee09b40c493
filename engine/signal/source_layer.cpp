/*
 * Splits the harmonics of voiced frames into a glottal source and a vocal tract. The whole
 * sequence is checked first, then handled in two passes. The first matches an Rd to each frame
 * that has a pitch, fills and smooths that track over time and stores it in the frames. The second
 * reads the stored Rd back, divides the source spectrum out of the amplitudes and attaches an
 * envelope and the leftover phase. The passes cannot be merged, because a smoothed Rd depends on
 * neighbouring frames.
 */
#include "engine/signal/source_layer.h"

#include "engine/signal/analysis_routines.h"
#include "engine/signal/envelope.h"
#include "engine/signal/glottal.h"
#include "engine/signal/harmonics.h"
#include "engine/signal/input_checks.h"
#include "engine/signal/interpolation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
const sgm_harmonics* harmonics_of(const sgm_member_table* frame)
{
    return static_cast<const sgm_harmonics*>(sgm_member_table_get(frame, SGM_FRM_HARMONICS));
}

float frame_f0(const sgm_member_table* frame)
{
    return *sgm_member_float(frame, SGM_FRM_F0);
}

// A zero in the result means "no estimate" and is what smoothed_rd looks for. The candidates run
// evenly from 0.02 to 3.0, about 0.047 apart, and one table of them serves all frames.
std::vector<float> estimate_rd(const sgm_frame_sequence* seq, int nfrm, float scale)
{
    std::vector<float> rd_values(64);
    for (int i = 0; i < 64; ++i)
        rd_values[i] = 0.02f + (3.0f - 0.02f) * static_cast<float>(i) / 63.0f;
    sgm_lf_table* table = sgm_create_lf_table(rd_values.data(), 64, 80);
    std::vector<float> rd(static_cast<size_t>(nfrm), 0.0f);
    for (int l = 0; l < nfrm; ++l) {
        const float f0 = frame_f0(seq->frames[l]);
        const sgm_harmonics* h = harmonics_of(seq->frames[l]);
        if (f0 == 0.0f || h == nullptr)
            continue;
        // Only harmonics up to about 8000 take part in the match: an f0 of 200 allows at most 40.
        // The zero test above keeps this division valid.
        const int K = std::min(h->count, static_cast<int>(std::round(8000.0f / f0)));
        // A copy, because the high-pass call works in place and attach_source still needs the
        // frame's own amplitudes.
        std::vector<float> a(h->amplitudes, h->amplitudes + std::max(K, 0));
        sgm_harmonics_highpass(K, a.data(), nullptr, 1, scale, f0);
        rd[l] = sgm_match_rd(a.data(), K, table);
    }
    sgm_delete_lf_table(table);
    return rd;
}

// Rd carried across frames without an estimate, then smoothed.
float* smoothed_rd(const std::vector<float>& rd, int nfrm, float hop)
{
    std::vector<float> px, py;
    for (int l = 0; l < nfrm; ++l) {
        if (rd[l] != 0.0f) {
            px.push_back(static_cast<float>(l));
            py.push_back(rd[l]);
        }
    }
    // The end knots hold the first and last estimates out to the edges, so every query lies
    // between knots. With 6 frames and estimates 1.0 at frame 2 and 2.0 at frame 4, the knots 0,
    // 2, 4, 6 carry 1, 1, 2, 2 and frame 3 gets 1.5. With no estimates the track is zero
    // throughout.
    const float first = py.empty() ? 0.0f : py.front();
    const float last = py.empty() ? 0.0f : py.back();
    px.insert(px.begin(), 0.0f);
    py.insert(py.begin(), first);
    px.push_back(static_cast<float>(nfrm));
    py.push_back(last);
    std::vector<float> q(static_cast<size_t>(nfrm));
    for (int l = 0; l < nfrm; ++l)
        q[l] = static_cast<float>(l);
    float* filled = dsp_interp_linear(px.data(), py.data(), static_cast<int>(px.size()), q.data(), nfrm);
    // The averaging length follows the frame period: a hop of 0.005 gives 4 frames. The caller
    // frees the result.
    float* smooth = sgm_skewed_moving_average(filled, nfrm, static_cast<int>(std::round(0.02f / hop)));
    std::free(filled);
    return smooth;
}

// Needs a positive f0, a harmonic layer and an Rd already attached to the frame.
void attach_source(sgm_member_table* frame, float scale, float nyquist, int nfft)
{
    const float f0 = frame_f0(frame);
    const float rd = *sgm_member_float(frame, SGM_FRM_RD);
    const sgm_harmonics* h = harmonics_of(frame);
    const int K = h->count;
    std::vector<float> A(h->amplitudes, h->amplitudes + K), phi(h->phases, h->phases + K);
    std::vector<float> frequencies(static_cast<size_t>(K));
    for (int j = 0; j < K; ++j)
        frequencies[j] = static_cast<float>(j + 1) * f0;
    dsp_lf_params lf;
    dsp_lf_from_rd(&lf, rd, 1.0f / f0, 1.0f);
    float* S = dsp_lf_spectrum(frequencies.data(), K, nullptr, lf);
    // Scales the source relative to its first harmonic and divides by harmonic number, as
    // integration in time would. With S[0] = 4 and S[1] = 2, S[1] becomes 2 / (2 * 4) = 0.25. S[0]
    // is the divisor, so it is set to 1 only afterwards.
    for (int j = K - 1; j >= 1; --j)
        S[j] = S[j] / (static_cast<float>(j + 1) * S[0]);
    if (K > 0)
        S[0] = 1.0f;
    sgm_harmonics_highpass(K, A.data(), phi.data(), 1, scale, f0);
    for (int j = 0; j < K; ++j)
        A[j] /= S[j];
    std::free(S);
    // Must follow the division by S: the minimum phase then belongs to the tract alone, and what
    // remains of phi is the source's.
    float* psi = sgm_minimum_phase(A.data(), K);
    float* source_phase = sgm_create_float_array(K);
    for (int j = 0; j < K; ++j)
        source_phase[j] = phi[j] - psi[j];
    std::free(psi);
    // The last argument is f0 as a fraction of the sample rate: 200 with a Nyquist of 8000 gives
    // 0.0125.
    float* E = sgm_harmonic_envelope(A.data(), K, nfft, f0 * 0.5f / nyquist);
    float* envelope = sgm_create_float_array(nfft / 2 + 1);
    std::copy(E, E + nfft / 2 + 1, envelope);
    std::free(E);
    sgm_member_table_attach_as(frame, SGM_FRM_VT_ENVELOPE, envelope, sgm_float_array_kind);
    sgm_member_table_attach_as(frame, SGM_FRM_SOURCE_PHASE, source_phase, sgm_float_array_kind);
}
} // namespace

void sgm_sequence_to_source_layer(sgm_frame_sequence* sequence, int nfft)
{
    if (sequence == nullptr || nfft < 4 || (nfft & (nfft - 1)) != 0)
        return;
    const sgm_member_table* config = sequence->config;
    const int* count = sgm_member_int(config, SGM_CFG_FRAME_COUNT);
    const float* hop = sgm_member_float(config, SGM_CFG_FRAME_PERIOD);
    const float* nyquist = sgm_member_float(config, SGM_CFG_NYQUIST);
    const float* scale = sgm_member_float(config, SGM_CFG_HIGHPASS_SCALE);
    if (count == nullptr || hop == nullptr || nyquist == nullptr || scale == nullptr)
        return;
    const int nfrm = std::max(*count, 0);
    for (int l = 0; l < nfrm; ++l) {
        if (sequence->frames[l] == nullptr || !sgm_frame_has_harmonic_layer(sequence->frames[l]))
            return;
    }
    for (int l = 0; l < nfrm; ++l) {
        const float f0 = frame_f0(sequence->frames[l]);
        sgm_require(std::isfinite(f0) && f0 >= 0.0f && f0 < *nyquist, "sgm_sequence_to_source_layer",
                    "an f0 is not finite, negative or at or above the Nyquist frequency");
    }
    // The first change to the sequence; the checks that can return or throw come before it.
    sgm_member_table_attach_as(sequence->config, SGM_CFG_SPECTRUM_SIZE, sgm_create_int(nfft / 2 + 1), sgm_int_kind);
    const std::vector<float> rd = estimate_rd(sequence, nfrm, *scale);
    float* smooth = smoothed_rd(rd, nfrm, *hop);
    for (int l = 0; l < nfrm; ++l)
        sgm_member_table_attach_as(sequence->frames[l], SGM_FRM_RD, sgm_create_float(smooth[l]), sgm_float_kind);
    std::free(smooth);
    // Frames with zero f0 keep their interpolated Rd but get no envelope or source phase here.
    for (int l = 0; l < nfrm; ++l) {
        if (frame_f0(sequence->frames[l]) > 0.0f)
            attach_source(sequence->frames[l], *scale, *nyquist, nfft);
    }
}
