/*
 * Keeps the three vectors in step and takes each entry's start from its predecessor's end, so no
 * start times are stored.
 */
#include "engine/standard/types/label_list.h"

#include <algorithm>
#include <string>

namespace qlx {

label_list::entry label_list::at(int i) const
{
    if (names.empty())
        return {};
    i = std::clamp(i, 0, size() - 1);
    return {names[i], flags[i], i > 0 ? ends[i - 1] : 0.0, ends[i]};
}

void label_list::clear()
{
    names.clear();
    flags.clear();
    ends.clear();
}

void label_list::push_back(std::string name, bool flag, double end)
{
    names.push_back(std::move(name));
    flags.push_back(flag);
    ends.push_back(end);
}

label_list label_list::numbered(int n, double total)
{
    label_list list;
    // Ends are multiples of the step, not running sums, so rounding does not build up.
    const double step = total != 0.0 && n > 0 ? total / n : 1.0;
    for (int i = 0; i < n; ++i)
        list.push_back(std::to_string(i), true, (i + 1) * step);
    return list;
}

} // namespace qlx
