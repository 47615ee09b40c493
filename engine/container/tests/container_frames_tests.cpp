/*
 * Follows frame tables through the container's interface: creating one, appending frames, reading
 * ranges, reopening, removing, and reading from several threads. A table is a named head with a
 * format and a text, followed by a chain of node tables that list 509 frame offsets apiece, so
 * many tests use 600 frames to reach a second node table. Reopening goes through bytes_of, which
 * closes the container; whatever is needed from the open one has to be fetched before that. A
 * refused call must leave no frame or table behind.
 */
#include "engine/container/filestream.h"
#include "engine/container/tests/container_fixtures.h"
#include "engine/container/tests/frame_fixtures.h"
#include "engine/container/tests/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace nofs {
namespace {

using namespace nofs::testing;

// The master table head is a node table as well and always sits at header_size, so that offset is
// skipped. The offsets come in file order.
std::vector<uint64_t> frame_node_tables(container& c)
{
    std::vector<uint64_t> tables;
    for (auto it = c.begin(); it != c.end() && it.valid(); ++it)
        if (it.node_table() && it.offset() != container::header_size)
            tables.push_back(it.offset());
    return tables;
}

// Frame i of the list is compared with the made frame first + i, which shows a shifted range as
// well as damaged values. An empty list passes, so the number of frames has to be checked apart
// from this.
void expect_voice_frames(const std::vector<frame>& frames, int first)
{
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_TRUE(frames[i].approx_equal(voice_frame(first + static_cast<int>(i)), 0.02f)) << "frame " << first + i;
}

TEST(FrameTable, FramesRoundTripThroughTwoNodeTables)
{
    auto c = new_container();
    ASSERT_TRUE(c->create_frame_table("envelopes", voice_format(), "sample rate 44100"));
    EXPECT_EQ(c->frame_count("envelopes"), 0);
    // Appending no frames succeeds and changes nothing.
    EXPECT_TRUE(c->append_frames("envelopes", {}));
    ASSERT_TRUE(c->append_frames("envelopes", voice_frames(0, 250)));
    // The second batch starts in a partly filled node table: 259 of its frames fill the first up
    // to 509, and the other 91 go to a new one.
    ASSERT_TRUE(c->append_frames("envelopes", voice_frames(250, 350)));
    EXPECT_EQ(c->frame_count("envelopes"), 600);
    EXPECT_EQ(frame_node_tables(*c).size(), 2u) << "509 frames in the first, 91 in the second";
    // A frame table also reads as an entry, whose content is its text.
    EXPECT_EQ(c->read_file("envelopes"), "sample rate 44100");

    auto reopened = open_bytes(bytes_of(*c));
    frame_specs format;
    int count = 0;
    std::string text;
    ASSERT_TRUE(reopened->read_frame_format("envelopes", &format, &count, &text));
    EXPECT_EQ(count, 600);
    EXPECT_EQ(text, "sample rate 44100");
    EXPECT_EQ(format.fields.size(), 4u);
    EXPECT_EQ(format.fields[1].fixed_count, 60u);
    expect_voice_frames(reopened->read_frames("envelopes", 0, -1), 0);
}

TEST(FrameTable, NodeTablesHoldFiveHundredAndNineFramesEach)
{
    auto c = new_container();
    ASSERT_TRUE(c->create_frame_table("t", voice_format(), ""));
    ASSERT_TRUE(c->append_frames("t", voice_frames(0, 600)));
    // Table offsets are taken before bytes_of closes the container; they hold for the bytes too,
    // as both count from the start of the file.
    const auto tables = frame_node_tables(*c);
    const std::string bytes = bytes_of(*c);
    std::vector<int> listed;
    for (const uint64_t table : tables) {
        EXPECT_EQ(get<uint32_t>(bytes, table), 4096u);
        int count = 0;
        // Slots of 8 bytes follow the 6-byte block header, and one that is not zero names a frame.
        for (uint64_t slot = 0; slot < 509; ++slot)
            count += get<uint64_t>(bytes, table + 6 + 8 * slot) != 0;
        listed.push_back(count);
    }
    EXPECT_EQ(listed, (std::vector<int>{ 509, 91 }));
}

TEST(FrameTable, FramesLargerThanTheFirstReadComeWhole)
{
    // 300 raw floats: every frame is over 1200 bytes, more than a run's first read of one frame.
    frame_specs raw;
    raw.fields.emplace_back(frame_specs::TYPE_FLOAT | frame_specs::FLAG_FIXED | frame_specs::FLAG_REQUIRED, 0, 300);
    std::vector<frame> frames;
    for (int index = 0; index < 4; ++index) {
        frame f(1);
        auto values = std::make_unique<frame::float_field>();
        values->init(300);
        // Values differ between frames, 0 to 299 in the first and 1000 to 1299 in the second, so
        // bytes taken from a neighbouring frame would show. Raw floats must come back exactly,
        // hence the tolerance of 0 below.
        for (int i = 0; i < 300; ++i)
            values->values[i] = static_cast<float>(index * 1000 + i);
        f.fields[0] = std::move(values);
        frames.push_back(std::move(f));
    }
    auto c = new_container();
    ASSERT_TRUE(c->create_frame_table("t", raw, ""));
    ASSERT_TRUE(c->append_frames("t", frames));
    c = open_bytes(bytes_of(*c));
    struct Case {
        int first, last;
    } cases[] = { { 0, -1 }, { 2, 3 }, { 3, 4 }, { 1, 3 } };
    for (const auto& r : cases) {
        SCOPED_TRACE(std::to_string(r.first) + ".." + std::to_string(r.last));
        const auto read = c->read_frames("t", r.first, r.last);
        // A last of -1 means up to the end, here 4; otherwise last is not included, so 2..3 is one
        // frame.
        ASSERT_EQ(read.size(), static_cast<size_t>((r.last < 0 ? 4 : r.last) - r.first));
        for (size_t i = 0; i < read.size(); ++i)
            EXPECT_TRUE(read[i].approx_equal(frames[static_cast<size_t>(r.first) + i], 0.0f)) << i;
    }
}

TEST(FrameTable, ReadsRangesAndNothingOutsideThem)
{
    auto c = new_container();
    ASSERT_TRUE(c->create_frame_table("t", voice_format(), ""));
    ASSERT_TRUE(c->append_frames("t", voice_frames(0, 600)));
    struct Case {
        int first, last;
        size_t count;
    } cases[] = {
        { 0, -1, 600 }, { 0, 1000, 600 }, { 505, 515, 10 }, { 599, 600, 1 },
        { 600, -1, 0 }, { 10, 5, 0 }, { 10, 10, 0 }, { -1, 5, 0 },
    };
    for (const auto& r : cases) {
        SCOPED_TRACE(std::to_string(r.first) + ".." + std::to_string(r.last));
        const auto frames = c->read_frames("t", r.first, r.last);
        EXPECT_EQ(frames.size(), r.count);
        expect_voice_frames(frames, r.first);
    }
    EXPECT_TRUE(c->read_frames("absent", 0, -1).empty());
    // A plain entry is no frame table: its count is -1, which tells it from an empty table with 0.
    ASSERT_TRUE(c->write_file("plain", "x"));
    EXPECT_EQ(c->frame_count("plain"), -1);
    EXPECT_FALSE(c->read_frame_format("plain", nullptr, nullptr, nullptr));
    EXPECT_FALSE(c->append_frames("plain", voice_frames(0, 1)));
}

TEST(FrameTable, AppendingAfterReopeningExtendsTheChain)
{
    auto c = new_container();
    ASSERT_TRUE(c->create_frame_table("t", voice_format(), ""));
    ASSERT_TRUE(c->append_frames("t", voice_frames(0, 500)));
    c = open_bytes(bytes_of(*c));
    // After 500 frames the reopened table has 9 slots left, so 21 of the 30 new frames need a
    // second one. Reading from 495 passes both the place where the append began and the step to
    // the new table.
    ASSERT_TRUE(c->append_frames("t", voice_frames(500, 30)));
    c = open_bytes(bytes_of(*c));
    EXPECT_EQ(c->frame_count("t"), 530);
    EXPECT_EQ(frame_node_tables(*c).size(), 2u);
    expect_voice_frames(c->read_frames("t", 495, -1), 495);
}

TEST(FrameTable, RemovingATableFreesEveryFrameAndNodeTable)
{
    auto c = new_container();
    ASSERT_TRUE(c->create_frame_table("t", voice_format(), "text"));
    ASSERT_TRUE(c->append_frames("t", voice_frames(0, 600)));
    ASSERT_TRUE(c->remove("t"));
    EXPECT_EQ(c->frame_count("t"), -1);
    int used = 0;
    // Blocks that were freed may still be in the file, so used ones are counted and not all of
    // them.
    for (auto it = c->begin(); it != c->end() && it.valid(); ++it)
        used += it.used();
    EXPECT_EQ(used, 1) << "only the master table is left";

    ASSERT_TRUE(c->create_frame_table("t", voice_format(), "again"));
    ASSERT_TRUE(c->append_frames("t", voice_frames(0, 10)));
    // Writing an entry under a table's name replaces the table, so the name then stands for one
    // thing only.
    ASSERT_TRUE(c->write_file("t", "now an entry"));
    EXPECT_EQ(c->read_file("t"), "now an entry");
    EXPECT_EQ(c->frame_count("t"), -1);
}

TEST(FrameTable, RefusesFormatsAndFramesThatCannotBeStored)
{
    auto c = new_container();
    frame_specs unstorable;
    // The field says that it carries a value, but none is given.
    unstorable.fields.emplace_back(frame_specs::TYPE_ISCALAR | frame_specs::FLAG_VALUE, 0);
    EXPECT_FALSE(c->create_frame_table("t", unstorable, "")) << "a stored value is missing";
    EXPECT_FALSE(c->exists("t"));

    ASSERT_TRUE(c->create_frame_table("t", voice_format(), ""));
    ASSERT_TRUE(c->append_frames("t", voice_frames(0, 3)));
    auto frames = voice_frames(3, 3);
    // The last of three frames is the bad one, so two good ones come before it. The append must
    // take all or none: the count stays at 3, and the blocks in use show that no frame was left
    // without a table.
    frames[2].fields[0].reset(); // a required field
    EXPECT_FALSE(c->append_frames("t", frames));
    EXPECT_EQ(c->frame_count("t"), 3);
    int used = 0;
    for (auto it = c->begin(); it != c->end() && it.valid(); ++it)
        used += it.used();
    EXPECT_EQ(used, 1 + 1 + 1 + 3) << "master table, head, one node table, three frames: nothing left unlisted";
}

// Frames are read at their positions without the container's lock, beside readers that use the
// stream's own position; on disk right after the frames were written, none of them flushed.
TEST(FrameTable, ReadersMayRunOnSeveralThreadsAtOnce)
{
    temp_folder folder;
    for (const bool on_disk : {false, true}) {
        SCOPED_TRACE(on_disk ? "on disk" : "in memory");
        auto c = on_disk ? std::make_unique<container>(std::make_unique<filestream>(folder.file("c.nofs"), true), true)
                         : new_container();
        ASSERT_TRUE(c->is_open());
        ASSERT_TRUE(c->write_file("config", "rate=44100"));
        ASSERT_TRUE(c->create_frame_table("t", voice_format(), ""));
        ASSERT_TRUE(c->append_frames("t", voice_frames(0, 600)));
        // The threads only count mismatches, and the test checks the sum once they are joined.
        std::atomic<int> wrong { 0 };
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t)
            readers.emplace_back([&, t] {
                for (int i = 0; i < 25; ++i) {
                    // The remainder is at most 559, so the range ends at 599 or before and always
                    // has 40 frames. The factors give the threads different places to start.
                    const int first = (t * 97 + i * 31) % 560;
                    const auto frames = c->read_frames("t", first, first + 40);
                    // The size is tested first, so front() and back() are not reached for an empty
                    // result.
                    wrong += frames.size() != 40 || !frames.front().approx_equal(voice_frame(first), 0.02f)
                        || !frames.back().approx_equal(voice_frame(first + 39), 0.02f);
                    wrong += c->read_file("config") != "rate=44100";
                    wrong += c->frame_count("t") != 600 || !c->exists("t");
                }
            });
        // All threads must end before the container they read from is destroyed at the end of the
        // round.
        for (auto& reader : readers)
            reader.join();
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
} // namespace nofs
