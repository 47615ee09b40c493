#pragma once
// The two restricting alignment windows: an Itakura parallelogram and a Sakoe-Chiba band around
// the diagonal of a rows x columns cost matrix (rows >= columns >= 1). Made, used and dropped by
// one alignment on one thread.

#include "engine/synth/types/dtw_window.h"

namespace qlx {

class itakura_window final : public dtw_window {
public:
    itakura_window(int rows, int columns, double parameter);
    std::pair<std::int32_t, std::int32_t> column_range(int row) const override;

    double diagonal;
    double slope;
    double width;
    std::int32_t corner_row;
    std::int32_t corner_column;
};

class sakoe_chiba_window final : public dtw_window {
public:
    sakoe_chiba_window(int rows, int columns, double parameter);
    std::pair<std::int32_t, std::int32_t> column_range(int row) const override;

    std::int32_t half_width;
};

} // namespace qlx
