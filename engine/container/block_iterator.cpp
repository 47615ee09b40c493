/*
 * Keeps one block's offset, size and type, stepping forward by its size and back by the trailer in
 * front of it, and reads the header afresh after each move.
 */
#include "engine/container/block_iterator.h"

#include "engine/container/block.h"
#include "engine/container/byte_io.h"

namespace nofs {

block_iterator::block_iterator(block_file* file, uint64_t offset)
    : m_file(file)
    , m_offset(offset)
{
    read_here();
}

void block_iterator::read_here()
{
    // Size 0 marks an unreadable place; stepping forward then adds nothing, so a walk must test
    // valid() to stop at damage.
    if (!read_block_header(*m_file, m_offset, m_size, m_type)) {
        m_size = 0;
        m_type = 0;
    }
}

block_iterator& block_iterator::operator++()
{
    m_offset += m_size;
    read_here();
    return *this;
}

block_iterator& block_iterator::operator--()
{
    uint32_t preceding = 0;
    const bool found = m_offset >= 4 && m_file->io->seek(m_offset - 4) && read_le(*m_file->io, preceding) && preceding <= m_offset;
    m_offset = found ? m_offset - preceding : 0;
    read_here();
    return *this;
}

double block_iterator::progress() const
{
    return m_file->end == 0 ? 0.0 : static_cast<double>(m_offset) / static_cast<double>(m_file->end);
}

std::string block_iterator::name() const
{
    if (m_type != nofs_block::TYPE_NAMED && m_type != nofs_block::TYPE_FRAME_TABLEHEAD)
        return {};
    nofs_namedblock block(m_file, m_offset, m_size, m_type);
    // Seeks past size and type, since other reads may have moved the stream.
    return m_file->io->seek(m_offset + 6) && block.read_name(*m_file->io) ? block.name : std::string();
}

} // namespace nofs
