/*
 * Edits frames in place: warps envelopes after a pitch change, offsets a change of the glottal
 * source, and adds curves given on a mel grid. For the source, a snapshot is taken while the frame
 * still has its old pitch and shape, the caller changes them, and the apply step recomputes the
 * source at the snapshot's frequencies and lowers the envelope where it grew. Overloads taking a
 * frame_transform_scratch reuse its buffers from call to call, the others make their own, and one
 * scratch must not serve two threads at once. Mel layouts are cached per thread.
 */
#include "engine/synth/frame_transforms.h"

#include "engine/signal/fast_math.h"
#include "engine/signal/fast_math_avx.h"
#include "engine/signal/frame.h"
#include "engine/signal/glottal.h"
#include "engine/signal/interpolation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace qlx {

namespace {

struct free_deleter {
    void operator()(float* p) const { std::free(p); }
};
using c_array = std::unique_ptr<float, free_deleter>;

std::vector<float> take_array(float* values, int count)
{
    const c_array owned(values);
    return {owned.get(), owned.get() + std::max(0, count)};
}

float* envelope_of(const sgm_member_table& frame, int& count)
{
    float* envelope = sgm_member_float_array(&frame, SGM_FRM_VT_ENVELOPE);
    count = envelope != nullptr ? sgm_float_array_length(envelope) : 0;
    return envelope;
}

sgm_noise* noise_of(const sgm_member_table& frame)
{
    return static_cast<sgm_noise*>(sgm_member_table_get(&frame, SGM_FRM_NOISE));
}

// Bin k sits at k * top / count, so the last lies one step below top: 4 bins up to 8000 give 0,
// 2000, 4000 and 6000.
std::vector<float> bin_frequencies(int count, float top)
{
    std::vector<float> grid(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        grid[static_cast<std::size_t>(k)] = static_cast<float>(k) * top / static_cast<float>(count);
    return grid;
}

#if defined(__x86_64__) || defined(__i386__)
const bool g_warp_avx2 = dsp_processor_has_avx2();

// The bins j .. end of one warped segment eight at a time, each lane the scalar loop's operations
// in its order, so the same bits; returns the first bin left.
DSP_AVX2 int warp_segment_avx2(const float* v, int n, float step, float y0, float slope, float h, int j, int end,
                               float* out)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i last = _mm256_set1_epi32(n - 1);
    for (; j + 8 <= end; j += 8) {
        const __m256 bin = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(j), lanes));
        const __m256 u = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(step), bin), _mm256_set1_ps(y0));
        // max(0, u) keeps u when it is not a number, as std::max(u, 0.0f) does.
        const __m256 p = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(slope), _mm256_max_ps(_mm256_setzero_ps(), u)),
                                       _mm256_set1_ps(h));
        // Both indices are held to 0 .. n - 1, so the gathers stay inside v; at the last bin next
        // equals at and the value is held.
        const __m256i k = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(p), _mm256_setzero_si256()), last);
        const __m256 at = _mm256_i32gather_ps(v, k, 4);
        const __m256 next = _mm256_i32gather_ps(v, _mm256_min_epi32(_mm256_add_epi32(k, _mm256_set1_epi32(1)), last), 4);
        const __m256 fraction = _mm256_sub_ps(p, _mm256_cvtepi32_ps(k));
        _mm256_storeu_ps(out + j, _mm256_add_ps(at, _mm256_mul_ps(fraction, _mm256_sub_ps(next, at))));
    }
    return j;
}
#endif

} // namespace

// A positive amount moves value toward 3.0, a negative one toward 0.1: from 1.0, 0.5 gives 2.0 and
// -0.5 gives 0.55. Amounts beyond 1 either way overshoot, as nothing is clamped.
float bend_parameter(double value, double amount)
{
    return static_cast<float>(amount > 0.0 ? value + (3.0 - value) * amount : value + (value - 0.1) * amount);
}

// Maps 1.5 to 0 and stretches toward both ends, 0 to about -6.31 and 3 to about 6.31; the pole of
// the tangent lies near 3.17, outside that range.
float shape_to_axis(double shape)
{
    return static_cast<float>(std::tan((shape - 1.5) * 0.9424777960769379));
}

