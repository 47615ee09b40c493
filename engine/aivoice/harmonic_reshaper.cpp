#include "engine/aivoice/harmonic_reshaper.h"

#include "engine/aivoice/clamped_index.h"
#include "engine/aivoice/fast_math.h"
#include "engine/aivoice/malloced.h"
#include "engine/signal/fast_math_avx.h"
#include "engine/signal/glottal.h"
#include "engine/signal/interpolation.h"
#include "engine/synth/frame_transforms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace qlx {
namespace {

constexpr int envelope_points = 1024;
constexpr double nepers_to_decibels = 8.685889611636938;

// The glottal source's harmonic magnitudes relative to the first (which becomes 1).
void source_spectrum(float rd, float f0, int k, std::vector<float>& frequencies, std::vector<float>& out)
{
    frequencies.resize(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i)
        frequencies[static_cast<std::size_t>(i)] = static_cast<float>(i + 1) * f0;
    dsp_lf_params params{};
    dsp_lf_from_rd(&params, rd, 1.0f / f0, 1.0f);
    out.resize(static_cast<std::size_t>(k));
    dsp_lf_spectrum_into(frequencies.data(), k, nullptr, params, out.data());
    for (int i = 1; i < k; ++i)
        out[static_cast<std::size_t>(i)] /= static_cast<float>(i + 1) * out[0];
    out[0] = 1.0f;
}

float lagrange(float a, float b, float c, float d, float t)
{
    // Halving by a product is exact, so those two terms keep their bits without a division.
    return a * t * (t - 1.0f) * (t - 2.0f) / -6.0f + b * (t + 1.0f) * (t - 1.0f) * (t - 2.0f) * 0.5f
        + c * (t + 1.0f) * t * (t - 2.0f) * -0.5f + d * (t + 1.0f) * t * (t - 1.0f) / 6.0f;
}

// The envelope's points m[0 .. count) below the tail: the cubic through the levels of the
// harmonics either side of each point's frequency, held under the largest of the four.
struct envelope_grid {
    const float* levels; // dB, of k_count harmonics
    int k_count;
    int points;
    float f0;
    float nyquist;
};

void envelope_points_plain(const envelope_grid& g, const int* m, int count, float* env)
{
    const auto level = [&](int harmonic) { return g.levels[std::max(harmonic, 1) - 1]; };
    for (int i = 0; i < count; ++i) {
        const float f = static_cast<float>(m[i]) * g.nyquist / static_cast<float>(g.points);
        const int k = std::max(clamped_index(f / g.f0, 0, g.k_count), 1);
        const float a = level(k - 1);
        const float b = level(k);
        const float c = level(k + 1);
        const float d = level(k + 2);
        const float t = (f - static_cast<float>(k) * g.f0) / g.f0;
        env[m[i]] = std::min(lagrange(a, b, c, d, t), std::max({a, b, c, d}));
    }
}

#if defined(__x86_64__) || defined(__i386__)
const bool g_envelope_avx2 = dsp_processor_has_avx2();

// A term's factors multiplied from the left, as lagrange writes them.
DSP_AVX2 inline __m256 product(__m256 p, __m256 u, __m256 v, __m256 w)
{
    return _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(p, u), v), w);
}

// Eight points at a time, every lane taking the scalar form's operations in its order (the
// comparisons pick as std::min and std::max do), so the same bits. The frequency and f0 must be
// finite and f0 positive, so that every harmonic index lands within [0, k_count].
DSP_AVX2 void envelope_points_avx2(const envelope_grid& g, const int* m, int count, float* env)
{
    const __m256 nyquist = _mm256_set1_ps(g.nyquist), points = _mm256_set1_ps(static_cast<float>(g.points));
    const __m256 f0 = _mm256_set1_ps(g.f0), top = _mm256_set1_ps(static_cast<float>(g.k_count));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256 t_one = _mm256_set1_ps(1.0f), t_two = _mm256_set1_ps(2.0f);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + i));
        const __m256 f = _mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(index), nyquist), points);
        const __m256 q = _mm256_max_ps(_mm256_min_ps(_mm256_div_ps(f, f0), top), _mm256_setzero_ps());
        const __m256i k = _mm256_max_epi32(_mm256_cvttps_epi32(q), one);
        // The four levels around each point, read one by one: a gather is slower on some processors.
        alignas(32) int harmonic[8];
        alignas(32) float levels[4][8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(harmonic), k);
        for (int j = 0; j < 8; ++j) {
            const float* around = g.levels + harmonic[j] - 1; // harmonics k - 1 to k + 2 from entry k - 2
            levels[0][j] = harmonic[j] > 1 ? around[-1] : around[0];
            levels[1][j] = around[0];
            levels[2][j] = around[1];
            levels[3][j] = around[2];
        }
        const __m256 a = _mm256_load_ps(levels[0]), b = _mm256_load_ps(levels[1]);
        const __m256 c = _mm256_load_ps(levels[2]), d = _mm256_load_ps(levels[3]);
        const __m256 t = _mm256_div_ps(_mm256_sub_ps(f, _mm256_mul_ps(_mm256_cvtepi32_ps(k), f0)), f0);
        const __m256 tm1 = _mm256_sub_ps(t, t_one), tm2 = _mm256_sub_ps(t, t_two), tp1 = _mm256_add_ps(t, t_one);
        const __m256 ta = _mm256_div_ps(product(a, t, tm1, tm2), _mm256_set1_ps(-6.0f));
        const __m256 tb = _mm256_mul_ps(product(b, tp1, tm1, tm2), _mm256_set1_ps(0.5f));
        const __m256 tc = _mm256_mul_ps(product(c, tp1, t, tm2), _mm256_set1_ps(-0.5f));
        const __m256 td = _mm256_div_ps(product(d, tp1, t, tm1), _mm256_set1_ps(6.0f));
        const __m256 cubic = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(ta, tb), tc), td);
        __m256 largest = a;
        for (const __m256 v : {b, c, d})
            largest = _mm256_blendv_ps(largest, v, _mm256_cmp_ps(largest, v, _CMP_LT_OQ));
        const __m256 value = _mm256_blendv_ps(cubic, largest, _mm256_cmp_ps(largest, cubic, _CMP_LT_OQ));
        alignas(32) float out[8];
        _mm256_store_ps(out, value);
        for (int j = 0; j < 8; ++j)
            env[m[i + j]] = out[j];
    }
    envelope_points_plain(g, m + i, count - i, env);
}
#endif

