/*
 * Computes, for a given row of a cost matrix, the inclusive range of columns an alignment may
 * visit. The constructors turn a relative parameter into whole cell positions: one corner for the
 * parallelogram, a half width for the band. After that column_range works on integers alone and
 * changes nothing, so rows can be asked for in any order.
 */
#include "engine/voicedb/types/dtw_windows.h"

#include <algorithm>
#include <cmath>

namespace qlx {
namespace {

// Truncation toward zero, kept within the 32-bit range for extreme parameters.
std::int32_t trunc_int(double value)
{
    // NaN passes through std::clamp unchanged, and casting it or an out-of-range double to an
    // integer is undefined, so both cases are handled before the cast.
    if (std::isnan(value))
        return 0;
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

} // namespace

itakura_window::itakura_window(int rows, int columns, double parameter) : dtw_window(rows, columns)
{
    const std::int64_t n = rows;
    const std::int64_t m = columns;
    diagonal = std::sqrt(static_cast<double>(n * n + m * m));
    slope = ((0.5 * diagonal) / static_cast<double>(n)) * static_cast<double>(m);
    width = slope * parameter;
    // For 101 x 101 cells and parameter 0.5 the corner is row trunc(50 - 25.25) = 24, column
    // trunc(25.25 + 50) = 75. Clamping keeps it inside the matrix, which needs at least one row
    // and one column.
    corner_row = std::clamp(trunc_int(static_cast<double>(n / 2) - (static_cast<double>(m) * width) / diagonal), 0, rows - 1);
    corner_column = std::clamp(trunc_int((static_cast<double>(n) * width) / diagonal + static_cast<double>(m / 2)), 0,
                               columns - 1);
}

std::pair<std::int32_t, std::int32_t> itakura_window::column_range(int row) const
{
    // 64-bit copies keep products such as c * i from overflowing on long inputs.
    const std::int64_t i = row;
    const std::int64_t n = m_rows;
    const std::int64_t m = m_columns;
    const std::int64_t r = corner_row;
    const std::int64_t c = corner_column;
    std::int64_t last = 0;
    if (r > i) {
        last = (c * i) / r;
    } else {
        // A corner on the last row leaves no rows below it; 1 stands in to avoid dividing by zero.
        const std::int64_t d1 = n - 1 - r != 0 ? n - 1 - r : 1;
        last = ((i - r) * (m - 1 - c)) / d1 + c;
    }
    // The lower edge mirrors the upper one through the matrix centre, with its corner at row n - 1
    // - r, column m - 1 - c. In the 101 x 101 example row 50 starts at 25 * 50 / 76 = 16 and ends
    // at 26 * 25 / 76 + 75 = 83.
    const std::int64_t q = n - 1 - r;
    std::int64_t first = 0;
    if (q > i) {
        first = ((m - 1 - c) * i) / q;
    } else {
        const std::int64_t d2 = r != 0 ? r : 1;
        first = ((i - q) * c) / d2 + (m - 1 - c);
    }
    return {static_cast<std::int32_t>(std::min(first, m - 1)), static_cast<std::int32_t>(std::min(last, m - 1))};
}

sakoe_chiba_window::sakoe_chiba_window(int rows, int columns, double parameter)
    : dtw_window(rows, columns), half_width(trunc_int(columns * (parameter * 0.5)))
{
}

std::pair<std::int32_t, std::int32_t> sakoe_chiba_window::column_range(int row) const
{
    // A matrix of one row would divide by zero. With 201 rows, 100 columns and half width 10, row
    // 50 has its centre at 50 * 99 / 200 = 24 and allows columns 14 to 34.
    const std::int64_t d = m_rows - 1 != 0 ? m_rows - 1 : 1;
    const std::int64_t centre = (static_cast<std::int64_t>(row) * (m_columns - 1)) / d;
    const std::int64_t first = std::max<std::int64_t>(centre - half_width, 0);
    const std::int64_t last = std::min<std::int64_t>(centre + half_width, m_columns - 1);
    return {static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)};
}

} // namespace qlx