// Inverse of shape_to_axis. Large axis values would come out as far as about 3.17 or -0.17, hence
// the clamp to 0.02 .. 3.
float axis_to_shape(float axis)
{
    return std::clamp(static_cast<float>(std::atan(axis) * 1.061032953945969 + 1.5), 0.02f, 3.0f);
}

// Breakpoints are frequency and value pairs in ascending frequency; the curve runs straight
// between them, holds the last value up to the final bin and leaves bins below the first
// untouched. With count 100, top 10000 and pairs (1000, 0), (3000, 6), bin 20 gains 3 and bins 30
// to 99 gain 6.
void add_breakpoint_curve(float* values, int count, const std::vector<double>& breakpoints, double top)
{
    const double scale = count / top;
    const std::size_t points = breakpoints.size() / 2;
    // A frequency that is not a number (a damaged curve) counts as 0 Hz.
    auto bin_at = [&](double frequency) {
        const double at = scale * frequency;
        // Limited before the cast, so a huge frequency cannot overflow int and lands on count,
        // past the last bin.
        return at > 0.0 ? static_cast<int>(std::min(at, static_cast<double>(count))) : 0;
    };
    for (std::size_t k = 0; k < points; ++k) {
        const bool last = k + 1 == points;
        const int g = bin_at(breakpoints[2 * k]);
        const int h = last ? count : bin_at(breakpoints[2 * k + 2]);
        const double e = breakpoints[2 * k + 1];
        const double t = last ? e : breakpoints[2 * k + 3];
        const float step = 1.0f / static_cast<float>(h - g);
        for (int j = g; j < h; ++j)
            values[j] = static_cast<float>(values[j] + (e + static_cast<float>(j - g) * step * (t - e)));
    }
}

std::vector<float> warp_pitch_region(const float* x, const float* y, const float* v, int n, float top)
{
    std::vector<float> out;
    warp_pitch_region(x, y, v, n, top, out);
    return out;
}

// x and y each hold four ascending frequencies; the part of v between two x knots is stretched
// onto the span between the same two y knots. Each output bin looks back into the source: with x
// 0, 100, 700 and y 0, 200, 700, the bin at 100 Hz reads v at 50 Hz. out is cleared first, so v
// must not point into it.
void warp_pitch_region(const float* x, const float* y, const float* v, int n, float top, std::vector<float>& out)
{
    out.assign(static_cast<std::size_t>(std::max(0, n)), 0.0f);
    if (n <= 0)
        return;
    const float e = static_cast<float>(n) / top;
    int end = 0;
    for (int i = 0; i < 3; ++i) {
        const float y0 = y[i];
        const float y1 = y[i + 1];
        const float h = x[i] * e;
        const float l = (x[i + 1] - x[i]) * e;
        // An empty source or target segment maps nothing.
        if (!(l > 0.0f) || !(y1 > y0))
            continue;
        const int start = static_cast<int>(std::min(y0 * e, static_cast<float>(n)));
        // Target position at which the source runs into its last bin; mapping stops there and the
        // fill at the end repeats the last value.
        const float inside = ((static_cast<float>(n - 1) - h) / l * (y1 - y0) + y0) * e;
        end = static_cast<int>(std::clamp(std::min(y1 * e, inside), 0.0f, static_cast<float>(n)));
        int j = start;
#if defined(__x86_64__) || defined(__i386__)
        if (g_warp_avx2)
            j = warp_segment_avx2(v, n, top / static_cast<float>(n), y0, l * (1.0f / (y1 - y0)), h, j, end, out.data());
#endif
        for (; j < end; ++j) {
            const float u = (top / static_cast<float>(n)) * static_cast<float>(j) - y0;
            const float p = l * (1.0f / (y1 - y0)) * std::max(u, 0.0f) + h;
            const int k = std::clamp(static_cast<int>(p), 0, n - 1);
            const float next = k + 1 < n ? v[k + 1] : v[k];
            out[static_cast<std::size_t>(j)] = v[k] + (p - static_cast<float>(k)) * (next - v[k]);
        }
    }
    if (end > 0)
        std::fill(out.begin() + end, out.end(), out[static_cast<std::size_t>(end - 1)]);
}

