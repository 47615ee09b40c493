/*
 * Damages single fields in the bytes of a healthy container, opens the result and checks how far
 * the damage reaches. The healthy bytes are made once for the suite, along with the offsets of
 * entries and node tables, and a case changes its own copy. Damage to the header or the master
 * chain refuses the whole container, while damage to an entry, a frame table or a frame leaves the
 * others readable. Operations that would free space on the word of damaged data must refuse and
 * change nothing.
 */
#include "engine/container/block.h"
#include "engine/container/tests/container_fixtures.h"
#include "engine/container/tests/frame_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace nofs {
namespace {

using namespace nofs::testing;

// Entries "a" and "b" and a frame table "t" of 600 frames in two node tables.
class DamagedContainer : public ::testing::Test {
protected:
    // Offsets are collected from the open container, because taking its bytes closes it. The head
    // at header_size is left out of node_tables, so the first item there is the table with the
    // first 509 frames and the second holds the other 91.
    static void SetUpTestSuite()
    {
        auto c = new_container();
        ASSERT_TRUE(c->write_file("a", "alpha"));
        ASSERT_TRUE(c->create_frame_table("t", voice_format(), "text"));
        ASSERT_TRUE(c->append_frames("t", voice_frames(0, 600)));
        ASSERT_TRUE(c->write_file("b", "beta"));
        for (auto it = c->begin(); it != c->end() && it.valid(); ++it) {
            if (it.named() || it.frame_table())
                offsets[it.name()] = it.offset();
            else if (it.node_table() && it.offset() != container::header_size)
                node_tables.push_back(it.offset());
        }
        healthy = bytes_of(*c);
    }

    // Head slots start at 22, after the 16-byte file header and the 6-byte block header, and take
    // 12 bytes: a 4-byte hash, then an 8-byte offset. A zero offset marks an empty slot. The head
    // must have one, as the loop has no other end.
    static uint64_t empty_head_slot(const std::string& bytes)
    {
        uint64_t slot = 22;
        while (get<uint64_t>(bytes, slot + 4) != 0)
            slot += 12;
        return slot;
    }

