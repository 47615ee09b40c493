/*
 * Holds an acoustic block as runs, each one frame with a duration that may be fractional. slice,
 * append and from_floats add runs through push_frame, which keeps the three lists in step: starts
 * has one entry more than frames, entry k + 1 being the end of run k and the last entry the total
 * length. A lookup turns a position into a run number with run_holding, then clamp_stored pulls
 * numbers outside the block to its first or last run.
 */
#include "engine/voicedb/types/acoustic_block.h"

#include <algorithm>
#include <cmath>

namespace qlx {

reduced_acoustic_block* reduced_acoustic_block::clone() const
{
    auto* copy = new reduced_acoustic_block();
    copy->frame_period = frame_period;
    for (const auto& frame : frames)
        copy->frames.emplace_back(frame->clone());
    copy->durations = durations;
    copy->starts = starts;
    return copy;
}

std::vector<float> reduced_acoustic_block::to_floats() const
{
    // The layout from_floats reads back: the run count, then for each run its value count, its
    // duration and its values.
    std::vector<float> values {static_cast<float>(frames.size())};
    for (size_t k = 0; k < frames.size(); ++k) {
        values.push_back(static_cast<float>(frames[k]->values.size()));
        values.push_back(static_cast<float>(durations[k]));
        values.insert(values.end(), frames[k]->values.begin(), frames[k]->values.end());
    }
    return values;
}

int reduced_acoustic_block::size() const
{
    // The cap keeps the conversion to int defined for huge totals; a total of 7.9 gives 7
    // positions.
    return static_cast<int>(std::trunc(std::min(starts.back(), 2147483647.0)));
}

acoustic_frame* reduced_acoustic_block::frame_at(int position) const
{
    if (frames.empty())
        return nullptr;
    return frames[static_cast<size_t>(clamp_stored(run_holding(position)))].get();
}

int reduced_acoustic_block::run_holding(double position) const
{
    // A position on a boundary belongs to the run that starts there. With starts 0, 2.5, 6,
    // position 2.5 gives run 1, 6 gives 2 (past the last run) and -1 gives -1, so callers must
    // clamp.
    const auto next = std::upper_bound(starts.begin(), starts.end(), position);
    return static_cast<int>(next - starts.begin()) - 1;
}

reduced_acoustic_block* reduced_acoustic_block::slice(int begin, int end) const
{
    auto* sliced = new reduced_acoustic_block();
    sliced->frame_period = frame_period;
    if (frames.empty())
        return sliced;
    const double a = begin;
    const double b = end;
    const int last = static_cast<int>(frames.size()) - 1;
    // c marks how far the range is covered. With starts 0, 2.5, 6, slice(1, 4) takes 1.5 from run
    // 0 and 1.5 from run 1; an empty or reversed range adds no run.
    double c = a;
    // Walk the runs from the one holding begin; a range outside the block stretches the first
    // or the last frame.
    for (int k = std::clamp(run_holding(a), 0, last);; ++k) {
        const auto* frame = frames[static_cast<size_t>(k)].get();
        if (k == last) {
            if (b - c > 0)
                sliced->push_frame(frame->clone(), b - c);
            break;
        }
        const double k_end = starts[static_cast<size_t>(k) + 1];
        if (std::min(b, k_end) - c > 0)
            sliced->push_frame(frame->clone(), std::min(b, k_end) - c);
        if (b <= k_end)
            break;
        c = k_end;
    }
    return sliced;
}

void reduced_acoustic_block::append(const block_base& other)
{
    const auto* source = dynamic_cast<const reduced_acoustic_block*>(&other);
    if (source == nullptr)
        throw not_applicable_error();
    for (size_t k = 0; k < source->frames.size(); ++k)
        push_frame(source->frames[k]->clone(), source->durations[k]);
}

int reduced_acoustic_block::clamp_stored(int k) const
{
    return std::clamp(k, 0, static_cast<int>(frames.size()) - 1);
}

acoustic_frame* reduced_acoustic_block::stored_frame(int k) const
{
    return frames.empty() ? nullptr : frames[static_cast<size_t>(clamp_stored(k))].get();
}

double reduced_acoustic_block::frame_weight(int k) const
{
    return durations.empty() ? 0.0 : durations[static_cast<size_t>(clamp_stored(k))];
}

reduced_acoustic_block* reduced_acoustic_block::slice_time(double begin, double end) const
{
    return slice(time_position(begin), time_position(end));
}

acoustic_block* reduced_acoustic_block::resample(const std::vector<float>&) const
{
    throw not_applicable_error();
}

void reduced_acoustic_block::push_frame(acoustic_frame* frame, double duration)
{
    // Owned before the check, so the frame is freed when the duration is refused; the negated test
    // refuses NaN too.
    std::unique_ptr<acoustic_frame> owned(frame);
    if (!(duration > 0.0))
        throw not_applicable_error();
    starts.push_back(starts.back() + duration);
    frames.push_back(std::move(owned));
    durations.push_back(duration);
}

bool reduced_acoustic_block::from_floats(const std::vector<float>& values)
{
    if (values.empty())
        return false;
    const double count = std::trunc(values[0]);
    size_t at = 1;
    for (double k = 0; k < count; ++k) {
        if (values.size() - at < 2)
            return false;
        const double length = std::trunc(values[at]);
        const double duration = std::trunc(values[at + 1]);
        at += 2;
        // The negated comparisons also catch NaN, and the length is checked before it becomes a
        // size. Durations were cut to whole numbers, so 2.7 loads as 2. Runs read before a failure
        // stay in the block.
        if (!(length >= 0.0) || length > static_cast<double>(values.size() - at) || !(duration > 0.0))
            return false;
        const auto n = static_cast<size_t>(length);
        push_frame(new acoustic_frame(std::vector<float>(values.begin() + at, values.begin() + at + n)), duration);
        at += n;
    }
    return true;
}

} // namespace qlx