// Shifts the middle of curve s: the knots pair 4000 Hz with 4000 * factor, held to 100 .. 7000
// (4400 for 1.1), while 0, anchor, 8000 and the last grid frequency pair with themselves and stay
// put. The source knots ascend only while anchor lies below the shifted one and the grid reaches
// past 8000 Hz.
std::vector<float> make_envelope_curve(const float* s, int n, const float* g, float anchor, float factor)
{
    // The end of the range below needs g[n - 2], so a shorter curve is returned as it is.
    if (n < 2)
        return {s, s + std::max(0, n)};
    const float shifted = 4000.0f * factor;
    const float source[5] = {0.0f, anchor, static_cast<float>(std::min(std::max<double>(shifted, 100.0), 7000.0)),
                             8000.0f, g[n - 1]};
    const float target[5] = {0.0f, anchor, 4000.0f, 8000.0f, g[n - 1]};
    const c_array warped(dsp_interp_linear(source, target, 5, g, n));
    return take_array(dsp_interp_uniform(s, n, warped.get(), n, g[0], 2.0f * g[n - 1] - g[n - 2]), n);
}

std::vector<float> glottal_source_db(const float* p, int n, float shape, float f0, float top)
{
    std::vector<float> out;
    frame_transform_scratch scratch;
    glottal_source_db(p, n, shape, f0, top, out, scratch);
    return out;
}

// Levels in decibels relative to the first harmonic, at the n frequencies in p. out may be
// scratch.levels but not scratch.harmonics or scratch.spectrum, which are filled on the way.
void glottal_source_db(const float* p, int n, float shape, float f0, float top, std::vector<float>& out,
                       frame_transform_scratch& scratch)
{
    // Unvoiced frames give 0 here, and the cap keeps a tiny f0 from overflowing the cast or asking
    // for a giant buffer.
    const int harmonics = f0 > 0.0f ? static_cast<int>(std::min(top / f0, 1e6f)) : 0;
    // Too few harmonics to form a slope: a flat source.
    if (harmonics < 2) {
        out.assign(static_cast<std::size_t>(std::max(0, n)), 0.0f);
        return;
    }
    dsp_lf_params lf{};
    dsp_lf_from_rd(&lf, shape, 1.0f / f0, 1.0f);
    std::vector<float>& h = scratch.harmonics;
    h.resize(static_cast<std::size_t>(harmonics));
    const float spacing = static_cast<float>(harmonics - 1) * f0 * (1.0f / static_cast<float>(harmonics - 1));
    for (int k = 0; k < harmonics; ++k)
        h[static_cast<std::size_t>(k)] = static_cast<float>(k) * spacing + f0;
    std::vector<float>& r = scratch.spectrum;
    r.resize(static_cast<std::size_t>(harmonics));
    dsp_lf_spectrum_into(h.data(), harmonics, nullptr, lf, r.data());
    // Each amplitude is divided by its harmonic number before conversion: twice r[0] at k = 1
    // gives 0 dB, the same as r[0] gives about -6.02. r[0] is the reference throughout, so it is
    // set to 0 only after the loop.
    for (int k = 1; k < harmonics; ++k) {
        const auto i = static_cast<std::size_t>(k);
        r[i] = static_cast<float>(8.685889611636938 * std::log(r[i] / (static_cast<float>(k + 1) * r[0])));
    }
    r[0] = 0.0f;
    out.resize(static_cast<std::size_t>(std::max(0, n)));
    dsp_interp_uniform_into(r.data(), harmonics, p, n, h[0], static_cast<float>(harmonics + 1) * f0, out.data());
}

void sgm_frame_warp_pitch(sgm_member_table& frame, float old_f0, float new_f0, float formant_factor, float top)
{
    frame_transform_scratch scratch;
    sgm_frame_warp_pitch(frame, old_f0, new_f0, formant_factor, top, scratch);
}

