/*
 * Turns fed segments into per-frame seed records by hashing a sliding window of tokens and tags.
 * feed queues a segment, read releases those whose successor is known, and release fills the
 * window, hashes it once per group and slides the history on by one token. A reset must come
 * before the first feed, because a new object starts out closed.
 */
#include "engine/generators/vqx/seed_generator.h"

#include "engine/generators/vqx/invariant_check.h"

#include <algorithm>

namespace qlx::vqx {

namespace {

constexpr const char* source_path = "engine-mu/vqx/seed_generator";
// Window words as their bytes read in memory order.
constexpr std::uint32_t word_zefa = 0x6166657Au;   // "zefa"
constexpr std::uint32_t word_spaces = 0x49202020u; // "   I"
constexpr std::uint32_t word_love = 0x65766F4Cu;   // "Love"

// 32-bit FNV-1a over the words from first on, taking each word's lowest byte first, so the result
// does not depend on the host's byte order.
std::uint32_t fnv1a(const std::vector<std::uint32_t>& words, std::size_t first)
{
    std::uint32_t h = 0x811C9DC5u;
    for (std::size_t i = first; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            h = (h ^ ((words[i] >> (8 * b)) & 0xFFu)) * 0x01000193u;
    return h;
}

} // namespace

void seed_generator::reset(std::uint64_t context_length, std::uint64_t group_size)
{
    check_invariant(group_size > 0, source_path, 20, "reset", "m_seed_group_size > 0");
    m_pending.clear();
    // Filler tokens stand in for the missing predecessors, so the first segment already has a full
    // window.
    m_history.assign(context_length, static_cast<std::int32_t>(word_zefa));
    // The window holds context_length + 1 tokens, then the group number, previous tag, next tag
    // and own tag: 8 words for a context of 3.
    m_window.assign(context_length + 5, 0);
    m_context_length = context_length;
    m_seed_group_size = group_size;
    m_prev_tag = static_cast<std::int32_t>(word_spaces);
    m_is_final = false;
}

void seed_generator::reset()
{
    reset(m_context_length, m_seed_group_size);
}

void seed_generator::feed(std::int32_t token, std::int32_t tag, std::int32_t count)
{
    check_invariant(!m_is_final, source_path, 37, "feed", "!m_is_final");
    m_pending.push_back({count, tag});
    m_history.push_back(token);
}

// Needs at least one pending item. The history then holds the preceding tokens followed by this
// segment's own at index l.
void seed_generator::release(std::vector<seed_record>& out)
{
    const std::uint64_t l = m_context_length;
    const std::uint64_t s = m_seed_group_size;
    const item first = m_pending.front();
    for (std::uint64_t i = 0; i <= l; ++i)
        m_window[i] = static_cast<std::uint32_t>(m_history[i]);
    m_window[l + 4] = static_cast<std::uint32_t>(first.tag);
    // A negative count cannot name frames: it releases none.
    const std::uint64_t count = static_cast<std::uint64_t>(std::max(first.count, 0));
    // Rounds up: 45 frames in groups of 20 give 3 groups of 20, 20 and 5. A count of zero gives no
    // records, but the token and tag still move into the context.
    const std::uint64_t groups = (count + s - 1) / s;
    std::uint64_t written = 0;
    for (std::uint64_t g = 0; g < groups; ++g) {
        m_window[l + 1] = static_cast<std::uint32_t>(g);
        // Only the first group sees the previous tag and only the last sees the next one; the
        // other slots get fixed words.
        m_window[l + 2] = g == 0 ? static_cast<std::uint32_t>(m_prev_tag) : word_spaces;
        const bool last = g + 1 == groups;
        m_window[l + 3] = last && m_pending.size() >= 2 ? static_cast<std::uint32_t>(m_pending[1].tag) : word_love;
        const std::uint32_t noise = fnv1a(m_window, 0);
        // Leaves out the oldest token, so segments that differ only there share their code seeds.
        const std::uint32_t code = fnv1a(m_window, 1);
        for (std::uint64_t k = 0; k < s && written < count; ++k, ++written)
            out.push_back({static_cast<std::int32_t>(k), code, noise});
    }
    m_pending.pop_front();
    m_history.pop_front();
    m_prev_tag = first.tag;
}

std::size_t seed_generator::read(std::vector<seed_record>& out, bool final)
{
    check_invariant(!m_is_final, source_path, 43, "read", "!m_is_final");
    const std::size_t before = out.size();
    // Without final the newest item stays queued, since its last group needs the tag of the
    // segment after it.
    while (m_pending.size() >= 2 || (final && !m_pending.empty()))
        release(out);
    m_is_final = final;
    return out.size() - before;
}

} // namespace qlx::vqx
