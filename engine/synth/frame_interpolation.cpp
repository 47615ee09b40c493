/*
 * Moves a frame t in place toward a neighbour o, where weight 0 keeps t and 1 gives o: b drives
 * pitch, shape, phases and envelope, c the noise record. Both entry points go through
 * crossfade_frames, which settles voicing and harmonic counts and then runs the excitation,
 * envelope and noise steps on them. Main envelopes mix in decibels, noise envelopes as linear
 * factors, and phases around the circle. repair_phase_outliers stands apart and works on plain
 * phase arrays.
 */
#include "engine/synth/frame_interpolation.h"

#include "engine/signal/fast_math.h"
#include "engine/signal/fast_math_avx.h"
#include "engine/signal/frame.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qlx {

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr float envelope_floor = -80.0f;

float f0_member(const sgm_member_table& m)
{
    const float* f0 = sgm_member_float(&m, SGM_FRM_F0);
    return f0 != nullptr ? *f0 : 0.0f;
}

int harmonic_count(const sgm_member_table& m)
{
    const float* phases = sgm_member_float_array(&m, SGM_FRM_SOURCE_PHASE);
    return phases != nullptr ? sgm_float_array_length(phases) : 0;
}

float member_or(const sgm_member_table& m, int index, float fallback)
{
    const float* value = sgm_member_float(&m, index);
    return value != nullptr ? *value : fallback;
}

void set_float(sgm_member_table& m, int index, float value)
{
    sgm_member_table_attach_as(&m, index, sgm_create_float(value), sgm_float_kind);
}

void set_array_copy(sgm_member_table& m, int index, const float* source)
{
    sgm_member_table_attach_as(&m, index, sgm_copy_float_array(source), sgm_float_array_kind);
}

// 10 * ln of a linear level factor, on the fast logarithm.
float level_db(double factor)
{
    // Comes to 20 * log10(factor), so 0.5 gives about -6.02 and 1e-8 about -160.
    return static_cast<float>(8.685889611636938 * 0.6931472 * dsp_fast_log2(static_cast<float>(factor)));
}

// The envelope member (dense: 11, compact: 17) across the voicing cases, floored at -80 dB.
void crossfade_envelope(sgm_member_table& t, const sgm_member_table& o, int index, bool voiced_t, bool voiced_o,
                        double b, int keep_from_o)
{
    float* mine = sgm_member_float_array(&t, index);
    const float* other = sgm_member_float_array(&o, index);
    if (voiced_t && voiced_o && mine != nullptr && other != nullptr) {
        const int own = sgm_float_array_length(mine);
        const int theirs = sgm_float_array_length(other);
        // The array grows only when o has more harmonics: with own 3, theirs 5 and keep_from_o
        // set, entries 0 to 2 blend and 3 and 4 are taken from o whole.
        const int count = std::max(own, keep_from_o > 0 ? theirs : 0);
        float* blended = sgm_create_float_array(count);
        for (int i = 0; i < count; ++i) {
            const float a = i < own ? mine[i] : other[i];
            // Past the end of o, z equals a, so the tail of t passes through unchanged.
            const float z = i < theirs ? other[i] : a;
            blended[i] = i < own ? static_cast<float>(a + (z - a) * b) : z;
        }
        sgm_member_table_attach_as(&t, index, blended, sgm_float_array_kind);
    } else if (voiced_o && other != nullptr) {
        set_array_copy(t, index, other);
        // Holding b to at least 1e-8 keeps the logarithm away from 0 and limits the fade to about
        // -160 dB.
        const float fade_in = level_db(std::max(b, 1e-8));
        mine = sgm_member_float_array(&t, index);
        std::for_each(mine, mine + sgm_float_array_length(mine), [fade_in](float& v) { v += fade_in; });
    } else if (voiced_t && mine != nullptr) {
        // 1 - b is the level left to t; once it drops under 1e-8 a fixed value stands in, so b = 1
        // does not reach the logarithm of 0.
        const float fade_out = b <= 0.99999999 ? level_db(1.0 - b) : -160.00006f;
        std::for_each(mine, mine + sgm_float_array_length(mine), [fade_out](float& v) { v += fade_out; });
    }
    // Also runs when no branch was taken, and catches values the fades pushed under the floor.
    if (float* result = sgm_member_float_array(&t, index))
        std::for_each(result, result + sgm_float_array_length(result),
                      [](float& v) { v = std::max(v, envelope_floor); });
}

