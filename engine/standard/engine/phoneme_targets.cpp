/*
 * Turns the note segments of a chunk into one target per phoneme, which says what a recorded unit
 * should match. For each phoneme, make_targets walks outward with step_position to gather a
 * fixed-width window of neighbours across segment borders, then picks the pitch bank from the
 * notes that sing this phoneme and the next. context_at and shifted read and move that window
 * afterwards, both treating places beyond it as silence.
 */
#include "engine/standard/engine/unit_planner.h"

#include "engine/voicedb/database_loader.h"

namespace qlx {

namespace {

// A phoneme position in the chunk: segment and index in its list.
struct chunk_position {
    std::size_t segment;
    std::size_t index;
};

// The position one phoneme before or after, passing over segments without phonemes; none at
// the chunk's ends.
bool step_position(const std::vector<note_segment>& segments, chunk_position& at, bool forward)
{
    if (forward) {
        if (at.index + 1 < segments[at.segment].phonemes.size()) {
            ++at.index;
            return true;
        }
        for (std::size_t s = at.segment + 1; s < segments.size(); ++s)
            if (!segments[s].phonemes.empty()) {
                at = {s, 0};
                return true;
            }
        // On failure the position stays where it was, so a caller has to remember that the end was
        // met.
        return false;
    }
    if (at.index > 0) {
        --at.index;
        return true;
    }
    for (std::size_t s = at.segment; s-- > 0;)
        if (!segments[s].phonemes.empty()) {
            at = {s, segments[s].phonemes.size() - 1};
            return true;
        }
    return false;
}

struct subdb_choice {
    std::string name;
    bool is_default = false;
    std::int32_t priority = 0;
};

} // namespace

std::string phoneme_target::context_at(std::int32_t offset) const
{
    // The centre is size / 2, so a window of five has it at 2 and offset 3 falls outside. Signed
    // arithmetic lets a negative offset be caught below.
    const auto position = static_cast<std::int64_t>(context.size() / 2) + offset;
    if (position < 0 || position >= static_cast<std::int64_t>(context.size()))
        return "sil";
    return context[static_cast<std::size_t>(position)];
}

phoneme_target phoneme_target::shifted(bool forward) const
{
    // Only the window moves; phoneme, duration and sub-database stay those of the original. Its
    // length is kept, so the centre index still holds.
    phoneme_target moved = *this;
    if (moved.context.empty())
        return moved;
    if (forward) {
        moved.context.erase(moved.context.begin());
        moved.context.push_back("sil");
    } else {
        moved.context.pop_back();
        moved.context.insert(moved.context.begin(), "sil");
    }
    return moved;
}

std::vector<phoneme_target> unit_planner::make_targets(const database& db, const std::vector<note_segment>& segments) const
{
    const auto& config = db.loader->config;
    // The window needs a phoneme after its centre; a voice's networks ask for at least two
    // (the planner's loader refuses shorter windows), and without networks one each side does.
    const std::int32_t h = std::max(models.window_shape() / 2, 1);
    const auto choice_of = [&](const note_segment& segment) {
        subdb_choice c;
        c.name = segment.source.expression_group;
        c.is_default = c.name.empty();
        if (c.is_default)
            c.name = segment.source.pitch < 1 ? config.m_default_pitch_bank
                                              : config::database::pitch_bank_for_note(config, segment.source.pitch);
        const auto listed = config.m_pitch_bank_index.find(c.name);
        c.priority = listed != config.m_pitch_bank_index.end() ? listed->second : 0;
        return c;
    };
    const auto as_silence = [&](subdb_choice& c) {
        c.name = config.m_default_pitch_bank;
        // The smaller priority wins, so the added 100 hands the choice to a sung neighbour's bank,
        // unless the listed priorities lie that far apart.
        c.priority += 100;
    };

    std::vector<phoneme_target> targets;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const auto& segment = segments[s];
        const auto count = static_cast<std::int64_t>(segment.phonemes.size());
        // Phonemes from index owned on are sung for the following note: with 4 phonemes and 1
        // borrowed, index 3 takes the next segment's bank, and index 2 already has that segment as
        // its follower.
        const std::int64_t owned = count - segment.borrowed;
        for (std::size_t i = 0; i < segment.phonemes.size(); ++i) {
            std::deque<std::string> window {segment.phonemes[i]};
            chunk_position back {s, i};
            chunk_position ahead {s, i};
            bool more_back = true;
            bool more_ahead = true;
            for (std::int32_t step = 0; step < h; ++step) {
                // Once a step fails the flag stays down and the rest of that side is filled with
                // silence. Each turn adds one entry on both sides, which keeps the phoneme itself
                // at index h.
                more_back = more_back && step_position(segments, back, false);
                window.push_front(more_back ? segments[back.segment].phonemes[back.index] : "sil");
                more_ahead = more_ahead && step_position(segments, ahead, true);
                window.push_back(more_ahead ? segments[ahead.segment].phonemes[ahead.index] : "sil");
            }

            const bool has_next = s + 1 < segments.size();
            const auto position = static_cast<std::int64_t>(i);
            const auto& owner = position >= owned && has_next ? segments[s + 1] : segment;
            const auto& follower = position >= owned - 1 && has_next ? segments[s + 1] : segment;

            phoneme_target target;
            // Taken before breaths are renamed, so these two keep a breath's own name while the
            // context shows silence.
            target.phoneme = window[static_cast<std::size_t>(h)];
            target.next_phoneme = window[static_cast<std::size_t>(h) + 1];
            for (auto& name : window)
                if (dictionary.get_category(name) == category_breath)
                    name = "sil";
            target.context.assign(window.begin(), window.end());

            subdb_choice own = choice_of(owner);
            subdb_choice next = choice_of(follower);
            if (dictionary.get_category(target.context_at(0)) == category_silence)
                as_silence(own);
            if (dictionary.get_category(target.context_at(1)) == category_silence)
                as_silence(next);
            // On a tie the bank of the following phoneme is used.
            const subdb_choice& chosen = own.priority < next.priority ? own : next;
            target.subdb_name = chosen.name;
            target.subdb_default = chosen.is_default;
            target.subdb_priority = chosen.priority;
            // A borrowed phoneme also takes its duration and param from the segment that holds it,
            // not from its owner.
            target.note_duration = segment.source.duration;
            target.note_param = segment.source.jitter;
            target.variant_rank = i < segment.source.items.size() ? static_cast<std::int32_t>(segment.source.items[i].alt) : 0;
            targets.push_back(std::move(target));
        }
    }
    return targets;
}

} // namespace qlx
