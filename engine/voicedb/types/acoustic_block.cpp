/*
 * Holds acoustic frames in time order and cuts, joins and resamples them. The operations that
 * return a block build a new one from cloned frames and leave the source unchanged; the caller
 * owns the raw pointer. append, drop_front and drop_back change the block in place. Blocks that do
 * not fit an operation raise not_applicable_error.
 */
#include "engine/voicedb/types/acoustic_block.h"

#include "engine/voicedb/types/vocoder_block.h"

#include <algorithm>
#include <cmath>

namespace qlx {

acoustic_block::acoustic_block(const std::vector<float>& values, int dim, double period)
{
    add_frames(values, dim, period);
}

acoustic_block::acoustic_block(const std::vector<float>& values, int dim, int first, int second, double period)
{
    // A frame is three scalars followed by two arrays, so dim 9 goes with sizes 4 and 2. The sum
    // is formed in long long because first + second could overflow an int.
    if (first < 0 || second < 0 || static_cast<long long>(dim) != 3LL + first + second)
        throw not_applicable_error();
    add_frames(values, dim, period);
    for (auto& frame : frames) {
        frame->first_size = first;
        frame->second_size = second;
    }
}

void acoustic_block::add_frames(const std::vector<float>& values, int dim, double period)
{
    frame_period = period;
    if (dim <= 0)
        throw not_applicable_error();
    // Values left over after the last whole frame are dropped: 20 values with dim 9 give two
    // frames, and the last two values are ignored.
    for (size_t at = 0; at + static_cast<size_t>(dim) <= values.size(); at += static_cast<size_t>(dim))
        frames.push_back(std::make_unique<acoustic_frame>(std::vector<float>(values.begin() + at, values.begin() + at + dim)));
}

acoustic_block* acoustic_block::clone() const
{
    auto* copy = new acoustic_block();
    copy->frame_period = frame_period;
    for (const auto& frame : frames)
        copy->frames.emplace_back(frame->clone());
    return copy;
}

std::vector<float> acoustic_block::to_floats() const
{
    std::vector<float> values;
    for (const auto& frame : frames) {
        if (frame)
            values.insert(values.end(), frame->values.begin(), frame->values.end());
    }
    return values;
}

// Positions outside the block give the nearest edge frame; null comes back when the block holds no
// frames.
acoustic_frame* acoustic_block::frame_at(int position) const
{
    if (frames.empty())
        return nullptr;
    return frames[static_cast<size_t>(std::clamp(position, 0, size() - 1))].get();
}

acoustic_block* acoustic_block::slice(int begin, int end) const
{
    auto* sliced = new acoustic_block();
    sliced->frame_period = frame_period;
    const int last = stored_count() - 1;
    // Positions past either end repeat the edge frame, so the length is end - begin whatever the
    // block holds. With four frames, slice(-1, 6) gives 0, 0, 1, 2, 3, 3, 3. An empty block gives
    // an empty slice.
    for (int i = begin; i < end && last >= 0; ++i)
        sliced->frames.emplace_back(frame_at(std::clamp(i, 0, last))->clone());
    return sliced;
}

void acoustic_block::append(const block_base& other)
{
    const auto* source = dynamic_cast<const acoustic_block*>(&other);
    if (source == nullptr || source->is_reduced())
        throw not_applicable_error();
    for (const auto& frame : source->frames) {
        if (frame)
            frames.emplace_back(frame->clone());
    }
}

void acoustic_block::drop_front(int n)
{
    // A count above the number of frames empties the block, and a negative one removes nothing.
    frames.erase(frames.begin(), frames.begin() + std::clamp(n, 0, static_cast<int>(frames.size())));
}

void acoustic_block::drop_back(int n)
{
    frames.resize(frames.size() - static_cast<size_t>(std::clamp(n, 0, static_cast<int>(frames.size()))));
}

acoustic_block* acoustic_block::slice_time(double begin, double end) const
{
    // Rounds towards zero: at a period of 0.005, time 0.012 is 2.4 and gives frame 2. The clamp
    // comes before the cast because converting a NaN or an out-of-range double to int is
    // undefined.
    const auto position = [&](double t) {
        const double p = std::trunc(t / frame_period);
        return static_cast<int>(std::clamp(std::isnan(p) ? 0.0 : p, -1e9, 1e9));
    };
    return slice(position(begin), position(end));
}

// Makes one frame per requested time by linear interpolation between the two stored frames around
// it.
acoustic_block* acoustic_block::resample(const std::vector<float>& times) const
{
    auto* resampled = new acoustic_block();
    resampled->frame_period = frame_period;
    const int n = size();
    if (n < 1)
        return resampled;
    const double rate = 1.0 / frame_period;
    for (float t : times) {
        const double p = t * rate;
        // k stops at n - 2 so that a next frame exists, and f is held to 1. With ten frames at
        // 0.005, time 0.0125 lies halfway between frames 2 and 3, while time 1.0 gives k = 8, f =
        // 1 and so the last frame. With a single frame both neighbours are that frame.
        const int k = static_cast<int>(std::clamp(std::trunc(p), 0.0, static_cast<double>(std::max(n - 2, 0))));
        const double f = std::clamp(p - k, 0.0, 1.0);
        acoustic_frame* frame = frame_at(k)->clone();
        const acoustic_frame* next = frame_at(k + 1);
        // If the frames differ in length, the values beyond the shorter one stay as they are in
        // frame k.
        for (size_t i = 0; i < frame->values.size() && i < next->values.size(); ++i) {
            const double v = frame->values[i];
            frame->values[i] = static_cast<float>(v + (next->values[i] - v) * f);
        }
        resampled->frames.emplace_back(frame);
    }
    return resampled;
}

acoustic_block* acoustic_block::from_bound_frames(const vocoder_block& source)
{
    // Held in a unique_ptr so that the frames gathered so far are freed if a later one has no
    // acoustic frame bound and the loop throws.
    auto made = std::make_unique<acoustic_block>();
    made->frame_period = source.frame_period;
    for (int i = 0; i < source.size(); ++i) {
        const vocoder_frame* frame = source.frame_at(i);
        if (frame == nullptr || !frame->acoustic)
            throw not_applicable_error();
        made->frames.emplace_back(frame->acoustic->clone());
    }
    return made.release();
}

bool acoustic_block::has_split_frames() const
{
    // Judged by the first frame alone, which suffices when all frames were split alike, as the
    // constructor does. An empty block counts as split.
    return frames.empty() || (frames.front() && frames.front()->first_size > 0);
}

} // namespace qlx
