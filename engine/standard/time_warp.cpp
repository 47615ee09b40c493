/*
 * Finds monotonic time positions by gradient-style descent on unconstrained log-weights. A softmax
 * turns the weights into positive shares and their running sums into positions, so the order of
 * positions and the fixed end need no constraint of their own. The stretch problem weighs segment
 * lengths by a smooth cosine model of the change rates; the boundary problem pulls frames toward
 * the nearer end of the span. Each solver repeatedly asks its problem for cost and direction,
 * steps the weights, and converts the last weights to positions.
 */
#include "engine/standard/time_warp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qlx {

namespace {

// Softmax shares of the log-weights and their running sums.
struct shares {
    explicit shares(const warp_vector& x)
    {
        // The shares from exponentials shifted by the largest, so that a descent's long step
        // cannot overflow them into not-a-number shares.
        const float largest = x.size() > 0 ? x.maxCoeff() : 0.0f;
        // In float exp(100) is infinite, and infinity over infinity is not a number. Shifted, the
        // largest term is exp(0) = 1 and the shift cancels in the shares.
        const warp_vector e = (x.array() - largest).exp().matrix();
        const float shifted_sum = e.sum();
        sum = shifted_sum * std::exp(largest);
        u = e / shifted_sum;
        cumulative.resize(u.size());
        float running = 0.0f;
        for (Eigen::Index i = 0; i < u.size(); ++i)
            cumulative[i] = running += u[i];
    }

    // J·w with J = diag(u) − u·uᵀ, the softmax Jacobian.
    warp_vector jacobian_times(const warp_vector& w) const
    {
        // Works in linear time without building the matrix. For u = (0.5, 0.5) and w = (1, 3) the
        // mean is 2 and the result (-0.5, 0.5): it sums to 0 because the shares keep their total.
        return (u.array() * (w.array() - u.dot(w))).matrix();
    }

    // C·w with C the running sums of J down each column: C_rc = u_c · ([c ≤ r] − P_r).
    warp_vector cumulative_jacobian_times(const warp_vector& w) const
    {
        const warp_vector uw = (u.array() * w.array()).matrix();
        const float total = uw.sum();
        warp_vector out(u.size());
        float running = 0.0f;
        for (Eigen::Index r = 0; r < u.size(); ++r) {
            running += uw[r];
            // For u = (0.5, 0.5) and w = (1, 3) this gives -0.5, then 0. The last entry vanishes
            // up to rounding, since no change of weights can move the end.
            out[r] = running - cumulative[r] * total;
        }
        return out;
    }

    float sum = 0.0f;
    warp_vector u;
    warp_vector cumulative;
};

warp_vector with_leading_zero(const warp_vector& values, float scale)
{
    // K running sums become K + 1 boundaries: sums 0.25 and 1 with scale 8 give 0, 2, 8.
    warp_vector out(values.size() + 1);
    out << 0.0f, values * scale;
    return out;
}

float step_size(int step)
{
    return step <= 10 ? 0.05f : step <= 20 ? 0.1f : step <= 30 ? 0.2f : 0.4f;
}

} // namespace

warp_problem::warp_problem(int segment_count, const warp_vector& rates, int coefficient_count, double span_length)
    : segments(segment_count)
{
    const auto n = static_cast<double>(rates.size());
    source_frames = static_cast<float>(n);
    span = span_length > 0.0 ? static_cast<float>(span_length) : source_frames;
    coefficients.resize(coefficient_count);
    weights.resize(coefficient_count);
    orders.resize(coefficient_count);
    for (int k = 0; k < coefficient_count; ++k) {
        // The factor 1/sqrt(2) on order 0 makes the cosines orthonormal together with sqrt(2/n).
        // rate_at relies on that to invert the transform with the same weights. Fewer orders than
        // frames keep only the slow changes. Rates must be positive, as their logs are taken.
        weights[k] = k == 0 ? 0.70710677f : 1.0f;
        orders[k] = static_cast<float>(k);
        float sum = 0.0f;
        for (Eigen::Index j = 0; j < rates.size(); ++j)
            sum += std::log(rates[j])
                   * static_cast<float>(std::cos(std::numbers::pi * k * (2.0 * static_cast<double>(j) + 1.0) / (2.0 * n)));
        coefficients[k] = static_cast<float>(std::sqrt(2.0 / n) * weights[k] * sum);
    }
}

