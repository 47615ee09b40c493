/*
 * Packs a speech frame into a flat vector of floats and rebuilds a frame from one, and derives
 * harmonics from a frame's source layer. A coder is created first from the configuration; it holds
 * the frequency axes, segments and layouts, which both directions only read. Encoding merges noise
 * and harmonic power into one log spectrum, squeezed to a few mel points, with the noise share of
 * each band beside it. Decoding expands these, splits the power again, and builds either a
 * vocal-tract envelope with source phases or finished harmonics. Both directions and the harmonic
 * layer divide by or multiply with the same LF pulse, so their scalings have to stay matched.
 */
#include "engine/signal/layers.h"

#include "engine/signal/envelope.h"
#include "engine/signal/errors.h"
#include "engine/signal/fast_math.h"
#include "engine/signal/fast_math_avx.h"
#include "engine/signal/glottal.h"
#include "engine/signal/harmonics.h"
#include "engine/signal/interpolation.h"
#include "engine/signal/real_fft.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
// Copies the malloc'd result into a vector and frees it here, so callers own nothing by hand.
std::vector<float> linear(const float* x, const float* y, int n, const float* q, int m)
{
    float* r = dsp_interp_linear(x, y, n, q, m);
    std::vector<float> out(r, r + m);
    std::free(r);
    return out;
}

// linear() into out, on the segments and layout of the m queries found beforehand.
void linear_prepared(const int* segments, const sgm_axis_layout& layout, const float* y, int n, int m,
                     std::vector<float>& out)
{
    // The vector may hold a longer or shorter array from an earlier frame; resizing sets its
    // length to m, and a negative m counts as 0.
    out.resize(static_cast<size_t>(std::max(m, 0)));
    dsp_interp_prepared(y, n, m, segments, layout.offsets, layout.widths, layout.held, out.data());
}

// The three arrays belong to the returned layout until free_layout. They hold at least one element
// even for m of 0. The segments must already be found for the same x and q, since offsets and
// widths are measured from them.
sgm_axis_layout layout_of(const float* x, int n, const float* q, int m, const int* segments)
{
    const auto count = static_cast<size_t>(std::max(m, 1));
    sgm_axis_layout layout {sgm_zeroed_floats(static_cast<int>(count)), sgm_zeroed_floats(static_cast<int>(count)),
                            static_cast<int*>(sgm_calloc(count, sizeof(int)))};
    dsp_interp_prepare(x, n, q, m, segments, layout.offsets, layout.widths, layout.held);
    return layout;
}

// The pointers are left dangling, so the layout must not be used or freed again afterwards.
void free_layout(sgm_axis_layout& layout)
{
    std::free(layout.offsets);
    std::free(layout.widths);
    std::free(layout.held);
}

// What decoding a frame works in, kept by each thread from frame to frame.
struct decoder_scratch {
    // Contents survive from the previous frame, possibly one of another coder on the same thread,
    // so a user has to size and fill an array before reading it.
    std::vector<float> t, bands, log_magnitude, aperiodicity, harmonic, noise_power, envelope, harmonic_freq, pulse;
};

// The caller frees the array. Both x and q must be in ascending order, as the search relies on it.
int* segments_of(const float* x, int n, const float* q, int m)
{
    int* segments = static_cast<int*>(sgm_calloc(static_cast<size_t>(std::max(m, 1)), sizeof(int)));
    dsp_interp_segments(x, n, q, m, segments);
    return segments;
}

// The unit-amplitude LF pulse of period 1 / f0, solved once for every frequency a frame asks of it.
class lf_pulse {
public:
    // f0 must be positive, since the period is its inverse. The solving is done here once; the
    // methods below only evaluate the finished model and can be called for any number of frequency
    // lists.
    lf_pulse(float rd, float f0)
    {
        dsp_lf_params lf;
        dsp_lf_from_rd(&lf, rd, 1.0f / f0, 1.0f);
        m_ee = lf.Ee;
        dsp_lf_solve(&m_model, lf);
    }

    // Magnitudes (and phases) at n frequencies.
    std::vector<float> magnitudes(const float* frequencies, int n, float* phases = nullptr) const
    {
        // Phases, when asked for, go into the caller's array, which needs room for n floats; a
        // null pointer skips them.
        std::vector<float> out(static_cast<size_t>(std::max(n, 0)));
        dsp_lf_model_spectrum_into(&m_model, m_ee, frequencies, n, phases, out.data());
        return out;
    }

