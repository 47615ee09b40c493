/*
 * Renders sums of harmonics as samples and measures amplitudes and phases back from samples, with
 * phases counted from the middle sample of a block in both directions. Rendering passes a cost
 * test that picks a direct cosine sum or a chirp-z transform, and the overlap-add renderer goes
 * through it for each frame that has an f0 and harmonics. The high-pass routines multiply or
 * divide by one fixed response, an AVX2 path taking groups of eight and a scalar loop finishing
 * the rest. Returned buffers belong to the caller and are released with std::free.
 */
#include "engine/signal/harmonics.h"

#include "engine/signal/errors.h"
#include "engine/signal/fast_math.h"
#include "engine/signal/fast_math_avx.h"
#include "engine/signal/fft.h"
#include "engine/signal/filters.h"
#include "engine/signal/rounding.h"
#include "engine/signal/spectral_sums.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <cstring>

namespace {
// ln from the bit pattern: the cost model's logarithm.
float bits_ln(int x)
{
    const float f = static_cast<float>(x);
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    // A float's bits, read as an integer, grow by 2^23 per doubling, so the factor ln 2 / 2^23
    // gives a logarithm that is linear between powers of two. For x = 8 the result is about 2.12
    // against the true 2.08, and x = 0 gives -87.99 instead of minus infinity.
    return static_cast<float>(bits) * 8.262958e-8f - 87.98997f;
}

struct highpass_response {
    float re, im;
};

// Index 0 is the first harmonic, not DC. With y proportional to frequency this is k * jy / (k +
// jy), multiplied out by the conjugate. At y = k both parts are k / 2 = 0.72; for large y the real
// part tends to k and the imaginary part to 0.
highpass_response highpass_at(int i, float scale, float step)
{
    const float w = static_cast<float>(2.0 * M_PI * static_cast<double>(step) * (i + 1));
    const float y = w * static_cast<float>(static_cast<double>(scale) * 2.4965481269316912e-05);
    const float k = 1.4410124f;
    // 2.0765166 is k * k, so d is the squared magnitude of k + jy and cannot reach zero.
    const float d = y * y + 2.0765166f;
    return {k * y * y / d, k * k * y / d};
}

// The block method into y (length floats) on work (sgm_synth_harmonics_work_size(length) floats).
void block_harmonics_into(const float* amplitudes, const float* phases, int count, int length, float f0_norm,
                          float* y, float* work)
{
    if (length <= 0)
        return;
    // Only the first `length` bins reach the transform: harmonics above them add nothing.
    const float two_pi = 6.2831855f;
    // Phases refer to sample length / 2 but the transform counts from sample 0, so each harmonic
    // is turned back by its advance over half a block. With length 8 and f0_norm 0.125, c is π and
    // the second harmonic is turned back by 2π.
    const float c = static_cast<float>(length / 2) * two_pi * f0_norm;
    float* re = work;
    float* im = work + length;
    // One fill clears both spectra because im directly follows re. Bin 0 and the bins above count
    // are not written below, and a reused scratch may still hold the previous frame.
    std::fill(re, re + 2 * length, 0.0f);
    for (int i = 0; i < count && i + 1 < length; ++i) {
        const float e = phases[i] - static_cast<float>(i + 1) * c;
        // The factor length is cancelled by inv after the transform, so the two must change
        // together.
        const float a = static_cast<float>(length) * amplitudes[i];
        re[i + 1] = a * dsp_fast_cos(e);
        im[i + 1] = a * dsp_fast_sin(e);
    }
    // The negative angle step makes this a synthesis, the opposite sign to the measuring
    // transform. Only the real output is requested.
    dsp_chirp_z_work(re, im, y, nullptr, length, -two_pi * f0_norm, work + 2 * length);
    const float inv = 1.0f / static_cast<float>(length);
    for (int k = 0; k < length; ++k)
        y[k] *= inv;
}
} // namespace

// Works in logarithms: the block method wins once count exceeds roughly e^cost_offset *
// length^cost_exponent. With offset 0, exponent 0.5 and length 1024 it starts at 32 harmonics
// (3.505 > 3.486), while 31 gives 3.462 and stays direct.
bool sgm_prefers_block_harmonics(const sgm_synth_options* options, int count, int length)
{
    if (options == nullptr || options->fast_harmonics == 0)
        return false;
    return bits_ln(count) - options->cost_offset > bits_ln(length) * options->cost_exponent;
}

