/*
 * Gives each row all columns; with zero columns the range 0 to -1 skips it.
 */
#include "engine/synth/types/dtw_window.h"

namespace qlx {

std::pair<std::int32_t, std::int32_t> full_window::column_range(int) const
{
    return {0, m_columns - 1};
}

} // namespace qlx