    void magnitudes_into(const float* frequencies, int n, float* out) const
    {
        dsp_lf_model_spectrum_into(&m_model, m_ee, frequencies, n, nullptr, out);
    }

    // Used for the level at f0, the reference that the pulse's magnitudes at other frequencies are
    // divided by.
    float magnitude_at(float frequency) const
    {
        float magnitude = 0.0f;
        magnitudes_into(&frequency, 1, &magnitude);
        return magnitude;
    }

private:
    dsp_lf_model m_model;
    float m_ee;
};

// The decoder's per-bin loops run eight bins at a time where the processor allows; the wide forms
// perform the same operations in the same order, so the frames are bit-identical either way.
#if defined(__x86_64__) || defined(__i386__)
const bool g_coder_avx2 = dsp_processor_has_avx2();

// Handles whole groups of eight and returns how many bins it did, so the scalar loop can go on
// from there: with n = 1025 it returns 1024 and one bin is left. A change to the arithmetic here
// has to be made in split_bins too, or the results differ between processors.
DSP_AVX2 int split_bins_avx2(int n, bool voiced, float nyquist, float f0, const float* log_magnitude,
                             const float* aperiodicity, float* harmonic, float* noise_power)
{
    const __m256 ramp_start = _mm256_set1_ps(500.0f);
    const __m256 floor = _mm256_set1_ps(0.001f);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 a = _mm256_loadu_ps(aperiodicity + i);
        if (voiced) {
            const __m256 index =
                _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
            const __m256 f =
                _mm256_div_ps(_mm256_mul_ps(index, _mm256_set1_ps(nyquist)), _mm256_set1_ps(static_cast<float>(n)));
            const __m256 ramp = _mm256_add_ps(
                floor, _mm256_div_ps(_mm256_mul_ps(_mm256_sub_ps(a, floor), _mm256_sub_ps(f, ramp_start)),
                                     _mm256_set1_ps(1500.0f)));
            // The order of the two blends matters: the first puts the ramp on all bins below 2
            // kHz, including those under 500 Hz where it would fall below the floor, and the
            // second then overwrites these with the floor.
            a = _mm256_blendv_ps(a, ramp, _mm256_cmp_ps(f, _mm256_set1_ps(2000.0f), _CMP_LT_OQ));
            a = _mm256_blendv_ps(a, floor, _mm256_cmp_ps(f, ramp_start, _CMP_LT_OQ));
        }
        const __m256 power = dsp_fast_exp8(_mm256_mul_ps(_mm256_set1_ps(2.0f), _mm256_loadu_ps(log_magnitude + i)));
        const __m256 voiced_power =
            _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), a), power), _mm256_set1_ps(f0));
        _mm256_storeu_ps(harmonic + i, _mm256_sqrt_ps(_mm256_div_ps(voiced_power, _mm256_set1_ps(11025.0f))));
        _mm256_storeu_ps(noise_power + i, _mm256_mul_ps(power, a));
    }
    return i;
}

// Eight values are loaded before the same eight places are stored, which is what lets out be x.
DSP_AVX2 int scaled_logs_avx2(const float* x, int n, float scale, float* out)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_set1_ps(scale), dsp_fast_log8(_mm256_loadu_ps(x + i))));
    return i;
}

// Multiplies and divides in the order of the scalar expression in tract_ratios; regrouping the
// factors would change the rounding.
DSP_AVX2 int tract_ratios_avx2(const float* harmonic, const float* bins, const float* pulse, int n, float f0, float g0,
                               float* out)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 level = _mm256_div_ps(_mm256_mul_ps(_mm256_loadu_ps(harmonic + i), _mm256_loadu_ps(bins + i)),
                                           _mm256_set1_ps(f0));
        _mm256_storeu_ps(out + i, _mm256_div_ps(_mm256_mul_ps(level, _mm256_set1_ps(g0)), _mm256_loadu_ps(pulse + i)));
    }
    return i;
}
#endif

