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
    std::vector<cplx> out(n);
    for (size_t k = 0; k < n; ++k) {
        cplx sum = 0;
        for (size_t j = 0; j < n; ++j) {
            const double angle = sign * 2.0 * M_PI * static_cast<double>((j * k) % n) / static_cast<double>(n);
            sum += x[j] * cplx(std::cos(angle), std::sin(angle));
        }
        out[k] = sum;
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