// Here n counts harmonics, whereas in the two methods called below n is the number of samples.
float* sgm_synth_harmonics(const sgm_synth_options* options, const float* amplitudes, const float* phases, int n,
                           int length, float f0_norm)
{
    if (sgm_prefers_block_harmonics(options, n, length))
        return sgm_synth_harmonics_block(amplitudes, phases, n, length, f0_norm);
    return sgm_synth_harmonics_direct(amplitudes, phases, n, length, f0_norm);
}

// Must match the way block_harmonics_into cuts up work: two spectra, then the transform's scratch.
// It depends on length alone, so one buffer serves any harmonic count.
int sgm_synth_harmonics_work_size(int length)
{
    return length <= 0 ? 0 : 2 * length + dsp_chirp_z_work_size(length);
}

void sgm_synth_harmonics_into(const sgm_synth_options* options, const float* amplitudes, const float* phases, int n,
                              int length, float f0_norm, float* y, float* work)
{
    if (sgm_prefers_block_harmonics(options, n, length))
        block_harmonics_into(amplitudes, phases, n, length, f0_norm, y, work);
    else
        dsp_harmonic_cosine_sum(f0_norm, amplitudes, phases, n, 1, length, y);
}

float* sgm_synth_harmonics_direct(const float* amplitudes, const float* phases, int count, int n, float f0_norm)
{
    // At least two floats even for a shorter block, the minimum the header also sets for the
    // caller's y.
    float* y = sgm_zeroed_floats(std::max(n, 2));
    dsp_harmonic_cosine_sum(f0_norm, amplitudes, phases, count, 1, n, y);
    return y;
}

float* sgm_synth_harmonics_block(const float* amplitudes, const float* phases, int count, int n, float f0_norm)
{
    float* y = sgm_zeroed_floats(n);
    float* work = sgm_zeroed_floats(sgm_synth_harmonics_work_size(n));
    block_harmonics_into(amplitudes, phases, count, n, f0_norm, y, work);
    std::free(work);
    return y;
}

void sgm_measure_harmonics(const float* x, int n, int count, float* amplitudes, float* phases, float f0,
                           float sample_rate)
{
    if (n <= 0)
        return;
    float* w = dsp_window("blackman", n, 3);
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += w[i];
    float* work = sgm_zeroed_floats(sgm_measure_harmonics_work_size(n));
    sgm_measure_harmonics_into(x, n, count, amplitudes, phases, f0, sample_rate, w, sum, work);
    std::free(w);
    std::free(work);
}

int sgm_measure_harmonics_work_size(int n)
{
    return n <= 0 ? 0 : 3 * n + dsp_chirp_z_work_size(n);
}

// The transform's bins fall on multiples of f0, so bin i + 1 is harmonic i + 1 whatever the
// segment length. If count is n or more, the entries from index n - 1 on are left unwritten.
void sgm_measure_harmonics_into(const float* x, int n, int count, float* amplitudes, float* phases, float f0,
                                float sample_rate, const float* window, float window_sum, float* work)
{
    if (n <= 0)
        return;
    float* weighted = work;
    float* re = work + n;
    float* im = work + 2 * n;
    for (int i = 0; i < n; ++i)
        weighted[i] = window[i] * x[i];
    const float w0 = static_cast<float>(2.0 * M_PI * f0 / sample_rate);
    dsp_chirp_z_work(weighted, nullptr, re, im, n, w0, work + 3 * n);
    for (int i = 0; i < count && i + 1 < n; ++i) {
        float s, c;
        // Moves the phase reference from sample 0 to sample n / 2, undoing the shift made in
        // block_harmonics_into, so measured phases can be rendered again as they are.
        sincosf(static_cast<float>(i + 1) * static_cast<float>(n / 2) * w0, &s, &c);
        const float xr = re[i + 1] * c - im[i + 1] * s;
        const float yi = im[i + 1] * c + re[i + 1] * s;
        // A cosine of amplitude A contributes A / 2 times the window sum to its bin, hence the 2.
        // With a sum of 420, a magnitude of 105 gives 0.5.
        amplitudes[i] = std::sqrt(xr * xr + yi * yi) * 2.0f / window_sum;
        phases[i] = std::atan2(yi, xr);
    }
}

void sgm_power_spectrum(const float* re, const float* im, int n, float* out, float scale)
{
    // Both end bins are included, so out needs n / 2 + 1 floats: five for n = 8.
    for (int k = 0; k <= n / 2; ++k)
        out[k] = (re[k] * re[k] + im[k] * im[k]) / scale;
}

