/*
 * Computes real-data transforms in place by treating n floats as n/2 complex points for the
 * complex FFT and correcting the result with passes over mirrored pairs. A forward transform runs
 * the FFT and then the real pass; an inverse runs the real pass first. The DCT and DST wrap that
 * core in a twiddle pass and neighbour butterflies, and the DCT-I and DST-I call them at half the
 * length again and again. Passes first offer the work to the 256-bit versions and run here when
 * those decline. The dsp_ entry points convert between the packed layout and separate re and im
 * arrays.
 */
#include "engine/signal/real_fft.h"

#include "engine/signal/fft.h"
#include "engine/signal/real_fft_wide.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// cos and sin of k * step for successive k, by rotation, restarted from exact values every
// 64 steps so that rounding does not accumulate over long transforms.
class rotation {
public:
    // The step is kept in double for restart() and as a float sine and cosine for the updates in
    // between.
    rotation(double step, int first) : m_step(step), m_k(first)
    {
        sincosf(static_cast<float>(step), &m_sin_step, &m_cos_step);
        restart();
    }
    float cos() const { return m_cos; }
    float sin() const { return m_sin; }
    void advance()
    {
        // k is counted first, so that a restart evaluates the angle at the new k.
        ++m_k;
        if (++m_since_restart == 64) {
            restart();
            return;
        }
        // The new cosine waits in c because the sine update still needs the old one.
        const float c = m_cos * m_cos_step - m_sin * m_sin_step;
        m_sin = m_sin * m_cos_step + m_cos * m_sin_step;
        m_cos = c;
    }

private:
    void restart()
    {
        double s, c;
        sincos(m_step * m_k, &s, &c);
        m_sin = static_cast<float>(s);
        m_cos = static_cast<float>(c);
        m_since_restart = 0;
    }
    double m_step;
    int m_k;
    int m_since_restart = 0;
    float m_sin_step = 0, m_cos_step = 0, m_sin = 0, m_cos = 0;
};

// In complex terms x = zk - conj(zm) and y = w x (Post) or conj(w) x; then zk loses y and zm gains
// conj(y). With w = 0.5 - 0.5 sin + 0.5i cos, 1 - 2w has unit length, so the false form undoes the
// true one up to rounding.
template <bool Post>
void real_butterfly(float* zk, float* zm, float wr, float wi)
{
    const float xr = zk[0] - zm[0];
    const float xi = zk[1] + zm[1];
    const float yr = Post ? wr * xr - wi * xi : wr * xr + wi * xi;
    const float yi = Post ? wr * xi + wi * xr : wr * xi - wi * xr;
    zk[0] -= yr;
    zk[1] -= yi;
    zm[0] += yr;
    zm[1] -= yi;
}

#if defined(__SSE2__)
// The butterflies of points k, k+1 and their mirrors N-k, N-k-1, lane by lane the scalar ones.
template <bool Post>
void real_butterfly_pair(float* zk, float* zm_low, __m128 wr, __m128 wi)
{
    // Selects lanes 1 and 3, the imaginary parts of the two points.
    const __m128 imaginary = _mm_castsi128_ps(_mm_set_epi32(-1, 0, -1, 0));
    const __m128 imaginary_sign = _mm_set_ps(-0.0f, 0.0f, -0.0f, 0.0f);
    const __m128 front = _mm_loadu_ps(zk);
    const __m128 back_stored = _mm_loadu_ps(zm_low);
    const __m128 back = _mm_shuffle_ps(back_stored, back_stored, _MM_SHUFFLE(1, 0, 3, 2)); // N-k, N-k-1
    // Real lanes take the difference and imaginary lanes the sum, which is front - conj(back).
    const __m128 x = _mm_or_ps(_mm_andnot_ps(imaginary, _mm_sub_ps(front, back)),
                               _mm_and_ps(imaginary, _mm_add_ps(front, back)));
    // (wr xr - wi xi, wr xi + wi xr) after, (wr xr + wi xi, wr xi - wi xr) before the transform.
    const __m128 signed_wi = _mm_xor_ps(wi, Post ? _mm_set_ps(0.0f, -0.0f, 0.0f, -0.0f) : imaginary_sign);
    const __m128 swapped = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 y = _mm_add_ps(_mm_mul_ps(wr, x), _mm_mul_ps(signed_wi, swapped));
    _mm_storeu_ps(zk, _mm_sub_ps(front, y));
    // Flipping the imaginary signs of y adds its conjugate; the shuffle below restores the storage
    // order N-k-1, N-k.
    const __m128 new_back = _mm_add_ps(back, _mm_xor_ps(y, imaginary_sign));
    _mm_storeu_ps(zm_low, _mm_shuffle_ps(new_back, new_back, _MM_SHUFFLE(1, 0, 3, 2)));
}
#endif

