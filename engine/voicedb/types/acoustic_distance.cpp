#include "engine/voicedb/types/acoustic_distance.h"

#include "engine/synth/types/engine_files.h"
#include "engine/voicedb/types/dtw_windows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qlx {
namespace {

constexpr double unreachable = 1e8;
constexpr double step_cost = 1e-8;

// The columns' values floored and laid out value by value, the columns side by side, so that a
// row's sums over eight columns advance together: the same sums in the same order as
// acoustic_frame::distance, so the same bits. Usable when every column holds as many values as
// the rows that fit; other rows are measured one column at a time.
class floored_columns {
public:
    floored_columns() = default;
    floored_columns(const std::vector<const acoustic_frame*>& frames, float floor) { prepare(frames, floor); }

    // Lays the columns out anew, keeping the storage of earlier ones.
    void prepare(const std::vector<const acoustic_frame*>& frames, float floor)
    {
        m_floor = floor;
        m_usable = false;
#if defined(__SSE2__)
        if (frames.empty() || frames.front() == nullptr)
            return;
        m_values = frames.front()->values.size();
        for (const acoustic_frame* frame : frames)
            if (frame == nullptr || frame->values.size() != m_values)
                return;
        // Seven columns of padding: a last group of eight reads past the end without a test.
        m_stride = frames.size() + 7;
        m_table.assign(m_values * m_stride, 0.0f);
        for (size_t j = 0; j < frames.size(); ++j)
            for (size_t k = 0; k < m_values; ++k)
                m_table[k * m_stride + j] = std::max(frames[j]->values[k], floor);
        m_usable = true;
#else
        static_cast<void>(frames);
#endif
    }

    bool fits(const acoustic_frame& row) const
    {
        return m_usable && row.values.size() == m_values && row.has_valid_layout();
    }