// Harmonic amplitude and noise power of each bin from its log magnitude and aperiodicity; a voiced
// frame holds the aperiodicity near zero below 500 Hz and ramps it to its value by 2 kHz.
void split_bins(int n, bool voiced, float nyquist, float f0, const float* log_magnitude, const float* aperiodicity,
                float* harmonic, float* noise_power)
{
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (g_coder_avx2)
        i = split_bins_avx2(n, voiced, nyquist, f0, log_magnitude, aperiodicity, harmonic, noise_power);
#endif
    // Runs from where the wide form stopped, or over all bins without it.
    for (; i < n; ++i) {
        float a = aperiodicity[i];
        if (voiced) {
            const float f = static_cast<float>(i) * nyquist / static_cast<float>(n);
            if (f < 500.0f)
                a = 0.001f;
            else if (f < 2000.0f)
                a = 0.001f + (a - 0.001f) * (f - 500.0f) / 1500.0f;
        }
        const float power = dsp_fast_exp(2.0f * log_magnitude[i]);
        // Inverts the encoder's power density, amplitude squared times 11025 / f0, after taking
        // the noise share out of the power. The constant must stay equal to the one in
        // sgm_frame_to_vector.
        harmonic[i] = std::sqrt((1.0f - a) * power * f0 / 11025.0f);
        noise_power[i] = power * a;
    }
}

// out[i] = scale * dsp_fast_log(x[i]); out may be x.
void scaled_logs(const float* x, int n, float scale, float* out)
{
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (g_coder_avx2)
        i = scaled_logs_avx2(x, n, scale, out);
#endif
    for (; i < n; ++i)
        out[i] = scale * dsp_fast_log(x[i]);
}

// The vocal tract's share of each harmonic amplitude: the amplitude at the bin over the pulse's
// magnitude there, relative to the pulse at f0.
void tract_ratios(const float* harmonic, const float* bins, const float* pulse, int n, float f0, float g0, float* out)
{
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (g_coder_avx2)
        i = tract_ratios_avx2(harmonic, bins, pulse, n, f0, g0, out);
#endif
    for (; i < n; ++i)
        out[i] = harmonic[i] * bins[i] / f0 * g0 / pulse[i];
}
} // namespace

// Returns null when a needed configuration entry is absent; this is tested before anything is
// allocated, so there is nothing to release. Otherwise the caller owns the coder and gives it back
// through sgm_delete_vector_coder.
sgm_vector_coder* sgm_create_vector_coder(const sgm_member_table* config, int mel_points, int band_count)
{
    const int* modulation = sgm_member_int(config, SGM_CFG_MODULATION_HARMONICS);
    const int* envelope_size = sgm_member_int(config, SGM_CFG_ENVELOPE_SIZE);
    const float* nyquist = sgm_member_float(config, SGM_CFG_NYQUIST);
    const int* channels = sgm_member_int(config, SGM_CFG_CHANNEL_COUNT);
    const int* spectrum_size = sgm_member_int(config, SGM_CFG_SPECTRUM_SIZE);
    const float* scale = sgm_member_float(config, SGM_CFG_HIGHPASS_SCALE);
    if (!modulation || !envelope_size || !nyquist || !channels || !spectrum_size || !scale)
        return nullptr;
    auto* c = static_cast<sgm_vector_coder*>(sgm_malloc(sizeof(sgm_vector_coder)));
    c->mel_points = mel_points;
    c->band_count = band_count;
    // With a spectrum size of 1025 this gives 2048, and n below comes out as 1025 again, the bins
    // from 0 up to and including Nyquist.
    c->fft_size = 2 * *spectrum_size - 2;
    c->channel_count = *channels;
    c->modulation_harmonics = *modulation;
    c->envelope_size = *envelope_size;
    c->nyquist = *nyquist;
    c->highpass_scale = *scale;
    const int n = c->fft_size / 2 + 1;
    c->envelope_axis = sgm_zeroed_floats(c->envelope_size);
    // Spreads the points from 0 to Nyquist inclusive: five points with a Nyquist of 20000 lie at
    // 0, 5000, 10000, 15000 and 20000. The maximum avoids a division by zero for a single point.
    for (int i = 0; i < c->envelope_size; ++i)
        c->envelope_axis[i] = static_cast<float>(i) * c->nyquist / static_cast<float>(std::max(c->envelope_size - 1, 1));
    const float mel_50 = 77.51382f;
    // The mel scale is 1125 * ln(1 + f / 700); 779.7906 is 1125 * ln 2, which allows the base-2
    // logarithm. The loop below applies the inverse, so the axis starts near 50 Hz and, dividing
    // by n rather than n - 1, ends one step short of Nyquist.
    const float top = 779.7906f * dsp_fast_log2(1.0f + c->nyquist / 700.0f) - mel_50;
    c->mel_axis = sgm_zeroed_floats(n);
    for (int i = 0; i < n; ++i)
        c->mel_axis[i] =
            700.0f * (dsp_fast_exp((mel_50 + static_cast<float>(i) * top / static_cast<float>(n)) / 1125.0f) - 1.0f);
    // Covers the whole transform length, though the interpolations here use only the first n
    // entries, the last of which is Nyquist itself.
    c->bin_axis = sgm_zeroed_floats(c->fft_size);
    for (int i = 0; i < c->fft_size; ++i)
        c->bin_axis[i] = 2.0f * c->nyquist * static_cast<float>(i) / static_cast<float>(c->fft_size);
    c->band_edges = sgm_zeroed_floats(band_count + 1);
    for (int i = 0; i <= band_count; ++i)
        c->band_edges[i] = c->nyquist * static_cast<float>(i) / static_cast<float>(band_count);
    // The argument order says which way each search goes: mel points and band edges are
    // breakpoints read at the bins, while the bins are breakpoints read at the envelope points.
    // The axes stay fixed for the coder's life, so the decoder need not search again for each
    // frame.
    c->mel_segments = segments_of(c->mel_axis, n, c->bin_axis, n);
    c->band_segments = segments_of(c->band_edges, band_count + 1, c->bin_axis, n);
    c->envelope_segments = segments_of(c->bin_axis, n, c->envelope_axis, c->envelope_size);
    // Each layout has to be built from the segments of the same pair of axes, and after them.
    c->mel_layout = layout_of(c->mel_axis, n, c->bin_axis, n, c->mel_segments);
    c->band_layout = layout_of(c->band_edges, band_count + 1, c->bin_axis, n, c->band_segments);
    c->envelope_layout = layout_of(c->bin_axis, n, c->envelope_axis, c->envelope_size, c->envelope_segments);
    return c;
}

