#pragma once
// Double-precision arc tangent of y / x over all four quadrants, within two units in the last
// place of the C library's atan2 (so equal to it once rounded to single precision), without
// the library's rounding-mode bookkeeping that dominates per-bin phase loops. Pure.
#include <cmath>

inline double dsp_arc_tangent(double x)
{
    // Range reduction to |x| <= 0.66 and a rational approximation in x^2.
    constexpr double p0 = -8.750608600031904122785E-1, p1 = -1.615753718733365076637E1,
                     p2 = -7.500855792314704667340E1, p3 = -1.228866684490136173410E2,
                     p4 = -6.485021904942025371773E1;
    constexpr double q0 = 2.485846490142306297962E1, q1 = 1.650270098316988542046E2,
                     q2 = 4.328810604912902668951E2, q3 = 4.853903996359136964868E2,
                     q4 = 1.945506571482613964425E2;
    constexpr double low_bits_of_half_pi = 6.123233995736765886130E-17;
    constexpr double tan_3pi_8 = 2.41421356237309504880;
    const double sign = x < 0.0 ? -1.0 : 1.0;
    x = std::fabs(x);
    double base, extra;
    if (x > tan_3pi_8) {
        base = M_PI_2;
        extra = low_bits_of_half_pi;
        x = -1.0 / x;
    } else if (x <= 0.66) {
        base = 0.0;
        extra = 0.0;
    } else {
        base = M_PI_4;
        extra = 0.5 * low_bits_of_half_pi;
        x = (x - 1.0) / (x + 1.0);
    }
    const double z = x * x;
    const double p = (((p0 * z + p1) * z + p2) * z + p3) * z + p4;
    const double q = ((((z + q0) * z + q1) * z + q2) * z + q3) * z + q4;
    return sign * (base + ((x * (z * p / q) + x) + extra));
}

inline double dsp_arc_tangent2(double y, double x)
{
    if (!std::isfinite(x) || !std::isfinite(y) || x == 0.0)
        return std::atan2(y, x);
    const double a = dsp_arc_tangent(y / x);
    if (x > 0.0)
        return a;
    return std::signbit(y) ? a - M_PI : a + M_PI;
}
