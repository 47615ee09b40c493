#include "engine/inference/sequence_fitting.h"

#include <string>

namespace hnni {

void fit_frame(sequence& out, std::size_t i, int size, backend* maker)
{
    if (i >= out.frames.size()) {
        out.frames.resize(i + 1);
    }
    auto& frame = out.frames[i];
    if (!frame || frame->size() != size)
        frame = maker->new_vector(size, false, false);
}

void truncate_frames(sequence& out, std::size_t count)
{
    while (out.frames.size() > count)
        out.frames.pop_back();
}

void fit_frames(sequence& out, std::size_t count, int size, backend* maker)
{
    truncate_frames(out, count);
    for (std::size_t i = 0; i < count; ++i)
        fit_frame(out, i, size, maker);
}

void require_size(const vector& v, int expected, const char* what)
{
    if (v.size() != expected)
        throw shape_error(std::string(what) + ": frame of " + std::to_string(v.size()) + " elements where "
                          + std::to_string(expected) + " are expected");
}

} // namespace hnni
