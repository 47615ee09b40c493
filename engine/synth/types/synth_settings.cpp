/*
 * Accepts a period only when finite and positive; NaN fails too.
 */
#include "engine/synth/types/synth_settings.h"

#include <cmath>

namespace qlx {

bool is_usable_period(double period)
{
    return std::isfinite(period) && period > 0.0;
}

} // namespace qlx