void sgm_delete_vector_coder(sgm_vector_coder* coder)
{
    if (coder == nullptr)
        return;
    std::free(coder->envelope_axis);
    std::free(coder->mel_axis);
    std::free(coder->bin_axis);
    std::free(coder->band_edges);
    std::free(coder->mel_segments);
    std::free(coder->band_segments);
    std::free(coder->envelope_segments);
    free_layout(coder->mel_layout);
    free_layout(coder->band_layout);
    free_layout(coder->envelope_layout);
    std::free(coder);
}

// The caller frees the result, laid out as voicing flag, f0, rd, mel_points log magnitudes, then
// band_count aperiodicities: with 64 and 5 of these, 72 floats, the bands starting at index 67.
// The frame must carry f0 and a noise member whose envelope has envelope_size values. An unvoiced
// frame keeps rd at 0.
float* sgm_frame_to_vector(const sgm_vector_coder* coder, const sgm_member_table* frame)
{
    const int m = coder->mel_points, b = coder->band_count;
    const int half = coder->fft_size / 2;
    const int n = half + 1;
    float* v = sgm_zeroed_floats(m + b + 3);
    const float f0 = *sgm_member_float(frame, SGM_FRM_F0);
    v[0] = f0 > 0.0f ? 1.0f : 0.0f;
    v[1] = f0;

    const auto* noise = static_cast<const sgm_noise*>(sgm_member_table_get(frame, SGM_FRM_NOISE));
    std::vector<float> total = linear(coder->envelope_axis, noise->envelope, coder->envelope_size, coder->bin_axis, n);
    // 0.23025851 is ln(10) / 10, turning decibels into power: 10 dB becomes 10.
    for (float& e : total)
        e = dsp_fast_exp(0.23025851f * e); // noise power per bin

    if (f0 <= 0.0f) {
        // Without voicing all the power is noise.
        for (int k = 0; k < b; ++k)
            v[m + 3 + k] = 1.0f;
    } else {
        const float rd = *sgm_member_float(frame, SGM_FRM_RD);
        const float* vt = sgm_member_float_array(frame, SGM_FRM_VT_ENVELOPE);
        // The length is tested before the envelope is read at all n bins. The vector is freed
        // first because the exception leaves the caller no pointer to it.
        if (vt == nullptr || sgm_float_array_length(vt) < n) {
            std::free(v);
            throw sgm_error("sgm_frame_to_vector: a voiced frame needs a vocal-tract envelope of the spectrum size");
        }
        v[2] = rd;
        const lf_pulse pulse(rd, f0);
        const std::vector<float> g = pulse.magnitudes(coder->bin_axis + 1, n - 1);
        const float g0 = pulse.magnitude_at(f0);
        std::vector<float> harmonic(static_cast<size_t>(n));
        // 0.115129255 is ln(10) / 20, decibels to amplitude. The tract's gain is multiplied by the
        // pulse's level relative to f0 and by f0 over the bin's frequency; tract_ratios undoes
        // exactly these factors. Bin 0 has frequency 0 and cannot be divided by, so it borrows its
        // neighbour's value.
        for (int i = 1; i < n; ++i)
            harmonic[i] = dsp_fast_exp(0.115129255f * vt[i]) * g[i - 1] / g0 * f0 / coder->bin_axis[i];
        harmonic[0] = harmonic[1];
        sgm_harmonics_highpass(n, harmonic.data(), nullptr, 0, coder->highpass_scale,
                               coder->nyquist / static_cast<float>(n));
        for (int i = 1; i < n; ++i)
            harmonic[i] = harmonic[i] * harmonic[i] * 11025.0f / f0; // harmonic power density
        for (int i = 0; i < n; ++i)
            total[i] += harmonic[i];
        // Must run while total is still power, before the logarithm below. Each band averages the
        // noise share of its bins: harmonic power 3 in a total of 4 gives 0.25. Integer division
        // makes the bands meet without gaps; for half = 1024 and 5 bands the first spans bins 0 to
        // 203. A band with no bins, possible when b exceeds half, gets 0.
        for (int k = 0; k < b; ++k) {
            const int from = k * half / b;
            const int to = (k + 1) * half / b;
            float sum = 0.0f;
            for (int i = from; i < to; ++i)
                sum += 1.0f - harmonic[i] / total[i];
            v[m + 3 + k] = to > from ? sum / static_cast<float>(to - from) : 0.0f;
        }
    }
    // Half the logarithm of power is the logarithm of magnitude, which the decoder doubles again.
    for (float& t : total)
        t = 0.5f * dsp_fast_log(t);
    std::vector<float> y = linear(coder->bin_axis, total.data(), n, coder->mel_axis, n);
    // Shortens the smoothed curve to m points: transform half points, keep the first m
    // coefficients, transform back at length m. The first coefficient is halved as the inverse
    // needs, and the final scaling uses half because the forward sum ran over that many points. m
    // must not exceed half.
    split_radix_dct(half, -1, y.data());
    y[0] *= 0.5f;
    split_radix_dct(m, 1, y.data());
    for (int i = 0; i < m; ++i)
        v[3 + i] = y[i] * 2.0f / static_cast<float>(half);
    return v;
}

