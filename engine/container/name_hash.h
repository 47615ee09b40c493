#pragma once
// The hash under which a named entry is listed in the master table. Never 0: that key is the
// free list. Pure function, any thread.

#include <cstdint>
#include <string>

namespace nofs {

uint32_t nofs_name_hash(const std::string& name);

} // namespace nofs
