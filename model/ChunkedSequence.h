// A sequence indexed like an array but kept in chunks of bounded length, with a counting tree
// over the chunks: putting an element in or taking one out at any index moves the elements of
// one chunk only, and finding an index descends the counting tree, so either costs the same
// however long the sequence is. No lock of its own: the owner guards it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

template <typename T>
class ChunkedSequence
{
public:
    // Chunks split above this length and merge with a neighbour below a quarter of it.
    static constexpr size_t chunkCapacity = 256;

    size_t size() const noexcept { return total; }
    bool empty() const noexcept { return total == 0; }

    const T& operator[] (size_t index) const
    {
        const auto [chunk, offset] = locate (index);
        return chunks[chunk][offset];
    }

    T& operator[] (size_t index)
    {
        const auto [chunk, offset] = locate (index);
        return chunks[chunk][offset];
    }

    const T& back() const { return chunks.back().back(); }

    // Each change returns the elements it moved or counted over, for the owner's work count.
    size_t insert (size_t index, T value)
    {
        if (chunks.empty())
        {
            chunks.emplace_back().push_back (std::move (value));
            total = 1;
            return recount();
        }

        auto [chunk, offset] = index >= total ? std::pair { chunks.size() - 1, chunks.back().size() } : locate (index);
        auto& target = chunks[chunk];
        target.insert (target.begin() + (std::ptrdiff_t) offset, std::move (value));
        ++total;
        auto work = target.size() - offset + depth();
        if (target.size() <= chunkCapacity)
            return work + addCount (chunk, 1);

        std::vector<T> upper (std::make_move_iterator (target.begin() + (std::ptrdiff_t) (target.size() / 2)), std::make_move_iterator (target.end()));
        target.resize (target.size() / 2);
        work += upper.size();
        chunks.insert (chunks.begin() + (std::ptrdiff_t) chunk + 1, std::move (upper));
        return work + recount();
    }

    T erase (size_t index, size_t& work)
    {
        const auto [chunk, offset] = locate (index);
        auto& target = chunks[chunk];
        T value = std::move (target[offset]);
        target.erase (target.begin() + (std::ptrdiff_t) offset);
        --total;
        work = target.size() - offset + depth();
        if (target.size() >= chunkCapacity / 4 || (target.size() > 0 && chunks.size() == 1))
        {
            work += addCount (chunk, -1);
            return value;
        }

        // Too short: merged into a neighbour (split again if that grows too long), so that the
        // chunks stay few and every index is found in few steps.
        if (chunks.size() > 1)
        {
            const auto into = chunk > 0 ? chunk - 1 : chunk + 1;
            auto& neighbour = chunks[into];
            work += target.size();
            if (into < chunk)
                std::move (target.begin(), target.end(), std::back_inserter (neighbour));
            else
            {
                work += neighbour.size();
                neighbour.insert (neighbour.begin(), std::make_move_iterator (target.begin()), std::make_move_iterator (target.end()));
            }
            chunks.erase (chunks.begin() + (std::ptrdiff_t) chunk);
            auto& merged = chunks[std::min (into, chunk)];
            if (merged.size() > chunkCapacity)
            {
                std::vector<T> upper (std::make_move_iterator (merged.begin() + (std::ptrdiff_t) (merged.size() / 2)), std::make_move_iterator (merged.end()));
                merged.resize (merged.size() / 2);
                work += upper.size();
                chunks.insert (chunks.begin() + (std::ptrdiff_t) std::min (into, chunk) + 1, std::move (upper));
            }
        }
        else
            chunks.clear();
        work += recount();
        return value;
    }

    // Replaces the whole sequence, in order.
    void assign (std::vector<T> values)
    {
        chunks.clear();
        total = values.size();
        const auto length = chunkCapacity / 2;
        for (size_t from = 0; from < values.size(); from += length)
        {
            const auto to = std::min (values.size(), from + length);
            chunks.emplace_back (std::make_move_iterator (values.begin() + (std::ptrdiff_t) from), std::make_move_iterator (values.begin() + (std::ptrdiff_t) to));
        }
        recount();
    }

    // Moves every element out, in order, leaving the sequence empty.
    std::vector<T> release()
    {
        std::vector<T> values;
        values.reserve (total);
        for (auto& chunk : chunks)
            std::move (chunk.begin(), chunk.end(), std::back_inserter (values));
        chunks.clear();
        counts.clear();
        total = 0;
        return values;
    }

    void clear() { release(); }

    // The number of leading elements for which the test holds (it must hold for a prefix): a
    // bisection over the chunks, then within one.
    template <typename Test>
    size_t partitionPoint (Test&& test) const
    {
        const auto chunk = (size_t) (std::partition_point (chunks.begin(), chunks.end(), [&] (const std::vector<T>& c) { return test (c.back()); }) - chunks.begin());
        if (chunk == chunks.size())
            return total;
        const auto& within = chunks[chunk];
        return countBefore (chunk) + (size_t) (std::partition_point (within.begin(), within.end(), test) - within.begin());
    }

    // Visits every element from the index on, in order, while the visit returns true.
    template <typename Visit>
    void visitFrom (size_t index, Visit&& visit) const
    {
        if (index >= total)
            return;
        auto [chunk, offset] = locate (index);
        for (; chunk < chunks.size(); ++chunk, offset = 0)
            for (; offset < chunks[chunk].size(); ++offset)
                if (! visit (chunks[chunk][offset]))
                    return;
    }

private:
    // The chunk holding the index and the offset in it: a descent of the counting tree.
    std::pair<size_t, size_t> locate (size_t index) const
    {
        size_t position = 0;
        for (auto step = highestStep; step > 0; step >>= 1)
            if (position + step <= chunks.size() && counts[position + step] <= index)
            {
                position += step;
                index -= counts[position];
            }
        return { position, index };
    }

    // Elements in the chunks before the given one.
    size_t countBefore (size_t chunk) const
    {
        size_t sum = 0;
        for (auto i = chunk; i > 0; i &= i - 1)
            sum += counts[i];
        return sum;
    }

    size_t addCount (size_t chunk, std::ptrdiff_t change)
    {
        size_t steps = 0;
        for (auto i = chunk + 1; i <= chunks.size(); i += i & (~i + 1), ++steps)
            counts[i] = (size_t) ((std::ptrdiff_t) counts[i] + change);
        return steps;
    }

    // The counting tree made afresh, as the chunks themselves changed: one step per chunk.
    size_t recount()
    {
        counts.assign (chunks.size() + 1, 0);
        for (size_t i = 1; i <= chunks.size(); ++i)
        {
            counts[i] += chunks[i - 1].size();
            if (const auto parent = i + (i & (~i + 1)); parent <= chunks.size())
                counts[parent] += counts[i];
        }
        highestStep = 1;
        while (highestStep * 2 <= chunks.size())
            highestStep *= 2;
        return chunks.size();
    }

    size_t depth() const noexcept { return (size_t) std::countr_zero (highestStep) + 1; }

    std::vector<std::vector<T>> chunks;
    std::vector<size_t> counts; // a binary indexed tree of the chunks' lengths, from 1
    size_t highestStep = 1;
    size_t total = 0;
};
