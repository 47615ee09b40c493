#pragma once
// Time-warp solvers of unit concatenation: positions inside a unit's source span for every
// target frame. The stretch solver puts stretching where the sound changes slowly; the boundary
// solver pulls heavily weighted frames toward the nearer end of the span. Both describe shares
// by softmax log-weights and descend a fixed number of steps. Pure functions on caller-owned
// records; any thread.

#include <Eigen/Dense>

namespace qlx {

using warp_vector = Eigen::VectorXf;

struct warp_problem {
    // rates: N ≥ 1 positive change rates per source frame; coefficients: how many cosine terms
    // of their logarithm are kept; span: the source length in target segments (N when ≤ 0).
    warp_problem(int segment_count, const warp_vector& rates, int coefficient_count, double span_length);

    // The smoothed change rate at positions normalised to [0, 1] over the source frames.
    warp_vector rate_at(const warp_vector& positions) const;
    // Needs at least two segments; direction receives the descent direction.
    float cost(const warp_vector& x, warp_vector& direction) const;
    // 0, then the cumulative positions scaled to the span: segments + 1 values.
    warp_vector positions(const warp_vector& x) const;

    double smoothness = 1.0;
    int segments = 0;
    float span = 0.0f;
    float source_frames = 0.0f;
    warp_vector coefficients;
    warp_vector weights;
    warp_vector orders;
};

warp_vector solve_warp(const warp_problem& problem);

struct boundary_problem {
    boundary_problem(const warp_vector& pulls, double evenness);

    float cost(const warp_vector& x, warp_vector& gradient) const;

    float largest_weight = 0.0f;
    double smoothness = 0.0;
    warp_vector pull_weights;
};

// T + 1 positions from 0 to 1; without a pull of at least 0.0001, the T even positions i / T.
warp_vector solve_boundary_warp(const boundary_problem& problem);

} // namespace qlx
