#pragma once
// Direct O(N^2) sums in double precision: the reference every transform is checked against.
#include <cmath>
#include <complex>
#include <vector>

namespace signal_test {
using cplx = std::complex<double>;

// X[k] = sum_j x[j] exp(sign * 2 pi i j k / N)
inline std::vector<cplx> direct_dft(const std::vector<cplx>& x, int sign)
{
    const size_t n = x.size();
    // The n distinct roots of unity, each computed as the sum would compute it. The loop below
    // works on plain arrays: tests run unoptimized, where container and complex calls dominate.
    std::vector<double> root_re(n), root_im(n), x_re(n), x_im(n);
    for (size_t m = 0; m < n; ++m) {
        const double angle = sign * 2.0 * M_PI * static_cast<double>(m) / static_cast<double>(n);
        root_re[m] = std::cos(angle);
        root_im[m] = std::sin(angle);
        x_re[m] = x[m].real();
        x_im[m] = x[m].imag();
    }
    const double* rr = root_re.data();
    const double* ri = root_im.data();
    const double* xr = x_re.data();
    const double* xi = x_im.data();
    std::vector<cplx> out(n);
    for (size_t k = 0; k < n; ++k) {
        double re = 0, im = 0;
        size_t m = 0; // (j * k) mod n, stepped instead of multiplied
        for (size_t j = 0; j < n; ++j) {
            re += xr[j] * rr[m] - xi[j] * ri[m];
            im += xr[j] * ri[m] + xi[j] * rr[m];
            m += k;
            if (m >= n)
                m -= n;
        }
        out[k] = cplx(re, im);
    }
    return out;
}

inline double max_abs(const std::vector<cplx>& x)
{
    double m = 0;
    for (const auto& v : x)
        m = std::max(m, std::abs(v));
    return m;
}

inline std::vector<double> noise(size_t n, unsigned seed)
{
    std::vector<double> v(n);
    unsigned s = seed * 2654435761u + 1;
    for (auto& x : v) {
        s = s * 1664525u + 1013904223u;
        x = static_cast<double>(s >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    }
    return v;
}
} // namespace signal_test
