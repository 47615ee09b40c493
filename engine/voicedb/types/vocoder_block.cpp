/*
 * Keeps a run of owned frames and carries out the block operations on it: copying, cutting,
 * joining, flattening to floats and binding acoustic frames. clone, slice and append duplicate
 * frames through each frame's own clone, so the result shares no frame with its source. A null
 * slot is copied as a null slot, which keeps positions aligned. A lookup out of range gives null,
 * while an operation that does not suit the block throws.
 */
#include "engine/voicedb/types/vocoder_block.h"

#include "engine/voicedb/types/acoustic_block.h"

#include <algorithm>

namespace qlx {

vocoder_block* vocoder_block::clone() const
{
    auto* copy = new vocoder_block();
    copy->frame_period = frame_period;
    copy->encoding = encoding;
    for (const auto& frame : frames)
        copy->frames.emplace_back(frame ? frame->clone() : nullptr);
    return copy;
}

std::vector<float> vocoder_block::to_floats() const
{
    if (encoding != 0)
        throw not_applicable_error();
    std::vector<float> values;
    for (int i = 0; i < size(); ++i) {
        const auto* frame = dynamic_cast<const encoding_frame*>(frame_at(i));
        // A null slot fails the cast just as a frame of another type does, so one gap makes the
        // whole conversion throw.
        if (frame == nullptr)
            throw not_applicable_error();
        values.insert(values.end(), frame->values.begin(), frame->values.end());
    }
    return values;
}

vocoder_frame* vocoder_block::frame_at(int position) const
{
    if (position < 0 || position >= static_cast<int>(frames.size()))
        return nullptr;
    return frames[static_cast<size_t>(position)].get();
}

vocoder_block* vocoder_block::slice(int begin, int end) const
{
    auto* sliced = new vocoder_block();
    sliced->frame_period = frame_period;
    sliced->encoding = encoding;
    // Positions outside the block become null slots instead of being cut off: slice(-1, 2) of a
    // two-frame block gives null, frame 0, frame 1. With end at or below begin the result is
    // empty.
    for (int i = begin; i < end; ++i) {
        const vocoder_frame* frame = frame_at(i);
        sliced->frames.emplace_back(frame != nullptr ? frame->clone() : nullptr);
    }
    return sliced;
}

void vocoder_block::append(const block_base& other)
{
    const auto* source = dynamic_cast<const vocoder_block*>(&other);
    if (source == nullptr)
        throw not_applicable_error();
    // Only frames are taken over; this block keeps its own frame_period and encoding.
    for (int i = 0; i < source->size(); ++i) {
        const vocoder_frame* frame = source->frame_at(i);
        frames.emplace_back(frame != nullptr ? frame->clone() : nullptr);
    }
}

void vocoder_block::drop_front(int n)
{
    // A count above the size empties the block and a negative one removes nothing; without the
    // clamp the iterator would leave the vector.
    frames.erase(frames.begin(), frames.begin() + std::clamp(n, 0, static_cast<int>(frames.size())));
}

void vocoder_block::drop_back(int n)
{
    frames.resize(frames.size() - static_cast<size_t>(std::clamp(n, 0, static_cast<int>(frames.size()))));
}

void vocoder_block::bind(const acoustic_block& acoustic)
{
    // Tested before any frame is touched, so a mismatch leaves earlier bindings as they were.
    if (acoustic.size() != size())
        throw bind_failure();
    for (int i = 0; i < size(); ++i) {
        vocoder_frame* frame = frame_at(i);
        if (frame != nullptr)
            frame->acoustic.reset(acoustic.frame_at(i)->clone());
    }
}

} // namespace qlx
