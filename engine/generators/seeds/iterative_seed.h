#pragma once
// Seed schedules of the generators' noise: asked once per frame whether a new 32-bit seed is
// due, they issue seeds derived from the score's content at the first frame of each token,
// note or chunk, so the same score draws the same noise and a local change of the score
// changes the noise only from the frames it touches. Values; one thread at a time.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace qlx {

class iterative_seed {
public:
    virtual ~iterative_seed() = default;
    virtual void set_context(std::string context) = 0;
    virtual void reset() = 0;
    // Writes seed and returns true when a new seed is due at this step.
    virtual bool next(std::int32_t& seed) = 0;
    // A copy at the start of its schedule (the streaming seed copies its whole state).
    virtual std::unique_ptr<iterative_seed> clone() const = 0;

protected:
    // Start step of token i: the sum of the durations before it.
    static std::vector<std::int32_t> running_starts(const std::vector<std::int32_t>& durations, std::size_t n);
    // Advances the step counter; the schedule index when an entry starts at this step, else -1.
    int advance(std::size_t entries);

    int m_index = 0;
    int m_step = -1;
    std::vector<std::int32_t> m_starts;
};

// Seeds hashed from (context, previous token, token, next token, salt) at each token's start.
class contextual_seed : public iterative_seed {
public:
    contextual_seed(const std::vector<std::string>& tokens, const std::vector<std::int32_t>& durations,
                    std::int32_t salt);

    void set_context(std::string context) override { m_context = std::move(context); }
    void reset() override;
    bool next(std::int32_t& seed) override;
    std::unique_ptr<iterative_seed> clone() const override;

private:
    contextual_seed() = default;

    std::vector<std::string> m_keys;
    std::string m_context;
    std::int32_t m_salt = 0;
};

// The caller's own seeds, one at the start of each entry; entries beyond the values issue none.
class local_seed : public iterative_seed {
public:
    local_seed(const std::vector<std::int32_t>& values, const std::vector<std::int32_t>& durations);

    void set_context(std::string) override {}
    void reset() override;
    bool next(std::int32_t& seed) override;
    std::unique_ptr<iterative_seed> clone() const override;

private:
    std::vector<std::int32_t> m_values;
};

// XOR of the seeds its children issued last; a new seed whenever any child issues one.
class seed_aggregrator : public iterative_seed {
public:
    seed_aggregrator() = default;

    void add_child(std::unique_ptr<iterative_seed> child);
    void set_context(std::string context) override;
    void reset() override;
    bool next(std::int32_t& seed) override;
    std::unique_ptr<iterative_seed> clone() const override;

private:
    std::vector<std::unique_ptr<iterative_seed>> m_children;
    std::vector<std::int32_t> m_last;
};

// The contextual scheme for chunks that arrive one by one, knowing only the tokens before.
class streaming_contextual_seed : public iterative_seed {
public:
    explicit streaming_contextual_seed(std::int32_t salt);

    void push(const std::string& token, std::int32_t duration, std::int32_t tag);
    void set_context(std::string context) override { m_context = std::move(context); }
    // Back to the construction state, so a stream after a reset draws what a fresh one draws.
    void reset() override;
    bool next(std::int32_t& seed) override;
    std::unique_ptr<iterative_seed> clone() const override;

private:
    std::vector<std::string> m_history;
    std::deque<std::int32_t> m_countdowns;
    std::deque<std::string> m_pending;
    std::string m_context;
    std::int32_t m_salt;
};

} // namespace qlx
