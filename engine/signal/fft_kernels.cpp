// Split steps and fixed kernels of the split-radix FFT (positive direction, results left in
// bit-reversed order within each block).
#include "engine/signal/fft_internal.h"

#include <cmath>

namespace {
constexpr float k_cos_pi_4 = 0.70710677f;
constexpr float k_cos_pi_8 = 0.9238795f;
constexpr float k_sin_pi_8 = 0.38268343f;
constexpr float k_cos_pi_16 = 0.98078525f;
constexpr float k_sin_pi_16 = 0.19509032f;
constexpr float k_cos_3pi_16 = 0.8314696f;
constexpr float k_sin_3pi_16 = 0.55557024f;

struct twiddle {
    float r, i, r3, i3; // w^j and w^(3j)
};

// Type-1 step at point j of a block whose quarters lie q floats apart.
template <bool Conj>
inline void step1(float* a, int q, const twiddle& w)
{
    float* p0 = a;
    float* p1 = a + q;
    float* p2 = a + 2 * q;
    float* p3 = a + 3 * q;
    const float s = Conj ? -1.0f : 1.0f;
    const float x0r = p0[0] + p2[0], x0i = s * (p0[1] + p2[1]);
    const float x1r = p0[0] - p2[0], x1i = s * (p0[1] - p2[1]);
    const float x2r = p1[0] + p3[0], x2i = s * (p1[1] + p3[1]);
    const float x3r = p1[0] - p3[0], x3i = s * (p1[1] - p3[1]);
    p0[0] = x0r + x2r;
    p0[1] = x0i + x2i;
    p1[0] = x0r - x2r;
    p1[1] = x0i - x2i;
    const float tr = x1r - x3i, ti = x1i + x3r;
    const float ur = x1r + x3i, ui = x1i - x3r;
    p2[0] = tr * w.r - ti * w.i;
    p2[1] = tr * w.i + ti * w.r;
    p3[0] = ur * w.r3 - ui * w.i3;
    p3[1] = ur * w.i3 + ui * w.r3;
}

// Type-2 (odd-frequency) step at point j.
inline void step2(float* a, int q, const twiddle& v)
{
    float* p0 = a;
    float* p1 = a + q;
    float* p2 = a + 2 * q;
    float* p3 = a + 3 * q;
    const float y0r = p0[0] - p2[1], y0i = p0[1] + p2[0];
    const float z0r = p0[0] + p2[1], z0i = p0[1] - p2[0];
    const float y1r = p1[0] - p3[1], y1i = p1[1] + p3[0];
    const float z1r = p1[0] + p3[1], z1i = p1[1] - p3[0];
    const float e1r = k_cos_pi_4 * (y1r - y1i), e1i = k_cos_pi_4 * (y1r + y1i);
    const float e3r = -k_cos_pi_4 * (z1r + z1i), e3i = k_cos_pi_4 * (z1r - z1i);
    const float ar = y0r + e1r, ai = y0i + e1i;
    const float br = y0r - e1r, bi = y0i - e1i;
    const float cr = z0r + e3r, ci = z0i + e3i;
    const float dr = z0r - e3r, di = z0i - e3i;
    p0[0] = ar * v.r - ai * v.i;
    p0[1] = ar * v.i + ai * v.r;
    p1[0] = br * v.r - bi * v.i;
    p1[1] = br * v.i + bi * v.r;
    p2[0] = cr * v.r3 - ci * v.i3;
    p2[1] = cr * v.i3 + ci * v.r3;
    p3[0] = dr * v.r3 - di * v.i3;
    p3[1] = dr * v.i3 + di * v.r3;
}

constexpr twiddle k_one = {1.0f, 0.0f, 1.0f, 0.0f};

inline void cube(twiddle& w)
{
    w.r3 = w.r * (4.0f * w.r * w.r - 3.0f);
    w.i3 = w.i * (3.0f - 4.0f * w.i * w.i);
}

// A split module over a block of n floats with twiddles from a restarted three-term recurrence.
template <int Type, bool Conj>
void split_module(int n, float* a)
{
    const int quarter = n / 8;
    const int q = n / 4;
    const float phi = static_cast<float>((Type == 1 ? 2.0 : 1.0) * M_PI / static_cast<double>(n / 2));
    float sin_phi, cos_phi;
    sincosf(phi, &sin_phi, &cos_phi);
    const float step = 2.0f * sin_phi;
    const float step3 = 2.0f * (sin_phi * (3.0f - 4.0f * sin_phi * sin_phi));
    twiddle prev = k_one, cur = k_one;
    for (int j = 0; j < quarter; ++j) {
        const int phase = j & 31;
        if (phase == 0) {
            // each segment of 32 points restarts from an exact twiddle so drift stays bounded
            sincosf(static_cast<float>(static_cast<double>(j) * static_cast<double>(phi)), &cur.i, &cur.r);
            cube(cur);
        } else if (phase == 1) {
            prev = cur;
            cur.r = prev.r * cos_phi - prev.i * sin_phi;
            cur.i = prev.r * sin_phi + prev.i * cos_phi;
            cube(cur);
        } else {
            const twiddle next = {prev.r - step * cur.i, prev.i + step * cur.r, prev.r3 - step3 * cur.i3,
                                  prev.i3 + step3 * cur.r3};
            prev = cur;
            cur = next;
        }
        if (Type == 1)
            step1<Conj>(a + 2 * j, q, j == 0 ? k_one : cur);
        else
            step2(a + 2 * j, q, j == 0 ? k_one : cur);
    }
}

// 2-point ordinary and odd-frequency DFTs on neighbouring points.
inline void dft2(float* a)
{
    const float r = a[0] - a[2], i = a[1] - a[3];
    a[0] += a[2];
    a[1] += a[3];
    a[2] = r;
    a[3] = i;
}

inline void dft2_odd(float* a)
{
    const float r0 = a[0], i0 = a[1];
    a[0] = r0 - a[3];
    a[1] = i0 + a[2];
    const float r1 = r0 + a[3], i1 = i0 - a[2];
    a[2] = r1;
    a[3] = i1;
}

inline void dft4(float* a) { step1<false>(a, 2, k_one); }
inline void dft4_odd(float* a) { step2(a, 2, k_one); }
} // namespace