void compute_envelope_points(const envelope_grid& g, const int* m, int count, float* env)
{
#if defined(__x86_64__) || defined(__i386__)
    if (g_envelope_avx2 && g.f0 > 0.0f && std::isfinite(g.f0) && std::isfinite(g.nyquist)) {
        envelope_points_avx2(g, m, count, env);
        return;
    }
#endif
    envelope_points_plain(g, m, count, env);
}

float equaliser_gain(const std::vector<float>& eq, std::size_t& index, float f, float nyquist)
{
    const std::size_t points = eq.size() / 2;
    while (index + 1 < points && f > eq[2 * (index + 1)])
        ++index;
    float fa = eq[2 * index];
    float ga = eq[2 * index + 1];
    float fb = 0.0f;
    float gb = 0.0f;
    if (index + 1 < points) {
        fb = eq[2 * (index + 1)];
        gb = eq[2 * (index + 1) + 1];
    } else {
        fb = std::max(fa + 100.0f, nyquist);
        gb = ga;
        if (f >= fa)
            return ga;
        return ga * f / fb;
    }
    if (f >= fa)
        return ga + (gb - ga) * (f - fa) / (fb - fa);
    return gb * f / fb;
}

} // namespace

bool formant_warp_in_order(float anchor, float formant, float top)
{
    const float moved = std::clamp(4000.0f * formant, 100.0f, 7000.0f);
    return anchor > 0.0f && anchor < moved && top > 8000.0f;
}

std::vector<float> harmonic_envelope(const std::vector<float>& levels_db, int points, float f0, float nyquist,
                                     const std::vector<bool>* needed)
{
    std::vector<float> env;
    harmonic_envelope(levels_db, points, f0, nyquist, needed, env);
    return env;
}

namespace {

// The envelope with the points below the tail that for_each_point(tail, emit) emits, in order
// (the last one below the tail always among them, for the tail falls from it).
template <typename ForEachPoint>
void envelope_with(const std::vector<float>& levels_db, int points, float f0, float nyquist, std::vector<float>& env,
                   ForEachPoint for_each_point)
{
    const int k_count = static_cast<int>(levels_db.size());
    env.assign(static_cast<std::size_t>(points), k_count > 0 ? levels_db[0] : -100.0f);
    if (k_count < 3)
        return;
    const auto level = [&](int harmonic) { return levels_db[static_cast<std::size_t>(std::max(harmonic, 1) - 1)]; };
    const auto frequency = [&](int m) { return static_cast<float>(m) * nyquist / static_cast<float>(points); };
    const auto harmonic_below = [&](float f) { return std::max(clamped_index(f / f0, 0, k_count), 1); };
    // Above the last harmonics the envelope falls from the point before; f only grows with m, so
    // once there it stays there.
    const auto in_tail = [&](int m) {
        const float f = frequency(m);
        return f >= static_cast<float>(k_count - 1) * f0 || harmonic_below(f) > k_count - 2;
    };
    int tail = 0;
    for (int above = points; tail < above;) {
        const int middle = tail + (above - tail) / 2;
        if (in_tail(middle))
            above = middle;
        else
            tail = middle + 1;
    }
    // The points below the tail are listed, a batch at a time, and computed together.
    const envelope_grid grid{levels_db.data(), k_count, points, f0, nyquist};
    constexpr int batch = 64;
    int listed[batch] = {};
    int count = 0;
    for_each_point(tail, [&](int m) {
        listed[count++] = m;
        if (count == batch) {
            compute_envelope_points(grid, listed, count, env.data());
            count = 0;
        }
    });
    compute_envelope_points(grid, listed, count, env.data());
    for (int m = tail; m < points; ++m) {
        const float previous = m > 0 ? env[static_cast<std::size_t>(m - 1)] : level(k_count);
        env[static_cast<std::size_t>(m)] = previous < -99.0f ? -100.0f : previous - 1.0f;
    }
}

// The envelope at the points listed (ascending, each once) and the tail.
void envelope_at(const std::vector<float>& levels_db, int points, float f0, float nyquist,
                 const std::vector<int>& listed, std::vector<float>& env)
{
    envelope_with(levels_db, points, f0, nyquist, env, [&](int tail, auto emit) {
        for (const int m : listed) {
            if (m >= tail - 1)
                break;
            emit(m);
        }
        if (tail >= 1)
            emit(tail - 1);
    });
}

} // namespace