warp_vector warp_problem::rate_at(const warp_vector& positions) const
{
    const auto pi = static_cast<float>(std::numbers::pi);
    const auto scale = static_cast<float>(std::sqrt(2.0 / source_frames));
    warp_vector out(positions.size());
    for (Eigen::Index i = 0; i < positions.size(); ++i) {
        // Positions are fractions of the whole, and the second cosine term adds half a source
        // frame, so j / n falls on the centre of frame j. With no coefficients the sum stays 0 and
        // the rate is 1.
        float s = 0.0f;
        for (Eigen::Index k = 0; k < coefficients.size(); ++k)
            s += coefficients[k] * weights[k]
                 * std::cos(pi * orders[k] * positions[i] + pi * orders[k] / (2.0f * source_frames));
        out[i] = std::exp(scale * s);
    }
    return out;
}

// The direction is the one the solver was tuned with, not the exact gradient of the cost.
float warp_problem::cost(const warp_vector& x, warp_vector& direction) const
{
    const shares s(x);
    const Eigen::Index n = x.size();
    const float length = span;
    // The log of each segment's length in frames, 0 for a length of one. With span 8 and four
    // equal segments the length is 2, so a rate of 1 adds ln(2)² · sqrt(1 + 2²), about 1.07, to
    // the main term.
    const warp_vector log_length = (x.array() + std::log(length / s.sum)).matrix();
    const warp_vector step = (1.0f + length * length * s.u.array().square()).sqrt().matrix();
    const warp_vector slope_gain = (length * length * s.u.array() / step.array()).matrix();
    const warp_vector rate = rate_at(s.cumulative);
    const warp_vector rate_ahead = rate_at((s.cumulative.array() + 0.001f).matrix());
    // A forward difference over 0.001, limited so that a sharp bend in the rate cannot dominate
    // the direction.
    const warp_vector rate_slope = (1000.0f * (rate_ahead - rate).array()).cwiseMax(-5.0f).cwiseMin(5.0f).matrix();

    float roughness = 0.0f;
    for (Eigen::Index i = 1; i < n; ++i)
        roughness += (x[i] - x[i - 1]) * (x[i] - x[i - 1]);
    const warp_vector squared = log_length.array().square().matrix();
    float main_term = 0.0f;
    for (Eigen::Index i = 0; i < n; ++i)
        main_term += squared[i] * step[i] * rate[i];
    const auto total = static_cast<float>(smoothness * roughness + main_term);

    const auto twice_lambda = static_cast<float>(2.0 * smoothness);
    direction.resize(n);
    // The smoothness part needs at least two segments, because each end reads its neighbour.
    direction[0] = twice_lambda * (x[0] - x[1]);
    for (Eigen::Index i = 1; i + 1 < n; ++i)
        direction[i] = twice_lambda * (2.0f * x[i] - x[i - 1] - x[i + 1]);
    direction[n - 1] = twice_lambda * (x[n - 1] - x[n - 2]);
    // A·R with A_rc = 2·a_r·ℓ_r·(δ_rc − u_c) + Y_r·J_rc·ℓ_c².
    const float mean_rate = s.u.dot(rate);
    direction.array() += 2.0f * step.array() * log_length.array() * (rate.array() - mean_rate)
                         + slope_gain.array() * s.jacobian_times((squared.array() * rate.array()).matrix()).array();
    // Moving a boundary also changes the rate sampled there. This part carries that effect through
    // the running sums.
    direction.array() +=
        rate_slope.array() * s.cumulative_jacobian_times((squared.array() * step.array()).matrix()).array();
    return total;
}

warp_vector warp_problem::positions(const warp_vector& x) const
{
    return with_leading_zero(shares(x).cumulative, span);
}