void sgm_frame_warp_pitch(sgm_member_table& frame, float old_f0, float new_f0, float formant_factor, float top,
                          frame_transform_scratch& scratch)
{
    // Above high the source and target frequencies agree, so the warp is confined to the region up
    // to 500 Hz past the higher pitch; going from 100 to 200 Hz puts high at 700.
    const float high = 500.0f + std::max(old_f0, new_f0);
    const float x[4] = {0.0f, old_f0, high, top};
    const float y[4] = {0.0f, new_f0, high, top};
    int bins = 0;
    float* envelope = envelope_of(frame, bins);
    sgm_noise* noise = noise_of(frame);
    if (envelope != nullptr) {
        warp_pitch_region(x, y, envelope, bins, top, scratch.warped);
        std::copy_n(scratch.warped.begin(), bins, envelope);
        if (noise != nullptr) {
            warp_pitch_region(x, y, noise->envelope, noise->envelope_size, top, scratch.warped);
            std::copy_n(scratch.warped.begin(), noise->envelope_size, noise->envelope);
        }
    }
    // The pitch warp comes first: the envelope now has its break at new_f0, which the formant
    // shift takes as its fixed anchor. An exact 1 skips the second resampling.
    if (formant_factor == 1.0f)
        return;
    if (envelope != nullptr) {
        const std::vector<float> grid = bin_frequencies(bins, top);
        std::copy_n(make_envelope_curve(envelope, bins, grid.data(), new_f0, formant_factor).begin(), bins, envelope);
    }
    if (noise != nullptr) {
        const std::vector<float> grid = bin_frequencies(noise->envelope_size, top);
        std::copy_n(make_envelope_curve(noise->envelope, noise->envelope_size, grid.data(), new_f0, formant_factor)
                        .begin(),
                    noise->envelope_size, noise->envelope);
    }
}

namespace {

float shape_of(const sgm_member_table& frame)
{
    const float* shape = sgm_member_float(&frame, SGM_FRM_RD);
    return shape != nullptr ? *shape : 1.0f;
}

float f0_of(const sgm_member_table& frame)
{
    const float* f0 = sgm_member_float(&frame, SGM_FRM_F0);
    return f0 != nullptr ? *f0 : 0.0f;
}

} // namespace

glottal_snapshot sgm_frame_glottal_snapshot(const sgm_member_table& frame, float top)
{
    glottal_snapshot snapshot;
    frame_transform_scratch scratch;
    sgm_frame_glottal_snapshot(frame, top, snapshot, scratch);
    return snapshot;
}

// Call before the pitch or shape of the frame changes. A frame without an envelope gives an empty
// snapshot, which the apply step ignores.
void sgm_frame_glottal_snapshot(const sgm_member_table& frame, float top, glottal_snapshot& snapshot,
                                frame_transform_scratch& scratch)
{
    int bins = 0;
    envelope_of(frame, bins);
    snapshot.top = top;
    snapshot.frequencies.resize(static_cast<std::size_t>(bins));
    const float step = 1.0f / static_cast<float>(bins);
    for (int k = 0; k < bins; ++k)
        snapshot.frequencies[static_cast<std::size_t>(k)] = static_cast<float>(k) * step * top;
    glottal_source_db(snapshot.frequencies.data(), bins, shape_of(frame), f0_of(frame), top, snapshot.levels, scratch);
}

void sgm_frame_apply_glottal_change(sgm_member_table& frame, const glottal_snapshot& before)
{
    frame_transform_scratch scratch;
    sgm_frame_apply_glottal_change(frame, before, scratch);
}

void sgm_frame_apply_glottal_change(sgm_member_table& frame, const glottal_snapshot& before,
                                    frame_transform_scratch& scratch)
{
    int bins = 0;
    float* envelope = envelope_of(frame, bins);
    const int count = static_cast<int>(before.frequencies.size());
    if (envelope == nullptr || count == 0)
        return;
    glottal_source_db(before.frequencies.data(), count, shape_of(frame), f0_of(frame), before.top, scratch.levels,
                      scratch);
    const std::vector<float>& now = scratch.levels;
    for (int k = static_cast<int>(5000.0f / before.top * static_cast<float>(count)); k < std::min(count, bins); ++k) {
        const auto i = static_cast<std::size_t>(k);
        // Only bins where the source grew are lowered, with a weight rising from 0 at 5000 Hz to 1
        // at 8000: 4 dB more at 6500 Hz takes 2 dB off.
        if (before.levels[i] < now[i]) {
            const float f = before.frequencies[i];
            const float w = f < 8000.0f ? (f - 5000.0f) * 0.00033333333f : 1.0f;
            envelope[k] += (before.levels[i] - now[i]) * w;
        }
    }
}

