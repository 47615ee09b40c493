#pragma once
// The window of notes an engine converts in one step: context notes carried from the step
// before, the step's own notes and lookahead notes, with the count of notes that stay queued as
// the next step's context. Stateless; works on copies, any thread.

#include "engine/synth/types/score_records.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace qlx {

struct note_window {
    std::int32_t context_count = 0;
    std::int32_t step_count = 0;
    std::int32_t lookahead_count = 0;
    std::int32_t keep_count = 0;
    bool queue_empty = false;
    std::vector<note> notes; // context, then step, then lookahead notes, in queue order
};

// Continuation notes (kinds 3 and 4) belong to the note before them and never count.
bool counts_in_window(const note& n);

note_window select_note_window(const std::deque<note>& queue, std::int32_t context, std::int32_t keep,
                               std::int32_t step, std::int32_t lookahead);

} // namespace qlx