// length must not exceed n, the size of the zero-padded buffer. Dividing by the window's energy
// keeps the level of a noise-like signal independent of length.
void sgm_blackman_power_spectrum(const float* x, int length, int n, float* out)
{
    float* w = dsp_window("blackman", length, 3);
    float energy = 0.0f;
    float* padded = sgm_zeroed_floats(n);
    for (int i = 0; i < length; ++i) {
        energy += w[i] * w[i];
        padded[i] = w[i] * x[i];
    }
    float* re = sgm_zeroed_floats(n);
    float* im = sgm_zeroed_floats(n);
    float* work = sgm_zeroed_floats(2 * n);
    dsp_fft(padded, nullptr, re, im, n, work, -1.0f);
    sgm_power_spectrum(re, im, n, out, energy);
    for (float* p : {w, padded, re, im, work})
        std::free(p);
}

#if defined(__x86_64__) || defined(__i386__)
namespace {
const bool g_highpass_avx2 = dsp_processor_has_avx2();

// highpass_at for the frequencies i + 1 .. i + 8.
DSP_AVX2 inline __m256 highpass_frequencies8(int i, double radians_per_step)
{
    // Lane j must hold the frequency of bin i + j. For i = 8 the low half covers multiples 9 to 12
    // and the high half 13 to 16.
    const __m128i index = _mm_add_epi32(_mm_set1_epi32(i + 1), _mm_setr_epi32(0, 1, 2, 3));
    const __m256d scale = _mm256_set1_pd(radians_per_step);
    const __m128 low = _mm256_cvtpd_ps(_mm256_mul_pd(scale, _mm256_cvtepi32_pd(index)));
    const __m128 high =
        _mm256_cvtpd_ps(_mm256_mul_pd(scale, _mm256_cvtepi32_pd(_mm_add_epi32(index, _mm_set1_epi32(4)))));
    return _mm256_set_m128(high, low);
}

struct highpass_response8 {
    __m256 re, im;
};

// highpass_at for the bins i .. i + 7, the same operations.
DSP_AVX2 inline highpass_response8 highpass_at8(int i, float scale, float step)
{
    // Kept in double until it has been multiplied by the index, as in highpass_at, so both paths
    // round alike.
    const double radians_per_step = 2.0 * M_PI * static_cast<double>(step);
    const __m256 y_scale = _mm256_set1_ps(static_cast<float>(static_cast<double>(scale) * 2.4965481269316912e-05));
    const __m256 k = _mm256_set1_ps(1.4410124f);
    const __m256 k_squared = _mm256_set1_ps(1.4410124f * 1.4410124f);
    const __m256 y = _mm256_mul_ps(highpass_frequencies8(i, radians_per_step), y_scale);
    const __m256 d = _mm256_add_ps(_mm256_mul_ps(y, y), _mm256_set1_ps(2.0765166f));
    return {_mm256_div_ps(_mm256_mul_ps(_mm256_mul_ps(k, y), y), d), _mm256_div_ps(_mm256_mul_ps(k_squared, y), d)};
}

// The amplitudes alone from bin 0 on, eight at a time, as sgm_harmonics_highpass scales them;
// returns the first bin left.
DSP_AVX2 int highpass_amplitudes_avx2(int count, float* amplitudes, int divide, float scale, float step)
{
    int i = 0;
    // Only full groups are taken: count 20 handles bins 0 to 15 and returns 16, and a count below
    // 8 returns 0.
    for (; i + 8 <= count; i += 8) {
        const highpass_response8 h = highpass_at8(i, scale, step);
        const __m256 magnitude = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(h.re, h.re), _mm256_mul_ps(h.im, h.im)));
        const __m256 factor = divide ? _mm256_div_ps(_mm256_set1_ps(1.0f), magnitude) : magnitude;
        _mm256_storeu_ps(amplitudes + i, _mm256_mul_ps(_mm256_loadu_ps(amplitudes + i), factor));
    }
    return i;
}

// The bins from 0 on, eight at a time, the same operations as highpass_at and the loop below;
// returns the first bin left.
DSP_AVX2 int complex_highpass_avx2(int count, float* re, float* im, int divide, float scale, float step)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const highpass_response8 h = highpass_at8(i, scale, step);
        const __m256 h_re = h.re, h_im = h.im;
        // Both parts are loaded before either is stored, since each result needs both and
        // overwrites them in place.
        const __m256 xr = _mm256_loadu_ps(re + i), xi = _mm256_loadu_ps(im + i);
        if (divide) {
            const __m256 e = _mm256_add_ps(_mm256_mul_ps(h_re, h_re), _mm256_mul_ps(h_im, h_im));
            _mm256_storeu_ps(re + i, _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(xr, h_re), _mm256_mul_ps(xi, h_im)), e));
            _mm256_storeu_ps(im + i, _mm256_div_ps(_mm256_sub_ps(_mm256_mul_ps(xi, h_re), _mm256_mul_ps(xr, h_im)), e));
        } else {
            _mm256_storeu_ps(re + i, _mm256_sub_ps(_mm256_mul_ps(xr, h_re), _mm256_mul_ps(xi, h_im)));
            _mm256_storeu_ps(im + i, _mm256_add_ps(_mm256_mul_ps(xr, h_im), _mm256_mul_ps(xi, h_re)));
        }
    }
    return i;
}
} // namespace
#endif