// Gives count + 1 points evenly spaced in mel from about 49.9 Hz up to top. count has to be above
// 0, as it divides.
std::vector<float> mel_grid(int count, float top)
{
    const float extent = dsp_fast_log2(top * (1.0f / 700.0f) + 1.0f) * 779.7906f - 77.51382f;
    std::vector<float> grid(static_cast<std::size_t>(std::max(0, count) + 1));
    for (int k = 0; k <= count; ++k) {
        const float mel = static_cast<float>(k) * extent / static_cast<float>(count) + 77.51382f;
        grid[static_cast<std::size_t>(k)] = (dsp_fast_pow2(mel * 0.0008888888888888889f * 1.442695f) - 1.0f) * 700.0f;
    }
    return grid;
}

namespace {

// Where a curve of some points up to a top frequency lands on an array of some values: its mel
// grid, the array's frequencies and the grid segment each falls in. The same for every frame of
// a voice, so each thread keeps the few it meets rather than searching them out frame by frame.
struct mel_curve_layout {
    int points = -1;
    int count = -1;
    float top = 0.0f;
    std::vector<float> grid;
    std::vector<float> queries;
    std::vector<int> segments;
    std::vector<float> added;
};

// Looks for a matching layout among the thread's four, else rebuilds the slots in turn. The
// returned reference holds its layout until that slot is reused, so it must not be kept across
// calls; count must be at least 2, as count - 1 divides.
mel_curve_layout& layout_of(int points, int count, float top)
{
    constexpr std::size_t kept = 4;
    thread_local std::array<mel_curve_layout, kept> layouts;
    thread_local std::size_t next = 0;
    for (auto& layout : layouts)
        if (layout.points == points && layout.count == count && layout.top == top)
            return layout;
    mel_curve_layout& layout = layouts[next];
    next = (next + 1) % kept;
    layout.points = points;
    layout.count = count;
    layout.top = top;
    layout.grid = mel_grid(points, top);
    layout.queries.resize(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        layout.queries[static_cast<std::size_t>(k)] = static_cast<float>(k) * top / static_cast<float>(count - 1);
    layout.segments.resize(static_cast<std::size_t>(count));
    dsp_interp_segments(layout.grid.data(), points, layout.queries.data(), count, layout.segments.data());
    layout.added.resize(static_cast<std::size_t>(count));
    return layout;
}

} // namespace

void sgm_frame_add_mel_curve(sgm_member_table& frame, const std::vector<float>& curve, float top)
{
    const int points = static_cast<int>(curve.size());
    if (points == 0)
        return;
    auto add_to = [&](float* values, int count) {
        if (values == nullptr || count < 2)
            return;
        mel_curve_layout& layout = layout_of(points, count, top);
        float* added = layout.added.data();
        dsp_interp_at_segments(layout.grid.data(), curve.data(), points, layout.queries.data(), count,
                               layout.segments.data(), added);
        for (int k = 0; k < count; ++k)
            values[k] += added[k];
    };
    if (sgm_noise* noise = noise_of(frame))
        add_to(noise->envelope, noise->envelope_size);
    int bins = 0;
    float* envelope = envelope_of(frame, bins);
    add_to(envelope, bins);
}

// Reads a curve spaced evenly from 0 to top at count mel points and scales it by 0.11515, so 20
// becomes 2.303. An empty curve gives count zeros.
std::vector<float> mel_resample(const std::vector<float>& curve, int count, float top)
{
    if (curve.empty() || count <= 0)
        return std::vector<float>(static_cast<std::size_t>(std::max(0, count)), 0.0f);
    const std::vector<float> grid = mel_grid(count, top);
    std::vector<float> result = take_array(
        dsp_interp_uniform(curve.data(), static_cast<int>(curve.size()), grid.data(), count, 0.0f, top), count);
    for (float& v : result)
        v *= 0.11515f;
    return result;
}

} // namespace qlx
