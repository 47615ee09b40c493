// A set of chunk ranges kept sorted and disjoint, adjacent ranges joined, as juce::SparseSet
// keeps them; but adding, removing and finding a range cost the logarithm of the number of
// ranges, not that number, so that a change of many stretches, or a scope rendered in many runs,
// costs in proportion to the ranges it meets. Not thread-safe: its owner's lock guards it.
#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

namespace LRS
{
class ChunkRangeSet
{
public:
    using Range = juce::Range<int>;
    using Runs = std::map<int, int>; // start → end

    bool isEmpty() const noexcept { return runs.empty(); }
    size_t getNumRanges() const noexcept { return runs.size(); }
    void clear() noexcept { runs.clear(); }

    void addRange (Range range);
    void removeRange (Range range);
    bool overlapsRange (Range range) const;
    // The end of the range that starts at `start`, if one does.
    std::optional<int> endOfRangeStartingAt (int start) const;
    // The first range that meets `range`, in ascending order (end() when none): walk on from it
    // while a range starts before `range` ends.
    Runs::const_iterator firstMeeting (Range range) const;

    Runs::const_iterator begin() const noexcept { return runs.begin(); }
    Runs::const_iterator end() const noexcept { return runs.end(); }

private:
    Runs runs;
};
} // namespace LRS
