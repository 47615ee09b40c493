/*
 * Computes the table row by row over a logarithmic scale of Rd. For each Rd, time_columns gives
 * three times as fractions of the period, build scales them by the period, and two root searches
 * follow. Epsilon must be solved first, because the pulse integral that fixes alpha includes the
 * return phase shaped by epsilon.
 */
#include "tools/glottal_table/lf_table.h"

#include <cmath>
#include <stdexcept>

namespace glottal_table {
namespace {

constexpr double regression_low = 0.21;
constexpr double regression_high = 1.85;
// Where the table leaves the regressions, it bridges to these anchors of the published table.
constexpr double rd_first = 0.01;
constexpr std::array<double, 2> first_row{0.0155302, 0.0126758}; // Te/T0, Tp/T0 at Rd 0.01
// Stands in for Ta/T0 below regression_low; it must not be zero, as solve_epsilon divides by it.
constexpr double ta_short = 0.000001;
constexpr double rd_mid = 2.75686;
constexpr std::array<double, 3> mid_row{0.855081, 0.51959, 0.117162};
constexpr double rd_last = 6.0;
constexpr std::array<double, 3> last_row{0.944797, 0.504719, 0.0538333};

// Returns Te, Tp and Ta as fractions of the period. For Rd 1, ra is 0.038, rk 0.342 and rg about
// 1.032, which gives about 0.650, 0.484 and 0.038.
std::array<double, 3> regression(double rd)
{
    const double ra = (4.8 * rd - 1.0) / 100.0;
    const double rk = (22.4 + 11.8 * rd) / 100.0;
    const double rg = rk / (4.0 * (0.11 * rd / (0.5 + 1.2 * rk) - ra));
    return {(1.0 + rk) / (2.0 * rg), 1.0 / (2.0 * rg), ra};
}

// Linear in ln x, so both x bounds and x must be positive: between 1 and 100, x = 10 lies halfway.
double log_lerp(double x, double x0, double x1, double y0, double y1)
{
    const double t = std::log(x / x0) / std::log(x1 / x0);
    return y0 + t * (y1 - y0);
}

double bisect(double lo, double hi, const auto& f)
{
    double flo = f(lo);
    if (flo * f(hi) > 0.0)
        throw std::runtime_error("no sign change in the bracket");
    // `lo` keeps the sign it started with, so the sign change stays between the bounds; 200
    // halvings go past the resolution of a double.
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        const double fm = f(mid);
        if ((fm < 0.0) == (flo < 0.0)) {
            lo = mid;
            flo = fm;
        } else {
            hi = mid;
        }
    }
    return 0.5 * (lo + hi);
}

} // namespace

// Runs from 0.01 at row 0 to 6 at row 255, each row about 2.5 % above the last.
double rd_at(int i)
{
    return 0.01 * std::pow(600.0, i / 255.0);
}

std::array<double, 3> time_columns(double rd)
{
    if (rd < regression_low) {
        // Te and Tp shrink nearly in proportion to Rd: their ratio to Rd is bridged on a log axis.
        const auto edge = regression(regression_low);
        // At rd_first this gives back first_row, and at regression_low the regression's own value,
        // so the curve has no jump there.
        const double te = rd * log_lerp(rd, rd_first, regression_low, first_row[0] / rd_first, edge[0] / regression_low);
        const double tp = rd * log_lerp(rd, rd_first, regression_low, first_row[1] / rd_first, edge[1] / regression_low);
        return {te, tp, ta_short};
    }
    if (rd <= regression_high)
        return regression(rd);
    const auto edge = regression(regression_high);
    std::array<double, 3> out{};
    for (int c = 0; c < 3; ++c)
        out[c] = rd <= rd_mid ? log_lerp(rd, regression_high, rd_mid, edge[c], mid_row[c])
                              : log_lerp(rd, rd_mid, rd_last, mid_row[c], last_row[c]);
    return out;
}

double solve_epsilon(double ta, double te)
{
    const double tb = period - te;
    // g is convex with g(0) = 0 and falls first, so the wanted root is the one above zero.
    const auto g = [&](double e) { return e * ta - 1.0 + std::exp(-e * tb); };
    // The lower bound lies just above the trivial root at zero, which bisection must not find; at
    // the upper bound g is 1 plus a positive term.
    return bisect(1e-6 / ta, 2.0 / ta, g);
}

double pulse_integral(double te, double tp, double ta, double epsilon, double alpha)
{
    const double wg = M_PI / tp;
    // Scales the growing sine to reach -1 at Te, where the return phase takes over. The sine is
    // negative there because Te lies past Tp.
    const double e0 = -1.0 / (std::exp(alpha * te) * std::sin(wg * te));
    const double open = e0 * (std::exp(alpha * te) * (alpha * std::sin(wg * te) - wg * std::cos(wg * te)) + wg) /
                        (alpha * alpha + wg * wg);
    const double tb = period - te;
    const double decay = std::exp(-epsilon * tb);
    // Closed form of the return phase, which decays from -1 at Te to zero at the period's end.
    const double ret = -((1.0 - decay) / epsilon - tb * decay) / (epsilon * ta);
    return open + ret;
}

double solve_alpha(double te, double tp, double ta, double epsilon)
{
    // Searching over ln alpha keeps alpha positive and gives small and large values equal room.
    const auto f = [&](double log_alpha) { return pulse_integral(te, tp, ta, epsilon, std::exp(log_alpha)); };
    return std::exp(bisect(-6.0, 16.0, f));
}

std::vector<row> build()
{
    std::vector<row> rows;
    for (int i = 0; i < row_count; ++i) {
        const auto t = time_columns(rd_at(i));
        // The solvers work in units of `period`, while the row keeps the fractions; a change of
        // `period` therefore changes the epsilon and alpha columns only.
        const double te = t[0] * period, tp = t[1] * period, ta = t[2] * period;
        const double epsilon = solve_epsilon(ta, te);
        const double alpha = solve_alpha(te, tp, ta, epsilon);
        rows.push_back({t[0], t[1], t[2], std::log(epsilon), std::log(alpha)});
    }
    return rows;
}

} // namespace glottal_table