void crossfade_frames(sgm_member_table& t, const sgm_member_table& o, int mode, double b, double c, bool compact)
{
    // Weights within 0.01 of an end count as that end, but only when both agree: b = 0 with c =
    // 0.5 still goes through all the steps.
    if (b < 0.01 && c < 0.01)
        return;
    if (b > 0.99 && c > 0.99) {
        sgm_member_table_assign(&t, &o);
        return;
    }
    // Voicing and harmonic counts are read before crossfade_excitation replaces the pitch and
    // phases of t; read later, an unvoiced t would already look voiced.
    const bool voiced_t = f0_member(t) > 0.0f;
    const bool voiced_o = f0_member(o) > 0.0f;
    const int nt = harmonic_count(t);
    const int no = harmonic_count(o);
    const int keep_from_o = nt < no ? 1 : 0;
    if (compact && voiced_t && voiced_o) {
        // Member 16 goes with the compact envelope: it blends when both frames are voiced, and is
        // taken from o when the envelope is copied from o.
        const float spacing = member_or(t, 16, 0.0f);
        set_float(t, 16, static_cast<float>(spacing + (member_or(o, 16, 0.0f) - spacing) * b));
    }
    if (compact && !voiced_t && voiced_o)
        set_float(t, 16, member_or(o, 16, 0.0f));
    // A voiced frame without stored phases passes 0 rather than -1, so its pitch still takes part.
    crossfade_excitation(t, o, voiced_t ? nt : -1, voiced_o ? no : -1, b, mode);
    crossfade_envelope(t, o, compact ? 17 : SGM_FRM_VT_ENVELOPE, voiced_t, voiced_o, b, keep_from_o);
    auto* p = static_cast<sgm_noise*>(sgm_member_table_get(&t, SGM_FRM_NOISE));
    const auto* q = static_cast<const sgm_noise*>(sgm_member_table_get(&o, SGM_FRM_NOISE));
    if (p != nullptr && q != nullptr)
        crossfade_noise(*p, *q, mode, nt > 0, no > 0, c);
}

} // namespace

#if defined(__x86_64__) || defined(__i386__)
namespace {
const bool g_crossfade_avx2 = dsp_processor_has_avx2();

// The noise envelopes' crossfade eight values at a time, each lane the scalar loop's operations in
// its order (the mix in double), so the same bits; returns the first value left.
DSP_AVX2 int crossfade_envelope_avx2(float* p, const float* q, int n, double w)
{
    const __m256 scale = _mm256_set1_ps(0.14426951f);
    const __m256d weight = _mm256_set1_pd(w);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 a = dsp_fast_pow2_8(_mm256_mul_ps(scale, _mm256_loadu_ps(p + i)));
        const __m256 z = dsp_fast_pow2_8(_mm256_mul_ps(scale, _mm256_loadu_ps(q + i)));
        const __m256 step = _mm256_sub_ps(z, a);
        const __m256d low = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(a)),
                                          _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(step)), weight));
        const __m256d high = _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)),
                                           _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(step, 1)), weight));
        const __m256 mixed = _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
        _mm256_storeu_ps(p + i, _mm256_mul_ps(_mm256_set1_ps(6.931472f), dsp_fast_log2_8(mixed)));
    }
    // A multiple of 8: for n = 20 it is 16, and the caller's scalar loop finishes 16 to 19.
    return i;
}
} // namespace
#endif

// Whichever phase is lower is raised by whole turns to lie within half a turn of the other, and
// the mix then runs between them. For t = 3, o = -3 and w = 0.5, o becomes 3.283 and the result is
// 3.142, not 0. The result is not wrapped back and can lie outside -pi to pi.
float phase_step(float t, float o, double w)
{
    if (o < t) {
        const double moved = o + two_pi * std::round((t - o) * 0.5 * (1.0 / std::numbers::pi));
        return static_cast<float>(t + (moved - t) * w);
    }
    const double moved = t + two_pi * std::round((o - t) * 0.5 * (1.0 / std::numbers::pi));
    return static_cast<float>(moved + (o - moved) * w);
}

void crossfade_excitation(sgm_member_table& t, const sgm_member_table& o, int nt, int no, double b, int mode)
{
    if (nt < 0 && no < 0) {
        set_float(t, SGM_FRM_F0, 0.0f);
        set_float(t, SGM_FRM_RD, 1.0f);
        return;
    }
    if (no < 0)
        return;
    // Only o is voiced: its pitch, shape and phases are taken at full value whatever b is, since
    // the envelope carries the fade-in.
    if (nt < 0) {
        set_float(t, SGM_FRM_F0, f0_member(o));
        set_float(t, SGM_FRM_RD, member_or(o, SGM_FRM_RD, 1.0f));
        if (const float* phases = sgm_member_float_array(&o, SGM_FRM_SOURCE_PHASE))
            set_array_copy(t, SGM_FRM_SOURCE_PHASE, phases);
        return;
    }
    const float t0 = f0_member(t);
    const float trd = member_or(t, SGM_FRM_RD, 1.0f);
    set_float(t, SGM_FRM_F0, static_cast<float>(t0 + (f0_member(o) - t0) * b));
    set_float(t, SGM_FRM_RD, static_cast<float>(trd + (member_or(o, SGM_FRM_RD, 1.0f) - trd) * b));
    const float* pt = sgm_member_float_array(&t, SGM_FRM_SOURCE_PHASE);
    const float* po = sgm_member_float_array(&o, SGM_FRM_SOURCE_PHASE);
    const int most = std::max(nt, no);
    const int least = std::min(nt, no);
    float* s = sgm_create_float_array(most);
    for (int i = 0; i < least; ++i) {
        if (mode != 0) {
            const float st = dsp_fast_sin(pt[i]);
            const float so = dsp_fast_sin(po[i]);
            const float ct = dsp_fast_cos(pt[i]);
            const float co = dsp_fast_cos(po[i]);
            s[i] = static_cast<float>(std::atan2(st + (so - st) * b, ct + (co - ct) * b));
        } else {
            s[i] = phase_step(pt[i], po[i], b);
        }
    }
    if (nt < no)
        std::copy(po + least, po + most, s + least);
    sgm_member_table_attach_as(&t, SGM_FRM_SOURCE_PHASE, s, sgm_float_array_kind);
}

