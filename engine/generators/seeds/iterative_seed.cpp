/*
 * Decides frame by frame whether a new noise seed is due and which one. The precomputed schedules
 * turn durations into start steps once, and each next() call moves a shared step counter that
 * releases an entry when its start is reached; the streaming schedule counts down over a queue
 * instead, so that tokens can be pushed while it runs. The aggregator steps its children together
 * and XORs what they issued last. Call next() exactly once per frame, because the calls themselves
 * are the clock.
 */
#include "engine/generators/seeds/iterative_seed.h"

#include "engine/generators/seeds/seed_hash.h"

#include <algorithm>

namespace qlx {

std::vector<std::int32_t> iterative_seed::running_starts(const std::vector<std::int32_t>& durations,
                                                         std::size_t n)
{
    // Durations {3, 0, 2} with n = 4 give starts 0, 3, 3, 5.
    std::vector<std::int32_t> starts;
    starts.reserve(n);
    std::int32_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        starts.push_back(start);
        start += i < durations.size() ? durations[i] : 0; // a missing duration starts the next token at once
    }
    return starts;
}

int iterative_seed::advance(std::size_t entries)
{
    // The counter begins at -1, so the first call is step 0. At most one entry is released per
    // call: with starts 0, 3, 3, 5 the entries come out at steps 0, 3, 4 and 5, the zero-length
    // one pushing its successor back a step.
    ++m_step;
    if (static_cast<std::size_t>(m_index) >= entries || m_step < m_starts[static_cast<std::size_t>(m_index)])
        return -1;
    return m_index++;
}

contextual_seed::contextual_seed(const std::vector<std::string>& tokens, const std::vector<std::int32_t>& durations,
                                 std::int32_t salt)
    : m_salt(salt)
{
    const std::size_t n = tokens.size();
    m_starts = running_starts(durations, n);
    m_keys.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& previous = i > 0 ? tokens[i - 1] : std::string();
        const std::string& following = i + 1 < n ? tokens[i + 1] : std::string();
        // Tokens "a", "b" give the keys "_a_b_" and "a_b__"; a missing neighbour leaves its place
        // empty but keeps the separator.
        m_keys.push_back(previous + "_" + tokens[i] + "_" + following + "_");
    }
}

void contextual_seed::reset()
{
    m_index = 0;
    m_step = -1;
}

bool contextual_seed::next(std::int32_t& seed)
{
    const int entry = advance(m_keys.size());
    if (entry < 0)
        return false;
    // The context is joined at issue time, so a context set mid-run affects the seeds still to
    // come.
    seed = static_cast<std::int32_t>(
        seed_string_hash(m_context + m_keys[static_cast<std::size_t>(entry)] + decimal(m_salt)));
    return true;
}

std::unique_ptr<iterative_seed> contextual_seed::clone() const
{
    // Index and step are left at their initial values, which is what puts the copy at the start of
    // the schedule.
    std::unique_ptr<contextual_seed> copy(new contextual_seed());
    copy->m_starts = m_starts;
    copy->m_keys = m_keys;
    copy->m_context = m_context;
    copy->m_salt = m_salt;
    return copy;
}

local_seed::local_seed(const std::vector<std::int32_t>& values, const std::vector<std::int32_t>& durations)
    : m_values(values)
{
    // An entry without a value issues nothing, rather than a seed read past the values.
    m_starts = running_starts(durations, std::min(durations.size(), values.size()));
}

void local_seed::reset()
{
    m_index = 0;
    m_step = -1;
}

bool local_seed::next(std::int32_t& seed)
{
    const int entry = advance(m_starts.size());
    if (entry < 0)
        return false;
    seed = m_values[static_cast<std::size_t>(entry)];
    return true;
}

std::unique_ptr<iterative_seed> local_seed::clone() const
{
    // The empty durations build an empty schedule, which is then replaced by this one's starts.
    auto copy = std::make_unique<local_seed>(m_values, std::vector<std::int32_t>());
    copy->m_starts = m_starts;
    return copy;
}

void seed_aggregrator::add_child(std::unique_ptr<iterative_seed> child)
{
    m_children.push_back(std::move(child));
    m_last.push_back(0);
}

void seed_aggregrator::set_context(std::string context)
{
    for (auto& child : m_children)
        child->set_context(context);
}

void seed_aggregrator::reset()
{
    for (auto& child : m_children)
        child->reset();
    std::fill(m_last.begin(), m_last.end(), 0);
}

bool seed_aggregrator::next(std::int32_t& seed)
{
    if (m_children.empty())
        return false;
    bool issued = false;
    std::int32_t combined = 0;
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        // The call stands left of the || so that each child advances on each step; the other way
        // round, a child after an issuing one would be skipped and fall behind. A child that
        // issues nothing leaves its m_last entry as it was.
        issued = m_children[i]->next(m_last[i]) || issued;
        combined ^= m_last[i];
    }
    // Written even when nothing new was issued. With last seeds 5 and 3 the result is 6.
    seed = combined;
    return issued;
}

std::unique_ptr<iterative_seed> seed_aggregrator::clone() const
{
    auto copy = std::make_unique<seed_aggregrator>();
    for (const auto& child : m_children)
        copy->add_child(child->clone());
    return copy;
}

streaming_contextual_seed::streaming_contextual_seed(std::int32_t salt)
    : m_countdowns{0}, m_pending{std::string()}, m_salt(salt)
{
}

void streaming_contextual_seed::push(const std::string& token, std::int32_t duration, std::int32_t tag)
{
    // Both neighbours are copied out before the oldest history entry is erased.
    const std::size_t n = m_history.size();
    const std::string latest = n >= 1 ? m_history[n - 1] : std::string();
    const std::string before = n >= 2 ? m_history[n - 2] : std::string();
    if (n >= 3)
        m_history.erase(m_history.begin());
    m_history.push_back(token);
    // The nearest token comes first: after "x" and "y", pushing "z" with tag 7 gives "y_x_z_7".
    m_pending.push_back(latest + "_" + before + "_" + token + "_" + decimal(tag));
    m_countdowns.push_back(m_countdowns.empty() ? duration : duration + m_countdowns.back());
}

void streaming_contextual_seed::reset()
{
    // The context and the salt survive a reset.
    m_history.clear();
    m_countdowns.assign(1, 0);
    m_pending.assign(1, std::string());
}

bool streaming_contextual_seed::next(std::int32_t& seed)
{
    if (m_countdowns.empty())
        return false;
    if (m_countdowns.front() != 0) {
        --m_countdowns.front();
        return false;
    }
    // The front pair belongs to the token that has just run out. From a fresh schedule with one
    // push of duration 3 the countdowns are 0, 3: this call drops the 0, issues the pushed key and
    // leaves 2, and two more calls bring that to 0, ready for the next token.
    m_countdowns.pop_front();
    m_pending.pop_front();
    bool issued = false;
    if (!m_pending.empty()) {
        seed = static_cast<std::int32_t>(seed_string_hash(m_pending.front() + m_context + decimal(m_salt)));
        issued = true;
    }
    if (!m_countdowns.empty())
        --m_countdowns.front();
    return issued;
}

std::unique_ptr<iterative_seed> streaming_contextual_seed::clone() const
{
    return std::make_unique<streaming_contextual_seed>(*this);
}

} // namespace qlx
