/*
 * Fits output storage to the frames about to be written, allocating only where a slot is missing,
 * null or of another size. fit_frames hands its work to resize_vector_list, while fit_frame
 * handles a single slot and truncate_frames drops surplus ones. Reused frames keep their old
 * contents and new ones are not zero-filled, so callers must write the elements they rely on.
 */
#include "engine/inference/sequence_fitting.h"

#include <string>

namespace hnni {

void fit_frame(sequence& out, std::size_t i, int size, backend* maker)
{
    // Skipped slots become null: with an empty list and i = 3, slots 0 to 2 stay null and only
    // slot 3 is filled.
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
    resize_vector_list(out.frames, maker, static_cast<int>(count), size);
}

void resize_vector_list(std::vector<std::unique_ptr<vector>>& list, backend* maker, int n, int m)
{
    // A negative n counts as 0; cast directly, it would become a huge unsigned count.
    const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
    while (list.size() > count)
        list.pop_back();
    list.resize(count);
    for (auto& entry : list)
        if (!entry || entry->size() != m)
            entry = maker->new_vector(m, false, false);
}

void require_size(const vector& v, int expected, const char* what)
{
    if (v.size() != expected)
        throw shape_error(std::string(what) + ": frame of " + std::to_string(v.size()) + " elements where "
                          + std::to_string(expected) + " are expected");
}

} // namespace hnni