void crossfade_noise(sgm_noise& p, const sgm_noise& q, int mode, bool harmonics_t, bool harmonics_o, double w)
{
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (g_crossfade_avx2)
        i = crossfade_envelope_avx2(p.envelope, q.envelope, std::min(p.envelope_size, q.envelope_size), w);
#endif
    // Mixed as linear factors, not in the stored logarithmic scale: 0 and -6.931 stand for 1 and
    // 0.5, and at w = 0.5 give 0.75, stored as about -2.88 where a plain average would give -3.47.
    for (; i < std::min(p.envelope_size, q.envelope_size); ++i) {
        const float a = dsp_fast_pow2(0.14426951f * p.envelope[i]);
        const float z = dsp_fast_pow2(0.14426951f * q.envelope[i]);
        p.envelope[i] = 6.931472f * dsp_fast_log2(static_cast<float>(a + (z - a) * w));
    }
    for (int k = 0; k < std::min(p.channel_count, q.channel_count); ++k) {
        p.level[k] = static_cast<float>(p.level[k] + (q.level[k] - p.level[k]) * w);
        sgm_harmonics& hp = *p.modulation[k];
        const sgm_harmonics& hq = *q.modulation[k];
        // Both counts are fixed before hp is enlarged, so least still tells how many harmonics the
        // two had in common.
        const int most = std::max(hp.count, hq.count);
        const int least = std::min(hp.count, hq.count);
        if (hp.count < most) {
            sgm_harmonics* grown = sgm_create_harmonics(most);
            std::copy_n(hp.amplitudes, hp.count, grown->amplitudes);
            std::copy_n(hp.phases, hp.count, grown->phases);
            sgm_assign_harmonics(&hp, grown);
            sgm_delete_harmonics(grown);
        }
        for (int j = 0; j < least; ++j) {
            hp.amplitudes[j] = static_cast<float>(hp.amplitudes[j] + (hq.amplitudes[j] - hp.amplitudes[j]) * w);
            hp.phases[j] = phase_step(hp.phases[j], hq.phases[j], w);
        }
        if (hq.count == most && least < most) {
            std::copy(hq.amplitudes + least, hq.amplitudes + most, hp.amplitudes + least);
            std::copy(hq.phases + least, hq.phases + most, hp.phases + least);
        }
        // The level compared here is the one mixed above. With no harmonics in t, p at 10, q at 1
        // and w = 0.5, the mixed 5.5 exceeds twice 1, so the shared harmonics are silenced.
        if (mode == 1
            && ((!harmonics_t && static_cast<double>(p.level[k]) > 2.0 * q.level[k])
                || (!harmonics_o && static_cast<double>(q.level[k]) > 2.0 * p.level[k])))
            std::fill_n(hp.amplitudes, least, 0.0f);
        hp.count = most;
    }
}

void sgm_frame_crossfade_dense(sgm_member_table& t, const sgm_member_table& o, int mode, double b, double c)
{
    crossfade_frames(t, o, mode, b, c, false);
}

void sgm_frame_crossfade_compact(sgm_member_table& t, const sgm_member_table& o, int mode, double b, double c)
{
    crossfade_frames(t, o, mode, b, c, true);
}

void repair_phase_outliers(float* u, const float* v, const float* z, int count, float tolerance)
{
    const auto wrapped = [](float a, float y) {
        // The difference a - y brought into -pi to pi. a is first lifted to at least y because
        // fmod keeps the sign of its input: a = -3 with y = 3 becomes 3.283 and gives 0.283.
        double raised = a;
        if (a < y)
            raised = a + two_pi * static_cast<int>((y - a) / two_pi + 1.0);
        return std::fmod(raised - y + std::numbers::pi, two_pi) - std::numbers::pi;
    };
    for (int k = 0; k < count; ++k) {
        // Both neighbours must disagree, so a phase that follows either one is kept. With a
        // tolerance above pi nothing is replaced.
        if (std::fabs(wrapped(u[k], v[k])) > tolerance && std::fabs(wrapped(u[k], z[k])) > tolerance) {
            const float sp = dsp_fast_sin(v[k]);
            const float sn = dsp_fast_sin(z[k]);
            const float cp = dsp_fast_cos(v[k]);
            const float cn = dsp_fast_cos(z[k]);
            u[k] = static_cast<float>(std::atan2(sp + (sn - sp) * 0.5, cp + (cn - cp) * 0.5));
        }
    }
}

} // namespace qlx
