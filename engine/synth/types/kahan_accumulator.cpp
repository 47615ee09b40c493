#include "engine/synth/types/score_records.h"

namespace qlx {

// Every step is rounded to a double; the build never contracts or reassociates floating point.
double kahan_accumulator::add(double x)
{
    const double y = x - compensation;
    const double t = sum + y;
    compensation = (t - sum) - y;
    sum = t;
    return t;
}

} // namespace qlx
