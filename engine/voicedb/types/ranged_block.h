#pragma once
// Ranged blocks: the positions of a whole frame table with frames only inside one range, so
// frame numbers stay those of the table. Only the range's frames are held, never a slot per
// table frame, so a damaged frame count costs no memory. Threads as for every block.

#include "engine/voicedb/types/acoustic_block.h"
#include "engine/voicedb/types/vocoder_block.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace qlx {

template <typename B, typename F>
class ranged_interface : public B {
public:
    // frame_at on a block whose range is empty or starts below 0.
    class empty_range : public std::exception {
    public:
        const char* what() const noexcept override { return "The ranged block holds no frames."; }
    };

    // Positions 0 to positions - 1, frames to come for begin to end - 1 through place().
    ranged_interface(int positions, int begin, int end, double period)
        : range_begin(begin), range_end(end), m_positions(positions)
    {
        this->frame_period = period;
        if (end > begin)
            this->frames.resize(static_cast<size_t>(end - begin));
    }

    // Clones of the source's frames begin to end - 1; needs 0 <= begin <= end <= source size.
    ranged_interface(const B& source, int begin, int end)
        : ranged_interface(source.size(), begin, end, source.frame_period)
    {
        for (int i = begin; i < end; ++i)
            place(i, source.frame_at(i)->clone());
    }

    int size() const override { return m_positions; }

    F* frame_at(int position) const override
    {
        if (range_end <= range_begin || range_begin < 0)
            throw empty_range();
        const int i = std::clamp(position, range_begin, range_end - 1);
        return this->frames[static_cast<size_t>(i - range_begin)].get();
    }

    // Takes the frame for a table position inside the range over.
    void place(int position, F* frame) { this->frames[static_cast<size_t>(position - range_begin)].reset(frame); }

    int range_begin;
    int range_end;

protected:
    int m_positions;
};

class ranged_acoustic_block final : public ranged_interface<acoustic_block, acoustic_frame> {
public:
    using ranged_interface::ranged_interface;
    explicit ranged_acoustic_block(const acoustic_block& source) : ranged_interface(source, 0, source.size()) {}

    ranged_acoustic_block* clone() const override { return new ranged_acoustic_block(*this, range_begin, range_end); }
    int stored_count() const override { return m_positions; }
    // A plain block of the range's frames, moved out of this one.
    acoustic_block* release();
};

class ranged_vocoder_block final : public ranged_interface<vocoder_block, vocoder_frame> {
public:
    using ranged_interface::ranged_interface;
    explicit ranged_vocoder_block(const vocoder_block& source) : ranged_interface(source, 0, source.size())
    {
        encoding = source.encoding;
    }
    ranged_vocoder_block(const vocoder_block& source, int begin, int end) : ranged_interface(source, begin, end)
    {
        encoding = source.encoding;
    }

    ranged_vocoder_block* clone() const override { return new ranged_vocoder_block(*this, range_begin, range_end); }
};

} // namespace qlx
