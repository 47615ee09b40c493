#pragma once
// Steps shared by the pitch models that unfold each note code into the note's frames.

#include "engine/inference/component.h"

#include <deque>
#include <memory>
#include <vector>

namespace qlslab {

class scalar_encoder;

// inputs gets n frames, each the note code followed by the code of the frame's relative
// position within the note; position_code is scratch kept by the caller to avoid allocating.
void fill_note_frame_inputs(hnni::sequence& inputs, hnni::backend* maker, scalar_encoder& positions,
                            const hnni::vector& note_code, int n, std::vector<float>& position_code);

// Replaces out with the frames of every note code that came out, each unfolded by
// unfold(frames, code, count, last) with the frame count its note was pushed with (taken from
// the front of pending); the last code of the final push carries the final flag.
template <typename Unfold>
void unfold_note_codes(std::vector<std::unique_ptr<hnni::vector>>& out, const hnni::sequence& codes,
                       std::deque<int>& pending, hnni::sequence& frames, bool last, Unfold unfold)
{
    out.clear();
    for (std::size_t k = 0; k < codes.frames.size(); ++k) {
        if (pending.empty())
            throw hnni::shape_error("pitch model: more note codes than notes pushed");
        unfold(&frames, codes.frames[k].get(), pending.front(), last && k + 1 == codes.frames.size());
        for (auto& frame : frames.frames)
            out.push_back(std::move(frame));
        frames.frames.clear();
        frames.final = false;
        pending.pop_front();
    }
}

} // namespace qlslab
