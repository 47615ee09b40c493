/*
 * Saved positions nest: a pop returns to the latest push, and with none saved it does nothing.
 * Reading a whole stream moves its position and does not restore it.
 */
#include "engine/container/stream.h"

namespace nofs {

void stream::push_position()
{
    m_saved_positions.push_back(static_cast<int64_t>(tell()));
}

void stream::pop_position()
{
    if (m_saved_positions.empty())
        return;
    seek(static_cast<uint64_t>(m_saved_positions.back()));
    m_saved_positions.pop_back();
}

std::string stream_to_string(stream& source)
{
    const uint64_t size = source.length();
    if (size == 0 || !source.seek(0))
        return {};
    std::string bytes(size, '\0');
    if (source.read(bytes.data(), size) == 0)
        return {};
    return bytes;
}

} // namespace nofs
