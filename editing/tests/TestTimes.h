// Score times shared by the editing tests.
#pragma once

#include "model/TimeAxis.h"

namespace editing_test
{
constexpr int64_t quarter = Blicks::perQuarter;
} // namespace editing_test