// Either array may be null and is then skipped. Applying multiplies by the magnitude and adds the
// angle, and divide reverses both; it needs a non-zero scale and step, because the response is 0
// at zero frequency. Phases are not wrapped.
void sgm_harmonics_highpass(int count, float* amplitudes, float* phases, int divide, float scale, float step)
{
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    // The phases' arc tangent has no wide form: only callers after amplitudes alone go wide.
    if (g_highpass_avx2 && phases == nullptr && amplitudes != nullptr)
        i = highpass_amplitudes_avx2(count, amplitudes, divide, scale, step);
#endif
    for (; i < count; ++i) {
        const highpass_response h = highpass_at(i, scale, step);
        // The arc tangent is most of the cost: callers after amplitudes alone skip it.
        if (amplitudes != nullptr) {
            const float magnitude = std::sqrt(h.re * h.re + h.im * h.im);
            amplitudes[i] *= divide ? 1.0f / magnitude : magnitude;
        }
        if (phases != nullptr) {
            const float angle = std::atan2(h.im, h.re);
            phases[i] += divide ? -angle : angle;
        }
    }
}

void sgm_complex_highpass(int count, float* re, float* im, int divide, float scale, float step)
{
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (g_highpass_avx2)
        i = complex_highpass_avx2(count, re, im, divide, scale, step);
#endif
    for (; i < count; ++i) {
        const highpass_response h = highpass_at(i, scale, step);
        const float xr = re[i], xi = im[i];
        if (divide) {
            // Dividing by h is multiplying by its conjugate over its squared magnitude.
            const float d = h.re * h.re + h.im * h.im;
            re[i] = (xr * h.re + xi * h.im) / d;
            im[i] = (xi * h.re - xr * h.im) / d;
        } else {
            re[i] = xr * h.re - xi * h.im;
            im[i] = xr * h.im + xi * h.re;
        }
    }
}

float* sgm_synth_harmonics_ola(const sgm_synth_options* options, const sgm_frame_sequence* sequence, const float* f0,
                               int frames, int n, float period, float sample_rate)
{
    const float hop = period * sample_rate;
    const int length = 2 * sgm_round_half_away(hop);
    float* window = sgm_zeroed_floats(length);
    // Starts at 1 because the Hann window is 0 at its first sample, which the zeroed buffer
    // already holds.
    for (int k = 1; k < length; ++k)
        window[k] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * k / (length - 1))));
    float* out = sgm_zeroed_floats(n);
    for (int i = 0; i < frames; ++i) {
        if (f0[i] == 0.0f)
            continue;
        const auto* h = static_cast<const sgm_harmonics*>(sgm_member_table_get(sequence->frames[i], SGM_FRM_HARMONICS));
        if (h == nullptr)
            continue;
        const int count = std::min(h->count, 2048);
        const float d = static_cast<float>(i) * hop;
        const int e = sgm_round_half_away(d);
        // Frame centres fall between samples, so q is the fundamental's phase over the rounding
        // error. With hop 220.5, frame 1 has d = 220.5 and e = 221; q is then negative and the
        // phases advance by half a sample.
        const float q = static_cast<float>(f0[i] * 2.0f * (d - static_cast<float>(e)) * M_PI / sample_rate);
        float* ph = sgm_zeroed_floats(count);
        for (int j = 0; j < count; ++j)
            ph[j] = h->phases[j] - static_cast<float>(j + 1) * q;
        float* y = sgm_synth_harmonics(options, h->amplitudes, ph, count, length, f0[i] / sample_rate);
        for (int k = 0; k < length; ++k) {
            // Puts the block's middle sample, where the phases hold, on sample e. Blocks reaching
            // over either end of out are clipped.
            const int target = e - length / 2 + k;
            if (target >= 0 && target < n)
                out[target] += y[k] * window[k];
        }
        std::free(ph);
        std::free(y);
    }
    std::free(window);
    return out;
}
