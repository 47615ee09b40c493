#pragma once
// The columns an alignment fills in each row of its cost matrix. A window is made for one
// alignment and used by one thread.

#include <cstdint>
#include <utility>

namespace qlx {

class dtw_window {
public:
    dtw_window(std::int32_t rows, std::int32_t columns) : m_rows(rows), m_columns(columns) {}
    virtual ~dtw_window() = default;

    // First and last column of the row, both inclusive; last < first means the row is skipped.
    virtual std::pair<std::int32_t, std::int32_t> column_range(int row) const = 0;

    std::int32_t rows() const { return m_rows; }
    std::int32_t columns() const { return m_columns; }

protected:
    std::int32_t m_rows;
    std::int32_t m_columns;
};

// Every column of every row.
class full_window final : public dtw_window {
public:
    using dtw_window::dtw_window;
    std::pair<std::int32_t, std::int32_t> column_range(int row) const override;
};

} // namespace qlx
