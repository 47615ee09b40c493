/*
 * Measures how pitch moves and how high it sits in each segment, and turns per-segment numbers
 * into a smooth per-frame curve. Segments are consecutive runs of frames, so both directions walk
 * frame_counts with a running start and treat each end as exclusive. Measuring rests on quantile,
 * which picks an actual element and so keeps single outliers from dominating.
 */
#include "engine/generators/diffusion/segment_targets.h"

#include <algorithm>
#include <cmath>

namespace qlx {

float quantile(const std::vector<float>& values, float q)
{
    std::vector<float> copy = values;
    // The cast truncates, so no interpolation takes place: 4 values with q 0.5 give 1.5 and pick
    // index 1, the lower middle one. An empty input would wrap size() - 1 around.
    const auto k = static_cast<std::ptrdiff_t>(static_cast<float>(copy.size() - 1) * q);
    std::nth_element(copy.begin(), copy.begin() + k, copy.end());
    return copy[static_cast<std::size_t>(k)];
}

void f0_segment_targets::measure(const hnni::sequence& y)
{
    const std::size_t segments = frame_counts.size();
    drift.assign(segments, 0.0f);
    offset.assign(segments, 0.0f);
    const long long n = static_cast<long long>(y.frames.size());
    std::vector<float> differences(static_cast<std::size_t>(n), 0.0f);
    // Entry 0 stays 0 because frame 0 has no predecessor. A segment's first difference reaches
    // back to the last frame of the segment before it.
    for (long long i = 1; i < n; ++i)
        differences[static_cast<std::size_t>(i)] = y.frames[static_cast<std::size_t>(i)]->get(0)
                                                   - y.frames[static_cast<std::size_t>(i - 1)]->get(0);
    long long start = 0;
    std::vector<float> d;
    std::vector<float> v;
    for (std::size_t k = 0; k < segments; ++k) {
        const long long end = std::min(start + frame_counts[k], n);
        d.clear();
        v.clear();
        for (long long j = std::max(start, 0LL); j < end; ++j) {
            const auto at = static_cast<std::size_t>(j);
            if (at < voiced.size() && voiced[at]) {
                d.push_back(differences[at]);
                v.push_back(y.frames[at]->get(0));
            }
        }
        // A segment without voiced frames keeps drift and offset at 0.
        if (!d.empty()) {
            // The median step stands for the whole segment, scaled by its voiced frame count: 40
            // voiced frames with a median step of 0.01 give 40 × 0.05 × 0.01 = 0.02.
            drift[k] = static_cast<float>(static_cast<double>(d.size()) * 0.05 * static_cast<double>(quantile(d, 0.5f)));
            offset[k] = quantile(v, 0.8f) - reference[k];
        }
        start = end;
    }
}

std::vector<float> spread_segment_values(const std::vector<std::int32_t>& frame_counts,
                                         const std::vector<float>& values, int n)
{
    std::vector<float> out(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
    long long start = 0;
    for (std::size_t k = 0; k < frame_counts.size(); ++k) {
        const long long end = start + frame_counts[k];
        const long long first = std::max(start - 5, 0LL);
        const long long last = std::min(end + 4, static_cast<long long>(n) - 1);
        for (long long j = first; j <= last; ++j) {
            // Product of a falling and a rising sigmoid, each 0.5 at its own edge. For frames 10
            // to 20 the weight is about 0.5 at 10, 0.99 at 15 and 0.5 at 20, where the next
            // segment's window also starts at about 0.5, so neighbours cross-fade.
            const double w = (1.0 / (1.0 + std::exp(static_cast<double>(j - end))))
                             * (1.0 / (1.0 + std::exp(static_cast<double>(start - j))));
            out[static_cast<std::size_t>(j)] += static_cast<float>(w) * values[k];
        }
        start = end;
    }
    return out;
}

} // namespace qlx
