#include "engine/container/name_hash.h"

namespace nofs {

namespace {

uint32_t hash_bytes(uint32_t h, const std::string& bytes)
{
    for (char c : bytes) {
        // Bytes are taken as signed chars: 0x80..0xFF fold in sign-extended. Stored files rely on it.
        h ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
        h *= 16777619u;
    }
    return h;
}

} // namespace

uint32_t nofs_name_hash(const std::string& name)
{
    constexpr uint32_t basis = 0x811C9DC5u;
    // A name hashing to 0 is listed as if a space stood in front of it, and so on.
    uint32_t h = hash_bytes(basis, name);
    uint32_t prefix = basis;
    while (h == 0) {
        prefix = (prefix ^ 0x20u) * 16777619u;
        h = hash_bytes(prefix, name);
    }
    return h;
}

} // namespace nofs