// One segment of the real pass: the points first .. end - 1 with twiddles from the cos and sin
// of k * step, exact (double sincos) at its start, one rotation after that, the three-term
// recurrence for the rest.
class real_pass_segment {
public:
    real_pass_segment(int first, int end, double step, float sin_step, float cos_step)
        : m_k(first), m_end(end), m_twice_sin(2.0f * sin_step)
    {
        double exact_sin, exact_cos;
        sincos(step * first, &exact_sin, &exact_cos);
        m_c0 = static_cast<float>(exact_cos);
        m_s0 = static_cast<float>(exact_sin);
        // The recurrence needs two starting values, so the second point comes from one rotation by
        // the step.
        m_c1 = m_c0 * cos_step - m_s0 * sin_step;
        m_s1 = m_s0 * cos_step + m_c0 * sin_step;
    }

    int left() const { return m_end - m_k; }

#if defined(__SSE2__)
    // The butterflies of the next two points and their mirrors.
    template <bool Post>
    void two(int points, float* a)
    {
        const float wr0 = 0.5f - 0.5f * m_s0, wr1 = 0.5f - 0.5f * m_s1;
        const float wi0 = 0.5f * m_c0, wi1 = 0.5f * m_c1;
        // The mirror pointer addresses the lower mirror, N-k-1, since the load runs upwards from
        // there to N-k.
        real_butterfly_pair<Post>(a + 2 * m_k, a + 2 * (points - m_k - 1), _mm_set_ps(wr1, wr1, wr0, wr0),
                                  _mm_set_ps(wi1, wi1, wi0, wi0));
        // cos((k+2)t) = cos(kt) - 2 sin(t) sin((k+1)t), and likewise for the sine with a plus. The
        // next line depends on c2 and s2, so the order matters.
        const float c2 = m_c0 - m_twice_sin * m_s1, s2 = m_s0 + m_twice_sin * m_c1;
        const float c3 = m_c1 - m_twice_sin * s2, s3 = m_s1 + m_twice_sin * c2;
        m_c0 = c2;
        m_s0 = s2;
        m_c1 = c3;
        m_s1 = s3;
        m_k += 2;
    }
#endif

    template <bool Post>
    void one(int points, float* a)
    {
        real_butterfly<Post>(a + 2 * m_k, a + 2 * (points - m_k), 0.5f - 0.5f * m_s0, 0.5f * m_c0);
        const float c2 = m_c0 - m_twice_sin * m_s1, s2 = m_s0 + m_twice_sin * m_c1;
        m_c0 = m_c1;
        m_s0 = m_s1;
        m_c1 = c2;
        m_s1 = s2;
        ++m_k;
    }

    template <bool Post>
    void finish(int points, float* a)
    {
#if defined(__SSE2__)
        while (left() >= 2)
            two<Post>(points, a);
#endif
        while (left() > 0)
            one<Post>(points, a);
    }

private:
    int m_k, m_end;
    float m_twice_sin;
    float m_c0, m_s0, m_c1, m_s1;
};

// The pass over the pairs k, N - k in segments of 64 points, two segments side by side so that
// their recurrences' latencies overlap.
template <bool Post>
void real_pass(int n, float* a)
{
    // k runs from 1 to last - 1. For n = 16 there are 8 points and k = 1, 2, 3 pair with 7, 6, 5.
    // Point 4 would get a zero twiddle and is skipped, and point 0 is left to the caller.
    const int points = n / 2;
    const int last = points / 2;
    const double step = 2.0 * M_PI / n;
    float sin_step, cos_step;
    sincosf(static_cast<float>(step), &sin_step, &cos_step);
    // For n = 1024, last is 256: the first round covers 1..64 and 65..128, the second 129..192 and
    // 193..255.
    for (int first = 1; first < last; first += 128) {
        real_pass_segment front(first, std::min(last, first + 64), step, sin_step, cos_step);
        if (first + 64 >= last) {
            front.finish<Post>(points, a);
            continue;
        }
        real_pass_segment back(first + 64, std::min(last, first + 128), step, sin_step, cos_step);
#if defined(__SSE2__)
        // back is never longer than front, so two points left in back mean at least two in front.
        while (back.left() >= 2) {
            front.two<Post>(points, a);
            back.two<Post>(points, a);
        }
#endif
        front.finish<Post>(points, a);
        back.finish<Post>(points, a);
    }
}

