/*
 * Checks which columns three kinds of DTW window allow in each row, against tables for small
 * grids. A helper walks a window through the shared base type and collects its ranges, so one loop
 * can compare Itakura, Sakoe-Chiba and full windows alike. The values that the windows derive for
 * themselves are checked after the loop.
 */
#include "engine/voicedb/types/dtw_windows.h"

#include <gtest/gtest.h>

#include <memory>

namespace qlx {
namespace {

using ranges = std::vector<std::pair<std::int32_t, std::int32_t>>;

ranges all_rows(const dtw_window& window)
{
    ranges out;
    for (int i = 0; i < window.rows(); ++i)
        out.push_back(window.column_range(i));
    return out;
}

TEST(DtwWindows, ColumnRangesOfTheWorkedExamples)
{
    struct Case {
        const char* name;
        std::shared_ptr<dtw_window> window;
        ranges expected;
    };
    // Both ends of a range are included. The band rows fit a centre of row * 5 / 9 rounded down,
    // widened by the half width and clipped to 0..5: at p0.5, row 7 has centre 3 and so allows 2
    // to 4.
    const Case cases[] = {
        {"itakura 10x6 p1", std::make_shared<itakura_window>(10, 6, 1.0),
         {{0, 0}, {0, 1}, {0, 3}, {0, 5}, {0, 5}, {0, 5}, {0, 5}, {1, 5}, {3, 5}, {5, 5}}},
        {"itakura 10x6 p0.5", std::make_shared<itakura_window>(10, 6, 0.5),
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 5}}},
        {"itakura 8x8 p0.5", std::make_shared<itakura_window>(8, 8, 0.5),
         {{0, 0}, {0, 3}, {0, 6}, {0, 6}, {0, 6}, {1, 6}, {4, 6}, {7, 7}}},
        {"band 10x6 p1", std::make_shared<sakoe_chiba_window>(10, 6, 1.0),
         {{0, 3}, {0, 3}, {0, 4}, {0, 4}, {0, 5}, {0, 5}, {0, 5}, {0, 5}, {1, 5}, {2, 5}}},
        {"band 10x6 p0.5", std::make_shared<sakoe_chiba_window>(10, 6, 0.5),
         {{0, 1}, {0, 1}, {0, 2}, {0, 2}, {1, 3}, {1, 3}, {2, 4}, {2, 4}, {3, 5}, {4, 5}}},
        {"itakura 1x1", std::make_shared<itakura_window>(1, 1, 1.0), {{0, 0}}},
        {"band 1x1", std::make_shared<sakoe_chiba_window>(1, 1, 1.0), {{0, 0}}},
        {"full 3x2", std::make_shared<full_window>(3, 2), {{0, 1}, {0, 1}, {0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(all_rows(*c.window), c.expected);
    }
    // The corner is where the upper edge first reaches the last column: in the first table row 2
    // stops at 3 and row 3 reaches 5.
    const itakura_window corner(10, 6, 1.0);
    EXPECT_EQ(corner.corner_row, 3);
    EXPECT_EQ(corner.corner_column, 5);
    EXPECT_EQ(sakoe_chiba_window(10, 6, 0.5).half_width, 1);
}

} // namespace
} // namespace qlx