warp_vector solve_warp(const warp_problem& problem)
{
    warp_vector x = warp_vector::Zero(problem.segments);
    warp_vector direction;
    double previous = 100000.0;
    // The descent starts from equal segments and ends once a step lowers the cost by less than
    // 0.0001, or after 100 steps. step_size grows from 0.05 to 0.4 along the way, so the early,
    // steep steps stay short.
    for (int step = 0; step < 100; ++step) {
        const float cost = problem.cost(x, direction);
        if (cost > previous - 0.0001)
            break;
        x -= step_size(step) * direction;
        previous = cost;
    }
    return problem.positions(x);
}

boundary_problem::boundary_problem(const warp_vector& pulls, double evenness)
    : largest_weight(pulls.size() == 0 ? 0.0f : std::max(0.0f, pulls.cwiseAbs().maxCoeff())),
      smoothness(evenness), pull_weights(pulls)
{
}

float boundary_problem::cost(const warp_vector& x, warp_vector& gradient) const
{
    const shares s(x);
    const Eigen::Index n = x.size();
    warp_vector distance(n);
    warp_vector slope(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double p = s.cumulative[i];
        // Squared distance to the nearer end: p = 0.25 and p = 0.75 both give 0.0625, with slopes
        // 0.5 and -0.5. The last running sum is 1, so the last pull adds practically nothing.
        distance[i] = static_cast<float>(std::min(p * p, (1.0 - p) * (1.0 - p)));
        slope[i] = static_cast<float>(p < 0.5 ? 2.0 * p : 2.0 * (p - 1.0));
    }
    // Equal shares give 1, and one share taking everything gives n.
    const float unevenness = static_cast<float>(n) * s.u.squaredNorm();
    const float pull = pull_weights.dot(distance);
    const auto total = static_cast<float>(smoothness * unevenness + pull);
    warp_vector tail(n);
    float running = 0.0f;
    // Share i moves the running sums from i onward, so its derivative collects the pulls from the
    // end back to i.
    for (Eigen::Index k = n; k-- > 0;)
        tail[k] = running += pull_weights[k] * slope[k];
    const auto evenness_gain = static_cast<float>(2.0 * smoothness * static_cast<double>(n));
    gradient = s.jacobian_times(evenness_gain * s.u + tail);
    return total;
}

warp_vector solve_boundary_warp(const boundary_problem& problem)
{
    const auto count = problem.pull_weights.size();
    // Negligible pulls leave nothing to optimise. This path returns `count` positions and stops
    // short of 1, whereas the descent below returns count + 1 and ends at 1.
    if (problem.largest_weight < 0.0001f) {
        warp_vector even(count);
        for (Eigen::Index i = 0; i < count; ++i)
            even[i] = static_cast<float>(i) / static_cast<float>(count);
        return even;
    }
    // Starts ramp the log-weights: s < 0 favours the early frames, s > 0 the late ones.
    const auto ramp = [count](int s) {
        // For 4 frames s = -2 gives 2, 1, 0, -1 and s = 0 gives an even start.
        warp_vector x(count);
        for (Eigen::Index j = 0; j < count; ++j)
            x[j] = static_cast<float>(2.0 * s / static_cast<double>(count) * static_cast<double>(j) - s);
        return x;
    };
    warp_vector gradient;
    int best = 0;
    float best_score = 1e10f;
    // The pull changes sign at the middle, so different starts can settle in different minima. Ten
    // steps from each ramp pick the start; on equal scores the earlier one stays. The longer
    // descent then begins again from that ramp, not from where its trial ended.
    for (int s = -2; s <= 2; ++s) {
        warp_vector x = ramp(s);
        float score = 0.0f;
        for (int step = 0; step < 10; ++step) {
            score = problem.cost(x, gradient);
            x -= 5.0f * gradient;
        }
        if (score < best_score) {
            best_score = score;
            best = s;
        }
    }
    warp_vector x = ramp(best);
    double previous = 1e10;
    for (int step = 0; step < 50; ++step) {
        const float cost = problem.cost(x, gradient);
        if (cost > previous - 0.0001)
            break;
        x -= 5.0f * gradient;
        previous = cost;
    }
    return with_leading_zero(shares(x).cumulative, 1.0f);
}

} // namespace qlx