// The caller owns the returned frame. A nonzero source_layer gives a vocal-tract envelope and
// source phases, zero gives finished harmonics; unvoiced frames get only noise either way.
sgm_member_table* sgm_frame_from_vector(const sgm_vector_coder* coder, const float* vector, int source_layer)
{
    const int m = coder->mel_points, b = coder->band_count;
    const int half = coder->fft_size / 2;
    const int n = half + 1;
    const bool voiced = vector[0] > 0.5f;
    // The limits keep the pulse solvable in range and the division by f0 harmless for arbitrary
    // vectors. An unvoiced vector with f0 of 0 becomes 20 here, but the frame still stores 0.
    const float f0 = std::max(vector[1], 20.0f);
    const float rd = std::clamp(vector[2], 0.02f, 3.0f);
    // Truncates, so the highest harmonic does not pass Nyquist: 22050 / 100 gives 220. An f0 above
    // Nyquist gives 0, and such a frame returns below with noise only.
    const int k_harmonics = voiced ? static_cast<int>(coder->nyquist / f0) : 0;

    // A source layer's frame holds no harmonics: they are not made only to be dropped.
    sgm_member_table* frame =
        sgm_create_frame(source_layer ? 0 : k_harmonics, coder->channel_count, coder->modulation_harmonics,
                         coder->envelope_size);
    sgm_member_table_attach_as(frame, SGM_FRM_RD, sgm_create_float(rd), sgm_float_kind);
    sgm_member_table_attach_as(frame, SGM_FRM_F0, sgm_create_float(voiced ? f0 : 0.0f), sgm_float_kind);

    // The working arrays keep their storage from frame to frame on each thread.
    thread_local decoder_scratch scratch;
    std::vector<float>& t = scratch.t;
    // The zeros are needed, not just the size: coefficients from m up must be zero when the longer
    // inverse transform reads them, and the storage still holds the last frame.
    t.assign(static_cast<size_t>(n), 0.0f);
    for (int i = 0; i < m; ++i)
        t[i] = vector[3 + i] * static_cast<float>(half) / static_cast<float>(m);
    split_radix_dct(m, -1, t.data());
    t[0] *= 0.5f;
    split_radix_dct(half, 1, t.data());
    for (int i = 0; i < half; ++i)
        t[i] *= 2.0f / static_cast<float>(half);
    // The transform fills half points only; the Nyquist point repeats the one before it.
    t[n - 1] = t[n - 2];

    std::vector<float>& bands = scratch.bands;
    bands.resize(static_cast<size_t>(b + 1));
    // There are b + 1 edges but b coded values, so value k - 1 sits on the upper edge of its band
    // and the edge at 0 Hz is set from the voicing.
    bands[0] = voiced ? 0.0f : 1.0f;
    for (int k = 1; k <= b; ++k)
        bands[k] = vector[m + 2 + k];
    std::vector<float>& log_magnitude = scratch.log_magnitude;
    linear_prepared(coder->mel_segments, coder->mel_layout, t.data(), n, n, log_magnitude);
    std::vector<float>& aperiodicity = scratch.aperiodicity;
    linear_prepared(coder->band_segments, coder->band_layout, bands.data(), b + 1, n, aperiodicity);

    std::vector<float>& harmonic = scratch.harmonic;
    std::vector<float>& noise_power = scratch.noise_power;
    harmonic.resize(static_cast<size_t>(n));
    noise_power.resize(static_cast<size_t>(n));
    split_bins(n, voiced, coder->nyquist, f0, log_magnitude.data(), aperiodicity.data(), harmonic.data(),
               noise_power.data());
    auto* noise = static_cast<sgm_noise*>(sgm_member_table_get(frame, SGM_FRM_NOISE));
    std::vector<float>& envelope = scratch.envelope;
    linear_prepared(coder->envelope_segments, coder->envelope_layout, noise_power.data(), n, coder->envelope_size,
                    envelope);
    // 4.3429448 is 10 / ln(10), the inverse of the encoder's conversion from decibels to power.
    scaled_logs(envelope.data(), coder->envelope_size, 4.342944805818469f, noise->envelope);

    if (!voiced || k_harmonics <= 0)
        return frame;

    std::vector<float>& harmonic_freq = scratch.harmonic_freq;
    harmonic_freq.resize(static_cast<size_t>(k_harmonics));
    for (int j = 1; j <= k_harmonics; ++j)
        harmonic_freq[j - 1] = static_cast<float>(j) * f0;
    const lf_pulse pulse(rd, f0);
    if (source_layer) {
        sgm_member_table_remove(frame, SGM_FRM_HARMONICS);
        std::vector<float>& g = scratch.pulse;
        g.resize(static_cast<size_t>(n - 1));
        pulse.magnitudes_into(coder->bin_axis + 1, n - 1, g.data());
        const float g0 = pulse.magnitude_at(f0);
        // Passes 1 where the encoder passes 0, as the filter's effect has to be taken out before
        // the tract is separated. It changes the scratch array in place, after the noise envelope
        // has been made.
        sgm_harmonics_highpass(n, harmonic.data(), nullptr, 1, coder->highpass_scale,
                               coder->nyquist / static_cast<float>(n));
        float* vt = sgm_create_float_array(n);
        // Starts at bin 1 since bin 0 has frequency 0 and would yield a ratio of 0; its level is
        // copied from bin 1 once the logarithms are taken.
        tract_ratios(harmonic.data() + 1, coder->bin_axis + 1, g.data(), n - 1, f0, g0, vt + 1);
        scaled_logs(vt + 1, n - 1, 8.685889611636938f, vt + 1);
        vt[0] = vt[1];
        sgm_member_table_attach_as(frame, SGM_FRM_VT_ENVELOPE, vt, sgm_float_array_kind);
        float* source_phase = sgm_create_float_array(k_harmonics);
        // Called for the phases alone; the returned magnitudes are dropped.
        pulse.magnitudes(harmonic_freq.data(), k_harmonics, source_phase);
        sgm_member_table_attach_as(frame, SGM_FRM_SOURCE_PHASE, source_phase, sgm_float_array_kind);
        return frame;
    }

    sgm_harmonics* h = sgm_create_harmonics(k_harmonics);
    const std::vector<float> amplitudes = linear(coder->bin_axis, harmonic.data(), n, harmonic_freq.data(), k_harmonics);
    // A separate copy, because the frame keeps the amplitudes with the filter in them while the
    // phase calculation works on the values without it.
    std::vector<float> source = amplitudes;
    sgm_harmonics_highpass(k_harmonics, source.data(), nullptr, 1, coder->highpass_scale, f0);
    std::vector<float> lf_phase(static_cast<size_t>(k_harmonics));
    const std::vector<float> lf = pulse.magnitudes(harmonic_freq.data(), k_harmonics, lf_phase.data());
    // Divides out the source's share relative to the first harmonic, leaving the tract's: if the
    // pulse has 0.8 of its first magnitude at j = 2, the divisor is 0.8 / 2 = 0.4. The first
    // harmonic is divided by 1.
    for (int j = 1; j <= k_harmonics; ++j)
        source[j - 1] /= lf[j - 1] / (static_cast<float>(j) * lf[0]);
    // The tract is taken as minimum phase, so its phases follow from its amplitudes. The filter
    // then acts on these phases alone, and the pulse's own phases are added last.
    float* psi = sgm_minimum_phase(source.data(), k_harmonics);
    sgm_harmonics_highpass(k_harmonics, nullptr, psi, 0, coder->highpass_scale, f0);
    for (int j = 0; j < k_harmonics; ++j) {
        h->amplitudes[j] = amplitudes[j];
        h->phases[j] = lf_phase[j] + psi[j];
    }
    std::free(psi);
    sgm_member_table_attach_as(frame, SGM_FRM_HARMONICS, h, sgm_harmonics_kind);
    return frame;
}