    // distance() of a fitting row to the columns first .. last into out[first .. last].
    void distances(const acoustic_frame& row, int first, int last, double* out)
    {
#if defined(__SSE2__)
        const size_t n = row.first_size > 0 ? static_cast<size_t>(row.first_size) : row.values.size();
        const size_t begin = row.first_size > 0 ? 3 : 0;
        m_row.resize(n);
        for (size_t k = 0; k < n; ++k)
            m_row[k] = std::max(row.values[begin + k], m_floor);
        for (int j = first; j <= last; j += 8) {
            const float* column = m_table.data() + begin * m_stride + static_cast<size_t>(j);
            __m128d sums[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
            for (size_t k = 0; k < n; ++k, column += m_stride) {
                const __m128 v = _mm_set1_ps(m_row[k]);
                const __m128 low = _mm_sub_ps(v, _mm_loadu_ps(column));
                const __m128 high = _mm_sub_ps(v, _mm_loadu_ps(column + 4));
                const __m128 low_squares = _mm_mul_ps(low, low);
                const __m128 high_squares = _mm_mul_ps(high, high);
                sums[0] = _mm_add_pd(sums[0], _mm_cvtps_pd(low_squares));
                sums[1] = _mm_add_pd(sums[1], _mm_cvtps_pd(_mm_movehl_ps(low_squares, low_squares)));
                sums[2] = _mm_add_pd(sums[2], _mm_cvtps_pd(high_squares));
                sums[3] = _mm_add_pd(sums[3], _mm_cvtps_pd(_mm_movehl_ps(high_squares, high_squares)));
            }
            // Divided two at a time: the same quotients as one at a time, without waiting on each.
            const __m128d count = _mm_set1_pd(static_cast<double>(n));
            if (j + 7 <= last) {
                for (int q = 0; q < 4; ++q)
                    _mm_storeu_pd(out + j + 2 * q, _mm_div_pd(sums[q], count));
                continue;
            }
            double each[8];
            for (int q = 0; q < 4; ++q)
                _mm_storeu_pd(each + 2 * q, _mm_div_pd(sums[q], count));
            for (int q = 0; q < 8 && j + q <= last; ++q)
                out[j + q] = each[q];
        }
#else
        static_cast<void>(row), static_cast<void>(first), static_cast<void>(last), static_cast<void>(out);
#endif
    }

private:
    float m_floor = 0.0f;
    size_t m_values = 0;
    size_t m_stride = 0;
    bool m_usable = false;
    std::vector<float> m_table;
    std::vector<float> m_row;
};

// A cell of the cost matrix from its diagonal, upper and left neighbours, the two frames' weights
// and their distance. Branched on, not selected: in real units one step wins for long runs, the
// predictor learns it, and a cell then waits only on the sums, not on the comparisons as well.
inline double cell_cost(double diag, double up, double left, double wr, double wc, double m)
{
    const bool diagonal = diag < up && diag < left;
    const double from = diagonal ? diag : std::min(left, up);
    const double weight = diagonal ? std::max(wr, wc) : std::min(wr, wc);
    return (from + step_cost) + weight * m;
}

// Fills the cost matrix of rows x columns within the window's bands and reads the path back.
alignment_path align_core(const acoustic_distance& metric, const acoustic_block& rows, const acoustic_block& columns,
                          const dtw_window& window, double& cost)
{
    const int r = rows.stored_count();
    const int c = columns.stored_count();
    const size_t width = static_cast<size_t>(c) + 1;
    std::vector<double> d((static_cast<size_t>(r) + 1) * width, unreachable);
    const auto at = [&](int i, int j) -> double& { return d[static_cast<size_t>(i) * width + static_cast<size_t>(j)]; };
    at(0, 0) = 0.0;
    // Each row's distances are taken at once, before its costs.
    std::vector<const acoustic_frame*> column_frames(static_cast<size_t>(c));
    std::vector<double> column_weights(static_cast<size_t>(c));
    for (int j = 0; j < c; ++j) {
        column_frames[static_cast<size_t>(j)] = columns.stored_frame(j);
        column_weights[static_cast<size_t>(j)] = columns.frame_weight(j);
    }
    floored_columns floored(column_frames, metric.floor);
    std::vector<double> row_distances(static_cast<size_t>(c));
    for (int i = 1; i <= r && c > 0; ++i) {
        const auto [lo, hi] = window.column_range(i - 1);
        const int first = std::max(lo, 0);
        const int last = std::min(hi, c - 1);
        if (first <= last) {
            const acoustic_frame& row_frame = *rows.stored_frame(i - 1);
            if (floored.fits(row_frame))
                floored.distances(row_frame, first, last, row_distances.data());
            else
                row_frame.distances(column_frames.data() + first, last - first + 1, metric.floor,
                                    row_distances.data() + first);
        }
        const double wr = rows.frame_weight(i - 1);
        for (int j = first + 1; j <= last + 1; ++j)
            at(i, j) = cell_cost(at(i - 1, j - 1), at(i - 1, j), at(i, j - 1), wr, column_weights[static_cast<size_t>(j - 1)],
                                 row_distances[static_cast<size_t>(j - 1)]);
    }
    cost = at(r, c);
    alignment_path path;
    path.reserve(static_cast<size_t>(r) + static_cast<size_t>(c)); // the longest path: one allocation
    int i = r;
    int j = c;
    while (i > 0 && j > 0) {
        path.emplace_back(i - 1, j - 1);
        const double e = at(i - 1, j - 1);
        const double f = at(i - 1, j);
        const double g = at(i, j - 1);
        if (e <= f && e <= g) {
            --i;
            --j;
        } else if (f <= e && f <= g) {
            --i;
        } else {
            --j;
        }
    }
    std::reverse(path.begin(), path.end());
    return path;
}

// What a cost-only alignment keeps between calls on its thread, so that it allocates only when a
// block is longer than any before.
struct cost_scratch {
    static constexpr int lanes = 4;
    floored_columns floored;
    std::vector<const acoustic_frame*> column_frames;
    std::vector<double> column_weights;
    std::vector<double> above;
    std::vector<double> lane_costs[lanes];
    std::vector<double> lane_distances[lanes];
};

// The last cell of the cost matrix align_core fills, bit for bit, keeping only the rows in use.
// Rows are taken four at a time, each a column behind the one above it: the four cells of a step
// wait on none of each other, so their chains overlap instead of each cell waiting on the one on
// its left.
double align_cost_core(const acoustic_distance& metric, const acoustic_block& rows, const acoustic_block& columns,
                       const dtw_window& window)
{
    constexpr int lanes = cost_scratch::lanes;
    const int r = rows.stored_count();
    const int c = columns.stored_count();
    if (r == 0 || c == 0)
        return r == 0 && c == 0 ? 0.0 : unreachable;
    thread_local cost_scratch scratch;
    const size_t width = static_cast<size_t>(c) + 1;
    scratch.column_frames.resize(static_cast<size_t>(c));
    scratch.column_weights.resize(static_cast<size_t>(c));
    for (int j = 0; j < c; ++j) {
        scratch.column_frames[static_cast<size_t>(j)] = columns.stored_frame(j);
        scratch.column_weights[static_cast<size_t>(j)] = columns.frame_weight(j);
    }
    scratch.floored.prepare(scratch.column_frames, metric.floor);
    scratch.above.assign(width, unreachable);
    scratch.above[0] = 0.0;
    for (int k = 0; k < lanes; ++k) {
        scratch.lane_costs[k].resize(width);
        scratch.lane_distances[k].resize(static_cast<size_t>(c));
    }
    const double* wc = scratch.column_weights.data();
    for (int top = 1; top <= r; top += lanes) {
        const int used = std::min(lanes, r - top + 1);
        // Lane k fills row top + k over the cells lo[k] .. hi[k], from its distances and weight.
        int lo[lanes];
        int hi[lanes];
        double wr[lanes];
        double* cost[lanes];
        const double* above[lanes];
        const double* m[lanes];
        for (int k = 0; k < lanes; ++k) {
            cost[k] = scratch.lane_costs[k].data();
            above[k] = k == 0 ? scratch.above.data() : cost[k - 1];
            m[k] = scratch.lane_distances[k].data();
            lo[k] = 1;
            hi[k] = 0;
            wr[k] = 1.0;
            std::fill(cost[k], cost[k] + width, unreachable);
            if (k >= used)
                continue;
            const int i = top + k;
            const auto [band_lo, band_hi] = window.column_range(i - 1);
            const int first = std::max(band_lo, 0);
            const int last = std::min(band_hi, c - 1);
            if (first <= last) {
                const acoustic_frame& row_frame = *rows.stored_frame(i - 1);
                double* out = scratch.lane_distances[k].data();
                if (scratch.floored.fits(row_frame))
                    scratch.floored.distances(row_frame, first, last, out);
                else
                    row_frame.distances(scratch.column_frames.data() + first, last - first + 1, metric.floor, out + first);
                lo[k] = first + 1;
                hi[k] = last + 1;
            }
            wr[k] = rows.frame_weight(i - 1);
        }
        // Step t fills cell t - k of lane k. Where every lane's cell is in its band, all four are
        // filled without tests, the left and upper neighbours carried in registers.
        int t_begin = std::numeric_limits<int>::max();
        int t_end = std::numeric_limits<int>::min();
        int all_begin = std::numeric_limits<int>::min();
        int all_end = std::numeric_limits<int>::max();
        for (int k = 0; k < lanes; ++k) {
            if (lo[k] <= hi[k]) {
                t_begin = std::min(t_begin, lo[k] + k);
                t_end = std::max(t_end, hi[k] + k);
            }
            all_begin = std::max(all_begin, lo[k] + k);
            all_end = std::min(all_end, hi[k] + k);
        }
        const auto fill_checked = [&](int t) {
            for (int k = 0; k < lanes; ++k) {
                const int j = t - k;
                if (j >= lo[k] && j <= hi[k])
                    cost[k][j] = cell_cost(above[k][j - 1], above[k][j], cost[k][j - 1], wr[k], wc[j - 1], m[k][j - 1]);
            }
        };
        int t = t_begin;
        for (; t <= t_end && t < all_begin; ++t)
            fill_checked(t);
        if (t <= all_end) {
            double left[lanes];
            double diag[lanes];
            for (int k = 0; k < lanes; ++k) {
                left[k] = cost[k][t - k - 1];
                diag[k] = above[k][t - k - 1];
            }
            for (; t <= all_end; ++t) {
                const double up0 = above[0][t];
                const double c0 = cell_cost(diag[0], up0, left[0], wr[0], wc[t - 1], m[0][t - 1]);
                const double c1 = cell_cost(diag[1], left[0], left[1], wr[1], wc[t - 2], m[1][t - 2]);
                const double c2 = cell_cost(diag[2], left[1], left[2], wr[2], wc[t - 3], m[2][t - 3]);
                const double c3 = cell_cost(diag[3], left[2], left[3], wr[3], wc[t - 4], m[3][t - 4]);
                diag[0] = up0;
                diag[1] = left[0];
                diag[2] = left[1];
                diag[3] = left[2];
                left[0] = c0;
                left[1] = c1;
                left[2] = c2;
                left[3] = c3;
                cost[0][t] = c0;
                cost[1][t - 1] = c1;
                cost[2][t - 2] = c2;
                cost[3][t - 3] = c3;
            }
        }
        for (; t <= t_end; ++t)
            fill_checked(t);
        std::swap(scratch.above, scratch.lane_costs[used - 1]);
    }
    return scratch.above[static_cast<size_t>(c)];
}

// The indices a structured record compares: its first part; otherwise all values.
std::pair<size_t, size_t> compared_range(const acoustic_distance& metric, size_t value_count)
{
    if (metric.encoded)
        return {3, std::min(value_count, 3 + static_cast<size_t>(std::max(metric.first_size, 0)))};
    return {0, value_count};
}

} // namespace

std::unique_ptr<dtw_window> acoustic_distance::make_window(int rows, int columns) const
{
    if (window == "itakura")
        return std::make_unique<itakura_window>(rows, columns, window_parameter);
    if (window == "sakoe-chiba")
        return std::make_unique<sakoe_chiba_window>(rows, columns, window_parameter);
    return std::make_unique<full_window>(rows, columns);
}

alignment_path acoustic_distance::align(const acoustic_block& first, const acoustic_block& second, double& cost) const
{
    const int n_first = first.stored_count();
    const int n_second = second.stored_count();
    const auto window = make_window(std::max(n_first, n_second), std::min(n_first, n_second));
    if (n_first >= n_second)
        return align_core(*this, first, second, *window, cost);
    alignment_path path = align_core(*this, second, first, *window, cost);
    for (auto& pair : path)
        std::swap(pair.first, pair.second);
    return path;
}

double acoustic_distance::alignment_cost(const acoustic_block& first, const acoustic_block& second) const
{
    const int n_first = first.stored_count();
    const int n_second = second.stored_count();
    const auto window = make_window(std::max(n_first, n_second), std::min(n_first, n_second));
    return n_first >= n_second ? align_cost_core(*this, first, second, *window)
                               : align_cost_core(*this, second, first, *window);
}

double acoustic_distance::distance(const acoustic_frame& x, const acoustic_frame& y) const
{
    return x.distance(y, floor);
}

diagonal_gaussian acoustic_distance::estimate_gaussian(const std::vector<const acoustic_frame*>& frames) const
{
    const size_t k_count = static_cast<size_t>(std::max(dimension, 0));
    std::vector<float> sum(k_count, 0.0f);
    std::vector<float> square(k_count, 0.001f);
    for (const acoustic_frame* frame : frames) {
        const auto [begin, end] = compared_range(*this, frame->values.size());
        // Values past the dimension have no place in the estimate and are left out.
        for (size_t k = 0; k < frame->values.size() && k < k_count; ++k) {
            float x = frame->values[k];
            if (k >= begin && k < end)
                x = std::max(x, floor);
            sum[k] += x;
            square[k] += x * x;
        }
    }
    const float scale = 1.0f / static_cast<float>(std::max<size_t>(frames.size(), 1));
    diagonal_gaussian g {std::vector<float>(k_count), std::vector<float>(k_count)};
    for (size_t k = 0; k < k_count; ++k) {
        g.mean[k] = sum[k] * scale;
        g.variance[k] = std::max(square[k] * scale - g.mean[k] * g.mean[k], 0.001f);
    }
    return g;
}

float acoustic_distance::likelihood(const diagonal_gaussian& gaussian, const acoustic_frame& frame) const
{
    const size_t begin = encoded ? 3 : 0;
    const int n = encoded ? first_size : dimension;
    float total = 0.0f;
    for (size_t k = begin; k < begin + static_cast<size_t>(std::max(n, 0)); ++k) {
        if (k >= frame.values.size() || k >= gaussian.mean.size())
            break;
        const float x = std::max(frame.values[k], floor);
        const float v = static_cast<float>(static_cast<double>(gaussian.variance[k]) * (2.0 * M_PI));
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        const float diff = x - gaussian.mean[k];
        total += 87.98997f - 0.5f * diff * diff / gaussian.variance[k] - static_cast<float>(bits) * 8.262958e-8f;
    }
    // A NaN value of a damaged frame counts as the least likely.
    const float mean = n > 0 ? total / static_cast<float>(n) * 1.442695f : -126.0f;
    const float h = std::isnan(mean) ? -126.0f : std::max(mean, -126.0f);
    const auto bits = static_cast<std::uint32_t>((h + 126.942696f) * 8388608.0f);
    float result = 0.0f;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

acoustic_frame* acoustic_distance::make_default_frame() const
{
    std::vector<float> values(3, 0.0f);
    values.insert(values.end(), static_cast<size_t>(std::max(first_size, 0)), -12.0f);
    values.insert(values.end(), static_cast<size_t>(std::max(second_size, 0)), 1.0f);
    return new acoustic_frame(std::move(values), first_size, second_size);
}

acoustic_frame* acoustic_distance::make_frame(const std::vector<float>& values) const
{
    return encoded ? new acoustic_frame(values, first_size, second_size) : new acoustic_frame(values);
}

acoustic_block* acoustic_distance::load_block(const std::string& path) const
{
    const auto values = read_float_file(path);
    if (values.empty() || dimension <= 0)
        return nullptr;
    if (encoded && 3LL + first_size + second_size == dimension)
        return new acoustic_block(values, dimension, first_size, second_size, frame_period);
    return new acoustic_block(values, dimension, frame_period);
}

bool acoustic_distance::is_above_floor(const acoustic_frame& frame) const
{
    const bool split = frame.first_size >= 1;
    const size_t begin = split ? 3 : 0;
    const size_t end = split ? std::min(frame.values.size(), 3 + static_cast<size_t>(frame.first_size)) : frame.values.size();
    for (size_t k = begin; k < end; ++k) {
        if (frame.values[k] > floor)
            return true;
    }
    return false;
}

const acoustic_frame* acoustic_distance::nearest_frame(const std::vector<const acoustic_frame*>& frames,
                                                       const acoustic_frame& target) const
{
    const acoustic_frame* nearest = frames.empty() ? nullptr : frames.front();
    double best = 1e10;
    for (const acoustic_frame* frame : frames) {
        const double d = distance(*frame, target);
        if (d < best) {
            best = d;
            nearest = frame;
        }
    }
    return nearest;
}

} // namespace qlx