    static inline std::string healthy;
    static inline std::map<std::string, uint64_t> offsets;
    static inline std::vector<uint64_t> node_tables;
};

// A refused container still answers calls: it gives a reason and lists nothing.
void expect_refused(container& c)
{
    EXPECT_FALSE(c.is_open());
    EXPECT_NE(c.open_error(), "");
    EXPECT_TRUE(c.list_files().empty());
}

// The chain is checked as a whole, so one bad link makes the count -1 and not the number of frames
// before the break. The entries are read after the refused removal to see that it did not harm
// them.
void expect_only_table_damaged(container& c)
{
    ASSERT_TRUE(c.is_open());
    EXPECT_EQ(c.frame_count("t"), -1);
    EXPECT_TRUE(c.read_frames("t", 0, -1).empty());
    EXPECT_FALSE(c.remove("t")) << "a damaged table is left as it is, not half freed";
    EXPECT_EQ(c.read_file("a"), "alpha");
    EXPECT_EQ(c.read_file("b"), "beta");
}

TEST_F(DamagedContainer, EveryDamageFailsCleanly)
{
    const uint64_t a = offsets["a"];
    const uint64_t t = offsets["t"];
    const uint64_t first_table = node_tables.at(0);
    const uint64_t first_frame = get<uint64_t>(healthy, first_table + 6);
    // The head's next pointer lies before its 4-byte trailer, at 4100. The master table ends at
    // 4112, so a file of 4111 bytes cuts off its last byte.
    const uint64_t head_next = 16 + 4096 - 12;
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        std::function<void(container&)> check;
    } cases[] = {
        { "truncated to nothing", [](std::string& b) { b.clear(); }, expect_refused },
        { "truncated inside the header", [](std::string& b) { b.resize(10); }, expect_refused },
        { "truncated inside the master table", [](std::string& b) { b.resize(4111); }, expect_refused },
        { "truncated by half", [](std::string& b) { b.resize(b.size() / 2); }, expect_refused },
        { "truncated by one byte", [](std::string& b) { b.pop_back(); }, expect_refused },
        { "recorded size below one block", [](std::string& b) { put(b, 8, uint64_t { 20 }); }, expect_refused },
        { "master table size below 10", [](std::string& b) { put(b, 16, uint32_t { 9 }); }, expect_refused },
        { "master table of unknown type", [](std::string& b) { put(b, 20, uint16_t { 3 }); }, expect_refused },
        { "master chain pointing to the head", [=](std::string& b) { put(b, head_next, uint64_t { 16 }); }, expect_refused },
        { "master chain pointing past the end", [=](std::string& b) { put(b, head_next, uint64_t { 1 } << 40); }, expect_refused },
        { "entry size below 10", [=](std::string& b) { put(b, a, uint32_t { 9 }); },
            [](container& c) {
                // The entry cannot be found any more, but its neighbour can, as lookups go by
                // offsets in the master table and not by walking from block to block.
                EXPECT_FALSE(c.exists("a"));
                EXPECT_EQ(c.read_file("a"), "");
                EXPECT_EQ(c.read_file("b"), "beta");
            } },
        { "entry of unknown type", [=](std::string& b) { put(b, a + 4, uint16_t { 77 }); },
            [](container& c) {
                EXPECT_EQ(c.read_file("a"), "");
                EXPECT_FALSE(c.remove("a"));
                EXPECT_EQ(c.frame_count("t"), 600);
            } },
        { "frame chain pointing to itself", [=](std::string& b) { put(b, first_table + 4096 - 12, first_table); },
            expect_only_table_damaged },
        { "frame chain pointing past the end", [=](std::string& b) { put(b, first_table + 4096 - 12, uint64_t { 1 } << 63); },
            expect_only_table_damaged },
        { "table head data longer than its block", [=](std::string& b) { put(b, t + 9, uint32_t { 1 } << 20); },
            expect_only_table_damaged },
        { "format the writer would store differently", [=](std::string& b) { b[t + 34] |= 0x02; },
            [](container& c) {
                // The end offset shows whether frames were written: the refusal has to come before
                // the first of them, or they would stay in the file with no table naming them.
                const uint64_t end = c.end().offset();
                EXPECT_FALSE(c.append_frames("t", voice_frames(0, 2)));
                EXPECT_EQ(c.end().offset(), end) << "no frame written before refusing";
                EXPECT_EQ(c.frame_count("t"), 600);
            } },
        { "frame slot naming an entry", [=](std::string& b) { put(b, first_table + 6 + 8, a); },
            [](container& c) {
                // The second slot, frame 1, now leads to a named block. A range that includes it
                // gives nothing at all, while frames 2 and 3 still read. Removal must refuse, or
                // it would free the entry "a".
                EXPECT_TRUE(c.read_frames("t", 0, -1).empty());
                EXPECT_EQ(c.read_frames("t", 2, 4).size(), 2u);
                EXPECT_FALSE(c.remove("t"));
                EXPECT_EQ(c.read_file("a"), "alpha");
            } },
        { "frame listed twice", [=](std::string& b) { put(b, first_table + 6 + 8, first_frame); },
            [](container& c) {
                // The count goes by filled slots and does not notice the repeat, so removal has to
                // look for it.
                EXPECT_FALSE(c.remove("t")) << "freeing a frame twice would hand out its space twice";
                EXPECT_EQ(c.frame_count("t"), 600);
            } },
        { "frame with a bit width above 16", [=](std::string& b) { b[first_frame + 10] = '\xFF'; },
            [](container& c) {
                // Only frame 0 is damaged, so ranges that start after it are unaffected.
                EXPECT_TRUE(c.read_frames("t", 0, 2).empty());
                EXPECT_EQ(c.read_frames("t", 1, 3).size(), 2u);
            } },
        { "free slot on a live entry", [=](std::string& b) { put(b, empty_head_slot(b) + 4, a); },
            [](container& c) {
                // An offset without a hash reads as free space. Before a listed block is reused
                // its own type has to be checked, or one of these writes could land on "a".
                for (int i = 0; i < 5; ++i)
                    ASSERT_TRUE(c.write_file("new" + std::to_string(i), "x"));
                EXPECT_EQ(c.read_file("a"), "alpha");
                EXPECT_EQ(c.read_file("new4"), "x");
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = healthy;
        c.damage(bytes);
        auto opened = open_bytes(bytes);
        c.check(*opened);
    }
}

TEST_F(DamagedContainer, AFrameListEndsAtItsFirstEmptySlot)
{
    std::string bytes = healthy;
    // Slot 100 is the 101st, so 100 frames come before the gap. The 408 filled slots after it and
    // the 91 in the next table no longer count.
    put(bytes, node_tables.at(0) + 6 + 8 * 100, uint64_t { 0 });
    auto c = open_bytes(bytes);
    EXPECT_EQ(c->frame_count("t"), 100) << "the second table's frames are not read";
}

} // namespace
} // namespace nofs
