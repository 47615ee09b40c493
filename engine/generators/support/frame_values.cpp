#include "engine/generators/support/frame_values.h"

#include <algorithm>

namespace qlx {

void write_values(hnni::vector& to, int offset, const hnni::vector& from, int n)
{
    const int count = std::min(from.size(), n);
    for (int j = 0; j < count; ++j)
        to.set(offset + j, from.get(j));
}

float value_or_last(const std::vector<float>& values, std::size_t i, float fallback)
{
    if (values.empty())
        return fallback;
    return values[std::min(i, values.size() - 1)];
}

} // namespace qlx