void harmonic_envelope(const std::vector<float>& levels_db, int points, float f0, float nyquist,
                       const std::vector<bool>* needed, std::vector<float>& env)
{
    envelope_with(levels_db, points, f0, nyquist, env, [&](int tail, auto emit) {
        for (int m = 0; m < tail; ++m)
            if (needed == nullptr || (*needed)[static_cast<std::size_t>(m)] || m + 1 == tail)
                emit(m);
    });
}

void reshape_harmonic_levels(float* levels, int k, float fa, float rd, float ft, float rd_target, float formant,
                             float rate, const std::vector<float>& eq)
{
    harmonic_reshape_scratch scratch;
    reshape_harmonic_levels(levels, k, fa, rd, ft, rd_target, formant, rate, eq, scratch);
}

void reshape_harmonic_levels(float* levels, int k, float fa, float rd, float ft, float rd_target, float formant,
                             float rate, const std::vector<float>& eq, harmonic_reshape_scratch& scratch)
{
    if (k < 1 || !(fa > 0.0f) || !(ft > 0.0f) || !(rate > 0.0f))
        return;
    const float nyquist = 0.5f * rate;
    std::vector<float>& sa = scratch.analysed;
    source_spectrum(rd, fa, k, scratch.frequencies, sa);
    std::vector<float>& e = scratch.levels;
    e.resize(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i)
        e[static_cast<std::size_t>(i)] =
            static_cast<float>(nepers_to_decibels * fast_log(levels[i] / sa[static_cast<std::size_t>(i)] + 1e-8f));
    std::vector<float>& st = scratch.target_source;
    source_spectrum(rd_target, ft, k, scratch.frequencies, st);
    std::vector<float>& target = scratch.targets;
    target.resize(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i)
        target[static_cast<std::size_t>(i)] = static_cast<float>(i + 1) * ft;
    const bool warp = std::fabs(formant - 1.0f) > 0.01f
        && formant_warp_in_order(ft, formant, static_cast<float>(envelope_points - 1) * nyquist / envelope_points);
    if (std::fabs(fa - ft) > 0.5f || warp) {
        // Resampled without a warp, the envelope is read only around the new harmonics (a point
        // either side of where the interpolation looks, whichever way it rounds).
        std::vector<float>& env = scratch.envelope;
        if (warp) {
            harmonic_envelope(e, envelope_points, fa, nyquist, nullptr, env);
        } else {
            // The targets rise, so the points come listed in order, each once.
            std::vector<int>& read = scratch.read;
            read.clear();
            read.push_back(0);
            const float scale = static_cast<float>(envelope_points) / nyquist;
            for (int i = 0; i < k; ++i) {
                const int at = clamped_index(target[static_cast<std::size_t>(i)] * scale, 0, envelope_points - 1);
                for (int m = std::max(at - 1, read.back() + 1); m <= std::min(at + 2, envelope_points - 1); ++m)
                    read.push_back(m);
            }
            if (read.back() != envelope_points - 1)
                read.push_back(envelope_points - 1);
            envelope_at(e, envelope_points, fa, nyquist, read, env);
        }
        if (warp) {
            std::vector<float> grid(envelope_points + 1);
            for (int m = 0; m <= envelope_points; ++m)
                grid[static_cast<std::size_t>(m)] = static_cast<float>(m) * nyquist / envelope_points;
            env = make_envelope_curve(env.data(), envelope_points, grid.data(), ft, formant);
        }
        dsp_interp_uniform_into(env.data(), envelope_points, target.data(), k, 0.0f, nyquist, e.data());
    }
    if (eq.size() >= 2) {
        std::size_t index = 0;
        for (int i = 0; i < k; ++i)
            e[static_cast<std::size_t>(i)] += equaliser_gain(eq, index, target[static_cast<std::size_t>(i)], nyquist);
    }
    for (int i = 0; i < k; ++i)
        levels[i] = fast_exp(e[static_cast<std::size_t>(i)] * decibels_to_nepers) * st[static_cast<std::size_t>(i)];
}

} // namespace qlx
