#pragma once
// The stream that a container's blocks live on and the span they may occupy. Every offset,
// size and chain read from the stream is checked against this span before it is used.
// Owned by the container; block objects point to it for the length of one operation.

#include "engine/container/stream.h"

#include <cstdint>
#include <unordered_set>

namespace nofs {

struct block_file {
    stream* io = nullptr;
    uint64_t first = 0; // no block starts before this offset
    uint64_t end = 0;   // the end of the container: every block ends at or before it

    bool holds(uint64_t offset, uint64_t size) const
    {
        return offset >= first && offset <= end && size <= end - offset;
    }
};

// Remembers the tables of a chain already visited, so that a damaged chain pointing back into
// itself ends instead of looping.
class chain_guard {
public:
    bool first_visit(uint64_t offset) { return m_seen.insert(offset).second; }

private:
    std::unordered_set<uint64_t> m_seen;
};

} // namespace nofs
