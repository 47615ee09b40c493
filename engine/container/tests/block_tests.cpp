/*
 * Checks the block layer by itself, with no container above it: name hashes, releasing and
 * shrinking blocks, node tables, frame decoding and the reading of damaged blocks. The fixture
 * lays blocks back to back behind a master table head in a memory stream; a test then acts on one
 * block and looks at the stored bytes, at the head's list of free blocks, or at both. The two have
 * to agree: space marked free in the file is listed once, under the offset where it starts.
 */
#include "engine/container/filestream.h"
#include "engine/container/frame_codec.h"
#include "engine/container/frame_table_head.h"
#include "engine/container/name_hash.h"
#include "engine/container/node_tables.h"
#include "engine/container/tests/frame_fixtures.h"
#include "engine/container/tests/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace nofs {
namespace {

// An empty name leaves the FNV starting value 0x811C9DC5 as it is. Bytes from 0x80 up are
// sign-extended before they are mixed in, so 0xE9 enters as 0xFFFFFFE9. A result of 0 has to be
// avoided because a master table slot with hash 0 and an offset stands for free space.
TEST(NameHash, IsFnv1aOverSignedBytesAndNeverZero)
{
    struct Case {
        std::string name;
        uint32_t hash;
    } cases[] = {
        { "", 0x811C9DC5u },
        { "a", 0xE40C292Cu },
        { "caf\xE9", 0xF4F5ED7Cu }, // textbook FNV-1a over unsigned bytes gives 0x3308BE7C
        { "3u25abs", 0x6DCCF376u }, // hashes to 0, so it is listed as " 3u25abs"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nofs_name_hash(c.name), c.hash);
    }
}

// A little file of blocks after a master table head at 16, as a container lays them out.
class BlockLayout : public ::testing::Test {
protected:
    static constexpr uint64_t first_block = 16 + node_table_size;

    // Zeroes everything up to the first block and writes the head again, which lets a test call
    // this once more to start afresh. The lists that the head holds in memory are not cleared
    // here.
    void SetUp() override
    {
        m_stream.seek(0);
        m_stream.write(std::string(first_block, '\0').data(), first_block);
        m_file.end = first_block;
        ASSERT_TRUE(head.write());
    }

    // Each block is {size, type}; they follow the head back to back. Free ones are listed.
    void lay_out(std::initializer_list<std::pair<uint32_t, uint16_t>> blocks)
    {
        // The zero fill clears whatever an earlier layout left in the same place, so the header
        // written after it is all that the block holds.
        for (const auto& [size, type] : blocks) {
            const uint64_t at = m_file.end;
            m_file.end += size;
            m_stream.seek(at);
            m_stream.write(std::string(size, '\0').data(), size);
            ASSERT_TRUE(nofs_block(&m_file, at, size, type).write());
            if (type == nofs_block::TYPE_FREE)
                head.add_entry(nofs_master_tablehead::free_list, at, false);
        }
    }

    // Size and type come from the stored header, so a test sees what the file says and not what it
    // asked for.
    nofs_block block_at(uint64_t offset)
    {
        uint32_t size = 0;
        uint16_t type = 0;
        EXPECT_TRUE(read_block_header(m_file, offset, size, type)) << offset;
        return { &m_file, offset, size, type };
    }

    // A block repeats its size in its last 4 bytes. The argument is the offset just past the
    // block: for one of 300 bytes at first_block, pass first_block + 300.
    uint32_t trailer_at(uint64_t offset)
    {
        uint32_t size = 0;
        m_stream.seek(offset - 4);
        m_stream.read(&size, 4);
        return size;
    }

    const std::vector<uint64_t>& free_list() { return head.index[nofs_master_tablehead::free_list]; }