// Mixes a[p] with a[n-p] through a symmetric 2x2 matrix whose square is one half, so the same pass
// serves both directions. a[0] is untouched.
template <bool Sine>
void cosine_twiddle(int n, float* a)
{
    // A true return means the whole pass is done, middle value included; running on would apply it
    // twice.
    if (real_fft_detail::wide_cosine_pass(n, Sine, a))
        return;
    const int m = n / 2;
    rotation angle(M_PI / (2.0 * n), 1);
    for (int p = 1; p < m; ++p, angle.advance()) {
        const float wr = 0.5f * (angle.cos() - angle.sin());
        const float wi = 0.5f * (angle.cos() + angle.sin());
        const float x = a[p], y = a[n - p];
        if (Sine) {
            a[p] = wi * y - wr * x;
            a[n - p] = wi * x + wr * y;
        } else {
            a[p] = wr * x + wi * y;
            a[n - p] = wi * x - wr * y;
        }
    }
    // At p = m both partners are the same element and the angle is pi/4, so wr is 0 and wi is
    // cos(pi/4).
    a[m] = static_cast<float>(a[m] * 0.7071067811865476);
}

// The same pass for n = 2 and 4. The constants are 0.5 (cos - sin) and 0.5 (cos + sin) at pi/8,
// the angle of p = 1 for n = 4; for n = 2 just a[1] is scaled.
template <bool Sine>
void cosine_twiddle4(int n, float* a)
{
    if (n == 4) {
        const float wr = 0.27059805f, wi = 0.65328145f;
        const float x = a[1], y = a[3];
        if (Sine) {
            a[1] = wi * y - wr * x;
            a[3] = wi * x + wr * y;
        } else {
            a[1] = wr * x + wi * y;
            a[3] = wi * x - wr * y;
        }
    }
    a[n / 2] *= 0.70710677f;
}

// The transform core shared by the DCT and the DST: inverse direction (sign < 0).
template <bool Sine>
void cosine_core_inverse(int n, float* a)
{
    // With n = 4 there are two complex points and no pair for the real pass; with n = 2 a single
    // point, whose FFT is itself.
    if (n > 4) {
        split_radix_rfft_pre(n, a);
        split_radix_fft_neg(n, a);
        cosine_twiddle<Sine>(n, a);
    } else {
        if (n == 4)
            split_radix_fft_neg(n, a);
        cosine_twiddle4<Sine>(n, a);
    }
}

// The steps of cosine_core_inverse in reverse order, with the opposite FFT sign and the real pass
// in its Post form.
template <bool Sine>
void cosine_core_forward(int n, float* a)
{
    if (n > 4) {
        cosine_twiddle<Sine>(n, a);
        split_radix_fft_pos(n, a);
        split_radix_rfft_post(n, a);
    } else {
        cosine_twiddle4<Sine>(n, a);
        if (n == 4)
            split_radix_fft_pos(n, a);
    }
}
// The neighbour butterflies of the DCT and DST ahead of their inverse core: for even e from n-2
// down to 2, a[e] and a[e+1] from a[e] and a[e-1] (first and second, below), going down so that
// every read finds an untouched value.
template <bool Sine>
void fold_neighbours_down(int n, float* a)
{
    // a[n-1] is overwritten without being read, so the caller must save it beforehand. a[1] is
    // read last, so the caller may set a[0] and a[1] only afterwards.
    int e = n - 2;
#if defined(__SSE2__)
    const __m128 negate = _mm_set1_ps(-0.0f);
    // Both loads precede the stores, which lie one float higher. For n = 16 one round takes the
    // pairs 8 to 14 and the scalar loop takes 6, 4, 2.
    for (; e >= 8; e -= 8) { // pairs e-6, e-4, e-2, e
        const __m128 low = _mm_loadu_ps(a + e - 7), high = _mm_loadu_ps(a + e - 3);
        const __m128 odd = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 even = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 first = Sine ? _mm_sub_ps(even, odd) : _mm_add_ps(even, odd);
        const __m128 second = Sine ? _mm_xor_ps(_mm_add_ps(even, odd), negate) : _mm_sub_ps(even, odd);
        _mm_storeu_ps(a + e - 6, _mm_unpacklo_ps(first, second));
        _mm_storeu_ps(a + e - 2, _mm_unpackhi_ps(first, second));
    }
#endif
    for (; e >= 2; e -= 2) {
        const float even = a[e], odd = a[e - 1];
        a[e] = Sine ? even - odd : even + odd;
        a[e + 1] = Sine ? -(even + odd) : even - odd;
    }
}

