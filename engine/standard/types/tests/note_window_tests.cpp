#include "engine/standard/types/note_window.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

// One note per character: 'n' a sung note, 'x' an extension, 's' a next syllable, 'e' the
// trailing rest, 'l' the leading rest.
std::deque<note> queue_of(const std::string& kinds)
{
    std::deque<note> queue;
    for (char c : kinds) {
        note n;
        n.duration = 0.5;
        n.kind = c == 'x' ? extension : c == 's' ? next_syllable : c == 'e' ? trailing_rest : c == 'l' ? leading_rest : phoneme_text;
        n.text = std::string(1, c);
        queue.push_back(n);
    }
    return queue;
}

TEST(NoteWindow, SelectsContextStepLookaheadAndKeep)
{
    struct Case {
        const char* queue;
        std::int32_t context, keep, step, lookahead;
        std::int32_t want_context, want_step, want_lookahead, want_keep;
    };
    const Case cases[] = {
        {"lnnnnnn", 1, 1, 2, 2, 1, 2, 2, 1},
        {"lnxnnnn", 1, 1, 1, 2, 1, 2, 2, 2},   // the step takes its extension; keeping it keeps its head
        {"lnnsxnn", 1, 2, 2, 1, 1, 4, 1, 4},   // continuations never count
        {"lnne", 1, 1, 1, 4, 1, 1, 2, 0},      // ends with the trailing rest: nothing kept
        {"ln", 2, 1, 2, 2, 2, 0, 0, 1},
        {"xnn", 0, 3, 1, 0, 0, 2, 0, 2},       // the keep walk stops at the queue's front
        {"lnnn", 1, 0, 1, 1, 1, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queue);
        const auto queue = queue_of(c.queue);
        const auto w = select_note_window(queue, c.context, c.keep, c.step, c.lookahead);
        EXPECT_EQ(w.context_count, c.want_context);
        EXPECT_EQ(w.step_count, c.want_step);
        EXPECT_EQ(w.lookahead_count, c.want_lookahead);
        EXPECT_EQ(w.keep_count, c.want_keep);
        EXPECT_EQ(static_cast<std::int32_t>(w.notes.size()), c.want_context + c.want_step + c.want_lookahead);
        EXPECT_FALSE(w.queue_empty);
        EXPECT_EQ(queue.size(), std::string(c.queue).size());
    }
    const auto empty = select_note_window({}, 1, 1, 1, 1);
    EXPECT_TRUE(empty.queue_empty);
    EXPECT_TRUE(empty.notes.empty());
}

} // namespace
} // namespace qlx