    // The file points at the stream and the head at the file, so this order builds them before
    // their users and destroys them after.
    memstream m_stream { 4096 };
    block_file m_file { &m_stream, 16, 0 };
    nofs_master_tablehead head { &m_file, 16, node_table_size, nofs_block::TYPE_MASTER_TABLEHEAD };
};

TEST_F(BlockLayout, ReleaseBetweenTwoFreeBlocksLeavesOneFreeBlockListedOnce)
{
    // Releasing the middle block joins 100 + 100 + 100 bytes into one block at first_block. The
    // third block's offset must leave the free list, or its space would be listed twice.
    lay_out({ { 100, nofs_block::TYPE_FREE }, { 100, nofs_block::TYPE_FRAME }, { 100, nofs_block::TYPE_FREE } });
    const nofs_block freed = block_at(first_block + 100).release(head);
    EXPECT_EQ(freed.offset, first_block);
    EXPECT_EQ(freed.size, 300u);
    EXPECT_EQ(free_list(), std::vector<uint64_t> { first_block });
    const nofs_block merged = block_at(first_block);
    EXPECT_EQ(merged.size, 300u);
    EXPECT_EQ(merged.type, nofs_block::TYPE_FREE);
    EXPECT_EQ(trailer_at(first_block + 300), 300u);
    EXPECT_TRUE(head.dirty);
}

TEST_F(BlockLayout, ReleaseAfterTheMasterTableListsTheBlockByItself)
{
    // Neither neighbour is free, the head before it and a frame after it, so nothing is merged and
    // the size stays 100.
    lay_out({ { 100, nofs_block::TYPE_FRAME }, { 100, nofs_block::TYPE_FRAME } });
    const nofs_block freed = block_at(first_block).release(head);
    EXPECT_EQ(freed.offset, first_block);
    EXPECT_EQ(freed.size, 100u);
    EXPECT_EQ(free_list(), std::vector<uint64_t> { first_block });
}

TEST_F(BlockLayout, ReleasingTheLastBlockLeavesBytesPastTheEndAlone)
{
    lay_out({ { 100, nofs_block::TYPE_FRAME }, { 100, nofs_block::TYPE_FRAME }, { 100, nofs_block::TYPE_FREE } });
    // The old header past the end still reads as a free block of 100 bytes. Merging with it would
    // give a size of 200 and reach outside the file, so the end has to be checked before the next
    // header is believed.
    m_file.end -= 100; // the free block now lies past the end: stale bytes of a longer file
    head.take_free(first_block + 200);
    const nofs_block freed = block_at(first_block + 100).release(head);
    EXPECT_EQ(freed.size, 100u);
    EXPECT_EQ(trailer_at(first_block + 200), 100u);
}

TEST(BlockRelease, NeverMergesIntoABlockTooBigForItsSizeField)
{
    // Two neighbours whose sizes add up past 32 bits, in a sparse file of more than 4 GiB.
    testing::temp_folder folder;
    const std::string path = folder.file("huge.nofs");
    const uint32_t big = 0xFFFFFF00u;
    // Merged, the two would take 0xFFFFFF00 + 0x200 = 0x100000100 bytes, which a 32-bit size field
    // would keep as 0x100. They have to stay two free blocks, both listed.
    const uint64_t first = 16 + node_table_size;
    const uint64_t end = first + big + 0x200;
    // The temporary creates the file, since resize_file needs one that exists.
    std::ofstream { path };
    std::filesystem::resize_file(path, end);
    filestream stream(path, true);
    block_file file { &stream, 16, end };
    nofs_master_tablehead head(&file, 16, node_table_size, nofs_block::TYPE_MASTER_TABLEHEAD);
    ASSERT_TRUE(head.write());
    ASSERT_TRUE(nofs_block(&file, first, big, nofs_block::TYPE_FRAME).write());
    ASSERT_TRUE(nofs_block(&file, first + big, 0x200, nofs_block::TYPE_FREE).write());
    head.add_entry(nofs_master_tablehead::free_list, first + big, false);

    const nofs_block freed = nofs_block(&file, first, big, nofs_block::TYPE_FRAME).release(head);
    EXPECT_EQ(freed.size, big);
    EXPECT_EQ(head.index[nofs_master_tablehead::free_list], (std::vector<uint64_t> { first + big, first }));
    uint32_t size = 0;
    uint16_t type = 0;
    ASSERT_TRUE(read_block_header(file, first + big, size, type));
    EXPECT_EQ(size, 0x200u);
}

TEST_F(BlockLayout, ShrinkSplitsOffAListedFreeBlockOfAtLeastElevenBytes)
{
    lay_out({ { 100, nofs_block::TYPE_NAMED } });
    nofs_block block = block_at(first_block);
    // Both parts must be able to stand as blocks. 100 - 90 leaves a rest of 10 bytes, one too few,
    // while 9 is below the 10 bytes that a block's own header and trailer take. At 89 the rest is
    // 11 and the split goes through.
    EXPECT_TRUE(block.shrink(90, head).is_null()) << "would leave a 10-byte rest";
    EXPECT_TRUE(block.shrink(9, head).is_null());
    const nofs_block kept = block.shrink(89, head);
    EXPECT_EQ(kept.size, 89u);
    EXPECT_EQ(block_at(first_block + 89).size, 11u);
    EXPECT_EQ(free_list(), std::vector<uint64_t> { first_block + 89 });
}

TEST_F(BlockLayout, NodeTablesHoldAndReadBackEverySlot)
{
    lay_out({ { node_table_size, nofs_block::TYPE_FRAME_NODETABLE } });
    nofs_frame_nodetable frames(&m_file, first_block, node_table_size, nofs_block::TYPE_FRAME_NODETABLE);
    // Of 4096 bytes, 6 go to the header and 12 to the next pointer and the trailer. The other 4078
    // hold 509 offsets of 8 bytes, or 339 master slots of 12 bytes.
    EXPECT_EQ(frames.capacity(), 509u);
    // Counting from 1 keeps 0 out of the slots, since a zero offset ends a frame list.
    for (uint64_t i = 1; i <= 509; ++i)
        frames.slots.push_back(i * 1000);
    ASSERT_TRUE(frames.write());
    frames.slots.push_back(1);
    EXPECT_FALSE(frames.write()) << "more slots than the table holds";

    auto read = read_frame_nodetable(m_file, first_block);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->slots.size(), 509u);
    EXPECT_EQ(read->slots.back(), 509000u);
    EXPECT_EQ(read->next, 0u);

