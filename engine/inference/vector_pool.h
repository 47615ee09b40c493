#pragma once
// A recycling pool of backend vectors of one nominal size: the last vector given back is the
// first handed out, so a steady stream allocates nothing. One thread at a time.

#include "engine/inference/backend.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hnni {

class vector_pool {
public:
    // max_spare 0 keeps any number of spare vectors.
    vector_pool(int size, int max_spare, int reserve);

    // A spare vector, or a new one of the pool's size from `maker`; contents unspecified.
    std::unique_ptr<vector> acquire(backend* maker);
    std::unique_ptr<vector> take_last();
    // Takes v unless the pool is full, in which case v keeps it (and destroys it later).
    void release(std::unique_ptr<vector>& v);

    std::size_t spare_count() const { return m_spare.size(); }

private:
    std::vector<std::unique_ptr<vector>> m_spare;
    std::uint64_t m_max_spare;
    std::int64_t m_size;
};

} // namespace hnni