sgm_member_table* sgm_frame_from_vector_source(const sgm_vector_coder* coder, const float* vector)
{
    return sgm_frame_from_vector(coder, vector, 1);
}

sgm_member_table* sgm_frame_from_vector_harmonic(const sgm_vector_coder* coder, const float* vector)
{
    return sgm_frame_from_vector(coder, vector, 0);
}

// Leaves the frame as it was when no layer can be derived. The record points into the local
// scratch, so its values are copied into harmonics that the frame can keep.
void sgm_frame_to_harmonic_layer(sgm_member_table* frame, const sgm_member_table* config)
{
    sgm_harmonic_layer_scratch scratch;
    if (!sgm_frame_harmonic_layer(frame, config, scratch))
        return;
    const int count = scratch.record.count;
    sgm_harmonics* h = sgm_create_harmonics(count);
    std::copy_n(scratch.record.amplitudes, count, h->amplitudes);
    std::copy_n(scratch.record.phases, count, h->phases);
    sgm_member_table_attach_as(frame, SGM_FRM_HARMONICS, h, sgm_harmonics_kind);
}

// Returns false, with nothing to use, when settings or the source layer are lacking or the frame
// is unvoiced. On true, the record's pointers refer to vectors inside scratch and hold only until
// it is reused or destroyed.
bool sgm_frame_harmonic_layer(const sgm_member_table* frame, const sgm_member_table* config,
                              sgm_harmonic_layer_scratch& scratch)
{
    const float* nyquist = sgm_member_float(config, SGM_CFG_NYQUIST);
    const float* scale = sgm_member_float(config, SGM_CFG_HIGHPASS_SCALE);
    const int* size = sgm_member_int(config, SGM_CFG_SPECTRUM_SIZE);
    if (!nyquist || !scale || !size || !sgm_frame_has_source_layer(frame))
        return false;
    const float f0 = *sgm_member_float(frame, SGM_FRM_F0);
    if (f0 <= 0.0f)
        return false;
    const float* source_phase = sgm_member_float_array(frame, SGM_FRM_SOURCE_PHASE);
    const float* vt = sgm_member_float_array(frame, SGM_FRM_VT_ENVELOPE);
    int count = sgm_float_array_length(source_phase);
    if (const int* max_harmonics = sgm_member_int(config, SGM_CFG_MAX_HARMONICS))
        count = std::min(count, *max_harmonics);
    // The smallest limit wins: 100 source phases, a maximum of 80 and a Nyquist of 22050 at f0 =
    // 200, which allows 110, give 80 harmonics.
    count = std::max(std::min(count, static_cast<int>(*nyquist / f0)), 0);

    // f0 above Nyquist leaves no harmonic: an empty record, no phase to derive.
    sgm_harmonics& h = scratch.record;
    // Set early so that a return before the end leaves an empty record rather than the previous
    // frame's count.
    h.count = 0;
    if (count > 0) {
        const float rd = *sgm_member_float(frame, SGM_FRM_RD);
        std::vector<float>& freq = scratch.frequencies;
        freq.resize(static_cast<size_t>(count));
        for (int j = 1; j <= count; ++j)
            freq[j - 1] = static_cast<float>(j) * f0;
        std::vector<float>& lf = scratch.source;
        lf.resize(static_cast<size_t>(count));
        lf_pulse(rd, f0).magnitudes_into(freq.data(), count, lf.data());
        // A tract envelope shorter than the spectrum size keeps its true bin spacing, since the
        // axis divides by the full size; harmonics beyond its last point take that point's level.
        const int points = std::min(*size, sgm_float_array_length(vt));
        if (points < 1)
            return false;
        std::vector<float>& axis = scratch.axis;
        axis.resize(static_cast<size_t>(points));
        for (int i = 0; i < points; ++i)
            axis[i] = static_cast<float>(i) * *nyquist / static_cast<float>(*size - 1);
        std::vector<float>& level = scratch.level;
        level.resize(static_cast<size_t>(count));
        scratch.segments.resize(static_cast<size_t>(count));
        dsp_interp_linear_into(axis.data(), vt, points, freq.data(), count, level.data(), scratch.segments.data());
        scratch.amplitudes.resize(static_cast<size_t>(count));
        scratch.phases.resize(static_cast<size_t>(count));
        scratch.envelope_amplitudes.resize(static_cast<size_t>(count));
        float* amplitude = scratch.envelope_amplitudes.data();
        for (int j = 0; j < count; ++j)
            amplitude[j] = static_cast<float>(std::exp(0.115129255 * level[j]));
        float* psi = level.data(); // the levels are read; their room takes the phases
        sgm_minimum_phase_into(amplitude, count, psi, scratch.transform);
        h.amplitudes = scratch.amplitudes.data();
        h.phases = scratch.phases.data();
        for (int j = 1; j <= count; ++j) {
            // The opposite of the division made when decoding to harmonics: the tract amplitude is
            // multiplied by the source's share.
            const float s = j == 1 ? 1.0f : lf[j - 1] / (static_cast<float>(j) * lf[0]);
            h.amplitudes[j - 1] = amplitude[j - 1] * s;
            h.phases[j - 1] = psi[j - 1] + source_phase[j - 1];
        }
        h.count = count;
        // Comes last, so the filter acts on amplitudes and phases together, after the minimum
        // phase was taken from the unfiltered tract.
        sgm_harmonics_highpass(count, h.amplitudes, h.phases, 0, *scale, f0);
    }
    return true;
}

// Null frames are skipped, and frames without a usable source layer pass through unchanged, so
// mixed sequences are accepted.
void sgm_sequence_to_harmonic_layer(sgm_frame_sequence* sequence)
{
    const int* count = sgm_member_int(sequence->config, SGM_CFG_FRAME_COUNT);
    if (count == nullptr || sequence->frames == nullptr)
        return;
    for (int i = 0; i < *count; ++i) {
        if (sequence->frames[i] != nullptr)
            sgm_frame_to_harmonic_layer(sequence->frames[i], sequence->config);
    }
}