// The neighbour butterflies after their forward core: for even e from 2 up to n-2, a[e-1] and
// a[e] from a[e] and a[e+1], going up so that every read finds an untouched value.
template <bool Sine>
void fold_neighbours_up(int n, float* a)
{
    // Undoes fold_neighbours_down up to a factor of 2. a[1] is overwritten unread and a[n-1] is
    // read last, so the caller uses a[1] before the call and writes a[n-1] after it.
    int e = 2;
#if defined(__SSE2__)
    const __m128 negate = _mm_set1_ps(-0.0f);
    // The bound keeps the highest float read, a[e+7], within a[n-1].
    for (; e + 6 <= n - 2; e += 8) { // pairs e, e+2, e+4, e+6
        const __m128 low = _mm_loadu_ps(a + e), high = _mm_loadu_ps(a + e + 4);
        const __m128 even = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 next = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 first = Sine ? _mm_xor_ps(_mm_add_ps(even, next), negate) : _mm_sub_ps(even, next);
        const __m128 second = Sine ? _mm_sub_ps(even, next) : _mm_add_ps(even, next);
        _mm_storeu_ps(a + e - 1, _mm_unpacklo_ps(first, second));
        _mm_storeu_ps(a + e + 3, _mm_unpackhi_ps(first, second));
    }
#endif
    for (; e <= n - 2; e += 2) {
        const float even = a[e], next = a[e + 1];
        a[e - 1] = Sine ? -(even + next) : even - next;
        a[e] = Sine ? even - next : even + next;
    }
}
} // namespace

// Leaves a[0] and a[1] as the FFT's point 0; split_radix_rfft and the cosine transforms combine
// them themselves.
void split_radix_rfft_post(int n, float* a)
{
    if (!real_fft_detail::wide_real_pass(n, true, a))
        real_pass<true>(n, a);
}

void split_radix_rfft_pre(int n, float* a)
{
    if (!real_fft_detail::wide_real_pass(n, false, a))
        real_pass<false>(n, a);
}

// The templates are local to this source file; these wrappers give their instantiations external
// names.
void split_radix_dct_twiddle(int n, float* a) { cosine_twiddle<false>(n, a); }
void split_radix_dst_twiddle(int n, float* a) { cosine_twiddle<true>(n, a); }
void split_radix_dct_twiddle4(int n, float* a) { cosine_twiddle4<false>(n, a); }
void split_radix_dst_twiddle4(int n, float* a) { cosine_twiddle4<true>(n, a); }