    EXPECT_EQ(head.capacity(), 339u);
    auto empty = nofs_read_block_at(m_file, 16);
    ASSERT_NE(empty, nullptr);
    // A cast to a reference throws if the block is of another kind, so the test fails here without
    // a separate check.
    auto& master = dynamic_cast<nofs_master_tablehead&>(*empty);
    EXPECT_EQ(master.slots.size(), 339u);
    EXPECT_EQ(master.entry_count(), 0u);
    EXPECT_EQ(master.next, 0u);
}

TEST_F(BlockLayout, AFrameBlockDecodesWithItsTablesFormat)
{
    const auto specs = testing::voice_format();
    std::string encoded;
    ASSERT_TRUE(encode_frame_bytes(specs, testing::voice_frame(3), encoded));
    // The frame need not fill its block: 5 spare bytes follow it, and the decoder has to stop at
    // the frame's own end.
    const auto size = static_cast<uint32_t>(encoded.size() + nofs_block::minsize + 5); // with slack
    lay_out({ { size, nofs_block::TYPE_FRAME } });
    m_stream.seek(first_block + 6);
    m_stream.write(encoded.data(), encoded.size());

    nofs_block block = block_at(first_block);
    auto decoded = decode_frame(block, specs);
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(decoded->approx_equal(testing::voice_frame(3), 0.02f));
    // Header and trailer come out of this size too, which leaves the body 10 bytes shorter than
    // the frame it should hold.
    block.size = static_cast<uint32_t>(encoded.size()); // the body now ends inside the frame
    EXPECT_EQ(decode_frame(block, specs), nullptr);
}

TEST_F(BlockLayout, DamagedBlocksReadAsNothing)
{
    // A named block holds the name length at 6, the name at 8 and then a 4-byte data length, here
    // at 9 because the name is one byte. Data of 90 bytes would need 13 + 90 + 4 = 107 bytes in a
    // block of 100.
    lay_out({ { 100, nofs_block::TYPE_NAMED }, { node_table_size, nofs_block::TYPE_MASTER_NODETABLE } });
    const uint64_t named = first_block;
    const uint64_t table = first_block + 100;
    auto put = [this](uint64_t at, auto value) {
        m_stream.seek(at);
        m_stream.write(&value, sizeof value);
    };
    struct Case {
        const char* name;
        std::function<void()> damage;
        uint64_t offset;
    } cases[] = {
        { "size below 10", [&] { put(named, uint32_t { 9 }); }, named },
        { "size past the end", [&] { put(named, uint32_t { 1u << 30 }); }, named },
        { "unknown type", [&] { put(named + 4, uint16_t { 3 }); }, named },
        { "empty name", [&] { put(named + 6, uint16_t { 0 }); }, named },
        { "name longer than its block", [&] { put(named + 6, uint16_t { 200 }); }, named },
        { "data longer than its block", [&] { put(named + 6, uint16_t { 1 }), put(named + 9, uint32_t { 90 }); }, named },
        { "master table pointing back to the head", [&] { put(16 + node_table_size - 12, uint64_t { 16 }); }, 16 },
        { "master node table pointing to itself",
            [&] { put(16 + node_table_size - 12, table), put(table + node_table_size - 12, table); }, 16 },
        { "master chain leading to another kind", [&] { put(16 + node_table_size - 12, named); }, 16 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Head and blocks are laid out anew for each case, so damage done by one does not reach
        // the next.
        SetUp();
        m_file.end = first_block;
        lay_out({ { 100, nofs_block::TYPE_NAMED }, { node_table_size, nofs_block::TYPE_MASTER_NODETABLE } });
        put(named + 6, uint16_t { 1 });
        put(named + 8, char { 'x' });
        put(named + 9, uint32_t { 4 });
        // The block must read well before it is damaged, or the null afterwards would prove
        // nothing about the damage.
        ASSERT_NE(nofs_read_block_at(m_file, c.offset), nullptr);
        c.damage();
        EXPECT_EQ(nofs_read_block_at(m_file, c.offset), nullptr);
    }
}

} // namespace
} // namespace nofs