void split_radix_module1(int n, float* a) { split_module<1, false>(n, a); }
void split_radix_module1_conj(int n, float* a) { split_module<1, true>(n, a); }
void split_radix_module2(int n, float* a) { split_module<2, false>(n, a); }

void split_radix_kernel16(float* a)
{
    step1<false>(a, 8, k_one);
    step1<false>(a + 2, 8, {k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8});
    step1<false>(a + 4, 8, {k_cos_pi_4, k_cos_pi_4, -k_cos_pi_4, k_cos_pi_4});
    step1<false>(a + 6, 8, {k_sin_pi_8, k_cos_pi_8, -k_cos_pi_8, -k_sin_pi_8});
    dft4(a);
    dft4_odd(a + 8);
    dft4(a + 16);
    dft4(a + 24);
}

void split_radix_kernel16_odd(float* a)
{
    step2(a, 8, k_one);
    step2(a + 2, 8, {k_cos_pi_16, k_sin_pi_16, k_cos_3pi_16, k_sin_3pi_16});
    step2(a + 4, 8, {k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8});
    step2(a + 6, 8, {k_cos_3pi_16, k_sin_3pi_16, -k_sin_pi_16, k_cos_pi_16});
    dft4(a);
    dft4_odd(a + 8);
    dft4(a + 16);
    dft4_odd(a + 24);
}

void split_radix_kernel8(float* a)
{
    step1<false>(a, 4, k_one);
    step1<false>(a + 2, 4, {k_cos_pi_4, k_cos_pi_4, -k_cos_pi_4, k_cos_pi_4});
    dft2(a);
    dft2_odd(a + 4);
    dft2(a + 8);
    dft2(a + 12);
}

void split_radix_kernel8_odd(float* a)
{
    step2(a, 4, k_one);
    step2(a + 2, 4, {k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8});
    dft2(a);
    dft2_odd(a + 4);
    dft2(a + 8);
    dft2_odd(a + 12);
}

void split_radix_kernel4_pos(float* a)
{
    const float x0r = a[0] + a[4], x0i = a[1] + a[5];
    const float x1r = a[0] - a[4], x1i = a[1] - a[5];
    const float x2r = a[2] + a[6], x2i = a[3] + a[7];
    const float x3r = a[2] - a[6], x3i = a[3] - a[7];
    a[0] = x0r + x2r;
    a[1] = x0i + x2i;
    a[4] = x0r - x2r;
    a[5] = x0i - x2i;
    a[2] = x1r - x3i; // x1 + i x3
    a[3] = x1i + x3r;
    a[6] = x1r + x3i; // x1 - i x3
    a[7] = x1i - x3r;
}

void split_radix_kernel4_neg(float* a)
{
    const float x0r = a[0] + a[4], x0i = a[1] + a[5];
    const float x1r = a[0] - a[4], x1i = a[1] - a[5];
    const float x2r = a[2] + a[6], x2i = a[3] + a[7];
    const float x3r = a[2] - a[6], x3i = a[3] - a[7];
    a[0] = x0r + x2r;
    a[1] = x0i + x2i;
    a[4] = x0r - x2r;
    a[5] = x0i - x2i;
    a[2] = x1r + x3i; // x1 - i x3
    a[3] = x1i - x3r;
    a[6] = x1r - x3i; // x1 + i x3
    a[7] = x1i + x3r;
}

void split_radix_kernel2(float* a) { dft2(a); }
