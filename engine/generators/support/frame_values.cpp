/*
 * Copies values between frame vectors, reads per-frame lists with a held last value, and sizes an
 * utterance by its longer total.
 */
#include "engine/generators/support/frame_values.h"

#include <algorithm>
#include <numeric>

namespace qlx {

void write_values(hnni::vector& to, int offset, const hnni::vector& from, int n)
{
    // Only the source is bounded here, so offset and n must suit the target. An n of zero or less
    // copies nothing.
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

std::size_t utterance_frames(const std::vector<std::int32_t>& note_frames,
                             const std::vector<std::int32_t>& phoneme_frames)
{
    // The 0LL start makes the sum 64-bit, so long lists do not overflow the 32-bit element type.
    const long long note_total = std::accumulate(note_frames.begin(), note_frames.end(), 0LL);
    const long long phoneme_total = std::accumulate(phoneme_frames.begin(), phoneme_frames.end(), 0LL);
    return static_cast<std::size_t>(std::max({note_total, phoneme_total, 0LL}));
}

} // namespace qlx
