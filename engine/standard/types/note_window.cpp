#include "engine/standard/types/note_window.h"

namespace qlx {

bool counts_in_window(const note& n)
{
    return n.kind != extension && n.kind != next_syllable;
}

namespace {

// Takes notes from position on until the wanted-th counted note (or the end), then the
// continuation notes that follow it; returns how many were taken.
std::int32_t take_counted(const std::deque<note>& queue, size_t& position, std::int32_t wanted, std::vector<note>& taken)
{
    std::int32_t count = 0;
    std::int32_t counted = 0;
    while (counted < wanted && position < queue.size()) {
        counted += counts_in_window(queue[position]) ? 1 : 0;
        taken.push_back(queue[position++]);
        ++count;
    }
    while (position < queue.size() && !counts_in_window(queue[position])) {
        taken.push_back(queue[position++]);
        ++count;
    }
    return count;
}

} // namespace

note_window select_note_window(const std::deque<note>& queue, std::int32_t context, std::int32_t keep,
                               std::int32_t step, std::int32_t lookahead)
{
    note_window window;
    if (queue.empty()) {
        window.queue_empty = true;
        return window;
    }
    size_t position = 0;
    while (static_cast<std::int32_t>(position) < context && position < queue.size())
        window.notes.push_back(queue[position++]);
    window.context_count = static_cast<std::int32_t>(position);
    if (step > 0)
        window.step_count = take_counted(queue, position, step, window.notes);
    if (lookahead > 0)
        window.lookahead_count = take_counted(queue, position, lookahead, window.notes);

    if (window.notes.back().kind == trailing_rest || keep <= 0)
        return window;
    // Walk back from the first lookahead note over keep counted notes; a kept continuation note
    // keeps its head note too.
    size_t at = static_cast<size_t>(window.context_count + window.step_count);
    std::int32_t passed = 0;
    while (passed < keep && at > 0) {
        --at;
        ++window.keep_count;
        passed += counts_in_window(queue[at]) ? 1 : 0;
    }
    while (at > 0 && !counts_in_window(queue[at])) {
        --at;
        ++window.keep_count;
    }
    return window;
}

} // namespace qlx