void split_radix_bitrev_real(int n, float* a)
{
    int j = 0;
    for (int i = 0; i < n; ++i) {
        // Swapping only when i < j exchanges each pair once; a second swap would undo the first.
        if (i < j)
            std::swap(a[i], a[j]);
        // Adds one to j with its bits mirrored, the carry running from the top bit down: for n =
        // 8, j goes 0, 4, 2, 6, 1, 5, 3, 7.
        int bit = n >> 1;
        while (bit > 0 && (j & bit) != 0) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

void split_radix_rfft(int n, int sign, float* a)
{
    if (sign >= 0) {
        if (n > 4) {
            split_radix_fft_pos(n, a);
            split_radix_rfft_post(n, a);
        } else if (n == 4) {
            split_radix_fft_pos(n, a);
        }
        // Point 0 holds the sum of the even samples and the sum of the odd ones. Samples 1, 2, 3,
        // 4 give 4 and 6, hence DC 10 and Nyquist -2.
        const float t = a[0] - a[1];
        a[0] = a[0] + a[1];
        a[1] = t;
    } else {
        // Recovers the two sums, a[1] first because a[0] is derived from it: 10 and -2 give 6,
        // then 10 - 6 = 4.
        a[1] = 0.5f * (a[0] - a[1]);
        a[0] = a[0] - a[1];
        if (n > 4) {
            split_radix_rfft_pre(n, a);
            split_radix_fft_neg(n, a);
        } else if (n == 4) {
            split_radix_fft_neg(n, a);
        }
    }
}

// For n = 2 and sign < 0, input 3, 1 folds to 4, 2 and leaves as 4, 1.4142 after the twiddle.
void split_radix_dct(int n, int sign, float* a)
{
    if (sign < 0) {
        const float t = a[n - 1];
        fold_neighbours_down<false>(n, a);
        a[1] = a[0] - t;
        a[0] = a[0] + t;
        cosine_core_inverse<false>(n, a);
    } else {
        cosine_core_forward<false>(n, a);
        // Taken before the fold, which overwrites a[1], and stored after it, since the fold still
        // reads a[n-1].
        const float t = a[0] - a[1];
        a[0] = a[0] + a[1];
        fold_neighbours_up<false>(n, a);
        a[n - 1] = t;
    }
}

// Same order of steps as split_radix_dct, with the signs of the end values changed to suit the
// sine folds.
void split_radix_dst(int n, int sign, float* a)
{
    if (sign < 0) {
        const float t = a[n - 1];
        fold_neighbours_down<true>(n, a);
        a[1] = a[0] + t;
        a[0] = a[0] - t;
        cosine_core_inverse<true>(n, a);
    } else {
        cosine_core_forward<true>(n, a);
        const float t = a[0], u = a[1];
        a[0] = t + u;
        fold_neighbours_up<true>(n, a);
        a[n - 1] = u - t;
    }
}

// Splits the sum by symmetry: the differences a[j] - a[n-j] give the odd-numbered outputs through
// a DCT-III of half the length, and the sums form a DCT-I of half the length, which the loop
// splits again.
void split_radix_dct1(int n, float* a)
{
    const int h = n / 2;
    for (int j = 0; j < h; ++j) {
        const float x = a[j], y = a[n - j];
        a[j] = x - y;
        a[n - j] = x + y;
    }
    // e carries the first value of the remaining DCT-I. Its last value is a[m], and value j in
    // between sits at a[2m-j].
    float e = a[n];
    int m = h;
    while (m >= 2) {
        split_radix_dct(m, 1, a);
        // The closing reversal moves a[m+r] to an odd multiple of n/(2m), so each level is
        // reversed beforehand to end in natural order. For n = 8, a[4..7] go to 1, 5, 3, 7.
        if (m > 2)
            split_radix_bitrev_real(m, a);
        const float t = a[m];
        a[m] = a[0];
        a[0] = e - t;
        e = e + t;
        const int q = m / 2;
        for (int j = 1; j < q; ++j) {
            const int k = m - j;
            // Each step moves two finished outputs to the upper half and folds the two values they
            // displace into the lower half for the next level.
            const float xr = a[m + k], xi = a[m + j];
            a[m + j] = a[j];
            a[m + k] = a[k];
            a[j] = xr - xi;
            a[k] = xr + xi;
        }
        std::swap(a[q], a[m + q]);
        m = q;
    }
    // One difference and two end values remain: the difference is output n/2, and the ends give
    // outputs 0 and n. Input 1, 2, 3, 4, 5 ends here with e = 9 and t = 6, so C[0] = 15 and C[4] =
    // 3.
    const float t = a[1];
    a[1] = a[0];
    a[0] = e + t;
    a[n] = e - t;
    if (n > 2)
        split_radix_bitrev_real(n, a);
}

void split_radix_dst1(int n, float* a)
{
    // For n = 2 the sole output S[1] equals a[1], which is already in place.
    if (n < 4) {
        a[0] = 0.0f;
        return;
    }
    // Here the sums feed the odd-numbered outputs and the differences carry on as a DST-I of half
    // the length.
    const int h = n / 2;
    for (int j = 1; j < h; ++j) {
        const float x = a[j], y = a[n - j];
        a[j] = x + y;
        a[n - j] = x - y;
    }
    // The middle sample has no partner; it enters the DST-III through a[0], where split_radix_dst
    // expects it.
    a[0] = a[h];
    int m = h;
    for (;;) {
        split_radix_dst(m, 1, a);
        const int q = m / 2;
        if (m > 2) {
            split_radix_bitrev_real(m, a);
            for (int j = 1; j < q; ++j) {
                const int k = m - j;
                const float xr = a[m + k], xi = a[m + j];
                a[m + j] = a[j];
                a[m + k] = a[k];
                a[j] = xr + xi;
                a[k] = xr - xi;
            }
        }
        // Moves the outputs at 0 and q up and brings the next level's middle value from a[m+q] to
        // a[0]; it must be read before a[m+q] is overwritten.
        a[m] = a[0];
        a[0] = a[m + q];
        a[m + q] = a[q];
        if (q == 1)
            break;
        m = q;
    }
    // The last remaining value is output n/2, which the reversal carries from index 1 to its
    // place.
    a[1] = a[0];
    a[0] = 0.0f;
    split_radix_bitrev_real(n, a);
}

namespace {
// Bins 1 .. half-1 of a packed spectrum (exp(+) sums) as real parts and exp(-) imaginary parts.
void unpack_bins(const float* packed, int half, float* re, float* im)
{
    // Starts at 1 because packed[0] and packed[1] hold DC and Nyquist, not a complex bin.
    int k = 1;
#if defined(__SSE2__)
    const __m128 negate = _mm_set1_ps(-0.0f);
    for (; k + 3 < half; k += 4) {
        const __m128 low = _mm_loadu_ps(packed + 2 * k), high = _mm_loadu_ps(packed + 2 * k + 4);
        _mm_storeu_ps(re + k, _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(im + k, _mm_xor_ps(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)), negate));
    }
#endif
    for (; k < half; ++k) {
        re[k] = packed[2 * k];
        im[k] = -packed[2 * k + 1];
    }
}

// The converse of unpack_bins.
void pack_bins(const float* re, const float* im, int half, float* packed)
{
    int k = 1;
#if defined(__SSE2__)
    const __m128 negate = _mm_set1_ps(-0.0f);
    // Writing from 2k = 2 upwards keeps the DC and Nyquist values that dsp_rfft_inverse has
    // already stored.
    for (; k + 3 < half; k += 4) {
        const __m128 r = _mm_loadu_ps(re + k), i = _mm_xor_ps(_mm_loadu_ps(im + k), negate);
        _mm_storeu_ps(packed + 2 * k, _mm_unpacklo_ps(r, i));
        _mm_storeu_ps(packed + 2 * k + 4, _mm_unpackhi_ps(r, i));
    }
#endif
    for (; k < half; ++k) {
        packed[2 * k] = re[k];
        packed[2 * k + 1] = -im[k];
    }
}

void scaled_copy(const float* in, int n, float scale, float* out)
{
    int j = 0;
#if defined(__SSE2__)
    const __m128 s = _mm_set1_ps(scale);
    for (; j + 3 < n; j += 4)
        _mm_storeu_ps(out + j, _mm_mul_ps(_mm_loadu_ps(in + j), s));
#endif
    for (; j < n; ++j)
        out[j] = in[j] * scale;
}
} // namespace

// re and im receive n/2 + 1 values each. x is read only by the copy, and work ends up holding the
// packed spectrum.
void dsp_rfft_forward(const float* x, int n, float* re, float* im, float* work)
{
    std::copy(x, x + n, work);
    split_radix_rfft(n, 1, work);
    const int half = n / 2;
    re[0] = work[0];
    im[0] = 0.0f;
    re[half] = work[1];
    im[half] = 0.0f;
    unpack_bins(work, half, re, im);
}

void dsp_rfft_inverse(const float* re, const float* im, int n, float* out, float* work)
{
    const int half = n / 2;
    work[0] = re[0];
    work[1] = re[half];
    pack_bins(re, im, half, work);
    split_radix_rfft(n, -1, work);
    // The packed inverse returns n/2 times the signal; for n = 8 the factor 0.25 removes the 4.
    scaled_copy(work, n, 2.0f / static_cast<float>(n), out);
}
