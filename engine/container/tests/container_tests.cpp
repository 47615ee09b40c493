/*
 * Tests the container as its callers use it: entries are written, listed, overwritten and removed,
 * then checked again after the bytes are reopened. Changes to the master table are kept in memory
 * until a flush or a close writes them, so reopening also tests that step. Streams that fail on
 * demand show that errors reach the caller and that old content outlives a failed write. The last
 * tests read entries into a reused buffer and walk the blocks in both directions.
 */
#include "engine/container/block.h"
#include "engine/container/filestream.h"
#include "engine/container/name_hash.h"
#include "engine/container/tests/container_fixtures.h"
#include "engine/container/tests/failing_stream.h"
#include "engine/container/tests/frame_fixtures.h"
#include "engine/container/tests/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace nofs {
namespace {

using namespace nofs::testing;
using names = std::vector<std::string>;

TEST(Container, WritableOpenOfAMissingFileMakesAnEmptyContainer)
{
    temp_folder folder;
    const std::string path = folder.file("voice.nofs");
    {
        // The scope closes the container, and its file, before the size is read.
        container created(std::make_unique<filestream>(path, true), true);
        ASSERT_TRUE(created.is_open()) << created.open_error();
        EXPECT_EQ(created.list_files(), names {});
    }
    // An empty container is a 16-byte header and one master table of 4096 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 4112u);
    container reread(std::make_unique<filestream>(path, false), false);
    EXPECT_TRUE(reread.is_open());
}

TEST(Container, EntriesAreListedInFileOrderAndSurviveReopening)
{
    auto c = new_container();
    EXPECT_TRUE(c->write_file("b", "bee"));
    EXPECT_TRUE(c->write_file("a", std::string(5000, 'A')));
    EXPECT_TRUE(c->write_file("c", ""));
    // The order is that of the blocks in the file, here the order of writing, and not that of the
    // names.
    EXPECT_EQ(c->list_files(), (names { "b", "a", "c" }));
    EXPECT_TRUE(c->exists("c"));
    EXPECT_FALSE(c->exists("d"));

    auto reopened = open_bytes(bytes_of(*c));
    ASSERT_TRUE(reopened->is_open());
    EXPECT_EQ(reopened->list_files(), (names { "b", "a", "c" }));
    EXPECT_EQ(reopened->read_file("b"), "bee");
    EXPECT_EQ(reopened->read_file("a"), std::string(5000, 'A'));
    // An empty entry and a missing one read alike; exists() tells them apart.
    EXPECT_EQ(reopened->read_file("c"), "");
    EXPECT_EQ(reopened->read_file("d"), "");
}

TEST(Container, RewritingAnEntryKeepsOneEntryWithTheNewContent)
{
    auto c = new_container();
    // The content grows and then shrinks, and after either step the name must lead to the newest
    // content and be listed once.
    ASSERT_TRUE(c->write_file("voice", "first"));
    ASSERT_TRUE(c->write_file("voice", "second, longer"));
    ASSERT_TRUE(c->write_file("voice", "third"));
    EXPECT_EQ(c->list_files(), names { "voice" });
    EXPECT_EQ(c->read_file("voice"), "third");
    auto reopened = open_bytes(bytes_of(*c));
    EXPECT_EQ(reopened->list_files(), names { "voice" });
    EXPECT_EQ(reopened->read_file("voice"), "third");
}

TEST(Container, RefusesNamesThatCannotBeStored)
{
    auto c = new_container();
    EXPECT_FALSE(c->write_file("", "x"));
    // The name length is stored in 16 bits, so 65535 bytes are the most a name can have.
    EXPECT_FALSE(c->write_file(std::string(65536, 'n'), "x"));
    EXPECT_TRUE(c->write_file(std::string(65535, 'n'), "x"));
    EXPECT_EQ(c->list_files().size(), 1u);
}

TEST(Container, EntriesTooBigForABlockAreRefusedNotWrapped)
{
    // A named block needs 16 bytes besides name and data: 16 + 1 + 10 = 27. The largest size that
    // fits is 0xFFFFFFFF, and one byte more gives 0, which stands for "cannot be stored". Without
    // that check, 4 GiB of data would wrap to a size of 17.
    EXPECT_EQ(named_block_size(1, 10), 27u);
    EXPECT_EQ(named_block_size(1, 0xFFFFFFFFull - 17), 0xFFFFFFFFu);
    EXPECT_EQ(named_block_size(1, 0xFFFFFFFFull - 16), 0u);
    EXPECT_EQ(named_block_size(1, 1ull << 32), 0u) << "4 GiB of content would wrap to a small block";
    EXPECT_EQ(named_block_size(65535, 0xFFFFFFFFull), 0u);
}

TEST(Container, RemovedEntriesBecomeFreeSlotsOfTheMasterTable)
{
    auto c = new_container();
    ASSERT_TRUE(c->write_file("keep", "k"));
    // The removed entry lies between two that stay, so its block has no free neighbour to merge
    // with.
    ASSERT_TRUE(c->write_file("drop", "d"));
    ASSERT_TRUE(c->write_file("tail", "t"));
    EXPECT_TRUE(c->remove("drop"));
    EXPECT_FALSE(c->remove("drop"));
    ASSERT_TRUE(c->flush());
    const std::string bytes = bytes_of(*c);

    int free_slots = 0;
    // The walk stops before the next pointer, 12 bytes from the table's end. A slot with an offset
    // but no hash names a free block; one with neither is empty.
    for (uint64_t slot = 22; slot + 12 <= 16 + 4096 - 12; slot += 12)
        free_slots += get<uint32_t>(bytes, slot) == 0 && get<uint64_t>(bytes, slot + 4) != 0;
    EXPECT_EQ(free_slots, 1);
    auto reopened = open_bytes(bytes);
    EXPECT_EQ(reopened->list_files(), (names { "keep", "tail" }));
    EXPECT_TRUE(reopened->write_file("drop", "d")) << "fits the freed block again";
    // The name is back between the other two, which shows that the new block took the freed space
    // and was not added at the end.
    EXPECT_EQ(reopened->list_files(), (names { "keep", "drop", "tail" }));
}

TEST(Container, AFullMasterTableGrowsAChainedTable)
{
    auto c = new_container();
    // The head has 339 slots, so this fills it to the last one without needing a second table.
    for (int i = 0; i < 339; ++i)
        ASSERT_TRUE(c->write_file("entry" + std::to_string(i), "x"));
    ASSERT_TRUE(c->flush());
    std::string bytes = bytes_of(*c);
    EXPECT_EQ(get<uint64_t>(bytes, 16 + 4096 - 12), 0u) << "339 entries fill the head exactly";

    c = open_bytes(bytes);
    // The 340th entry finds no slot. A new master node table has to be added, and the head must
    // point to it, or the entry would be lost on reopening.
    ASSERT_TRUE(c->write_file("one more", "y"));
    ASSERT_TRUE(c->flush());
    bytes = bytes_of(*c);
    const uint64_t next = get<uint64_t>(bytes, 16 + 4096 - 12);
    ASSERT_NE(next, 0u);
    EXPECT_EQ(get<uint16_t>(bytes, next + 4), nofs_block::TYPE_MASTER_NODETABLE);

    c = open_bytes(bytes);
    EXPECT_EQ(c->list_files().size(), 340u);
    EXPECT_EQ(c->read_file("one more"), "y");
    EXPECT_EQ(c->read_file("entry0"), "x");
}

TEST(Container, AcceptsVersionsOneToNineteenAndRewritesHeaderOnFlush)
{
    // All cases start from the same empty container, so they differ in the version alone.
    std::string empty = bytes_of(*new_container());
    for (uint32_t version : { 0u, 1u, 5u, 19u, 20u }) {
        SCOPED_TRACE(version);
        std::string bytes = empty;
        put(bytes, 0, uint32_t { 0x1234 }); // the magic is not what a read-only open looks at
        put(bytes, 4, version);
        auto c = open_bytes(bytes);
        const bool supported = version >= 1 && version <= 19;
        EXPECT_EQ(c->is_open(), supported);
        if (!supported) {
            // A container that did not open answers each call with that call's own failure value
            // and does not touch the stream's content.
            EXPECT_NE(c->open_error(), "");
            EXPECT_FALSE(c->exists("a"));
            EXPECT_EQ(c->read_file("a"), "");
            EXPECT_EQ(c->frame_count("a"), -1);
            EXPECT_TRUE(c->read_frames("a", 0, -1).empty());
            EXPECT_FALSE(c->read_frame_format("a", nullptr, nullptr, nullptr));
            EXPECT_FALSE(c->write_file("a", "x"));
            EXPECT_FALSE(c->remove("a"));
            EXPECT_FALSE(c->flush());
            continue;
        }
        // Nothing was changed, yet a flush writes the header: an accepted version 1 or 19 comes
        // out as 10, with the proper magic.
        ASSERT_TRUE(c->flush());
        const std::string flushed = bytes_of(*c);
        EXPECT_EQ(get<uint32_t>(flushed, 0), 0xF580u);
        EXPECT_EQ(get<uint32_t>(flushed, 4), 10u);
    }
}

TEST(Container, ClosingWritesTheMasterTableOnlyAfterChanges)
{
    auto c = new_container();
    ASSERT_TRUE(c->write_file("entry", "data"));
    const std::string written = bytes_of(*c);
    EXPECT_EQ(open_bytes(written)->read_file("entry"), "data") << "no flush, yet the close wrote the table";

    auto stream = std::make_unique<failing_stream>(written);
    // The container takes ownership of the stream, so this pointer may be used only while the
    // container still holds it.
    auto* watched = stream.get();
    {
        container reader(std::move(stream), false);
        EXPECT_EQ(reader.read_file("entry"), "data");
        // From here a single write would fail, so a successful close means that none was tried.
        watched->fail_writes_after(0);
        EXPECT_TRUE(reader.close()) << "nothing to write after reads only";
    }
}

TEST(Container, CloseAndFlushReportAFailedFinalWrite)
{
    struct Case {
        const char* name;
        bool writes_fail;
    } cases[] = { { "writes fail", true }, { "the flush fails", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = std::make_unique<failing_stream>();
        auto* failing = stream.get();
        container changed(std::move(stream), true);
        ASSERT_TRUE(changed.write_file("entry", "data"));
        // Either the write of the master table fails or the writes pass and the final flush does
        // not. Both have to be reported, because the data may not have reached storage.
        if (c.writes_fail)
            failing->fail_writes_after(0);
        else
            failing->fail_flush();
        EXPECT_FALSE(changed.flush());
        EXPECT_FALSE(changed.close());
        // A failed close still closes, so the caller cannot try again on the same container.
        EXPECT_FALSE(changed.is_open());
    }
}

TEST(Container, AFailedOverwriteKeepsTheOldEntry)
{
    auto stream = std::make_unique<failing_stream>();
    auto* failing = stream.get();
    container c(std::move(stream), true);
    ASSERT_TRUE(c.write_file("voice", "old content"));
    // The rewrite breaks off partway. The old block must not be released or overwritten before the
    // new one is complete, or neither content could be read.
    failing->fail_writes_after(20);
    EXPECT_FALSE(c.write_file("voice", std::string(100, 'n')));
    EXPECT_EQ(c.read_file("voice"), "old content");
    failing->heal();
    // The failed attempt must not leave the container unusable: once the stream works again, the
    // same call succeeds.
    EXPECT_TRUE(c.write_file("voice", "new content"));
    EXPECT_EQ(c.read_file("voice"), "new content");
}

TEST(Container, WritableOpenFormatsOnlyAnEmptyFile)
{
    temp_folder folder;
    const std::string path = folder.file("not-a-container.wav");
    const std::string precious = "RIFF....WAVEfmt precious bytes that are not a container";
    std::ofstream(path, std::ios::binary) << precious;
    {
        // Asking for a new container must not wipe a file that already holds something else.
        container refused(std::make_unique<filestream>(path, true), true);
        EXPECT_FALSE(refused.is_open());
        EXPECT_EQ(refused.open_error(), "The file is not a container.");
        EXPECT_FALSE(refused.write_file("x", "y"));
    }
    // The file is read again after the refused container is gone, so a write during its
    // destruction would show too.
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), precious);

    // One byte, equal to the first stored byte of the magic 0xF580, is too short to be a container
    // but not empty either. Formatting is for a stream with no bytes at all.
    auto short_file = open_bytes("\x80", true);
    EXPECT_FALSE(short_file->is_open()) << "a damaged magic is no reason to format";
    EXPECT_TRUE(open_bytes("", true)->is_open());
}

// One buffer serves a run of reads: it grows for a bigger entry and keeps its size for smaller
// ones; what is not plain data, or cannot be read whole, gives -1.
TEST(Container, EntriesReadIntoAKeptBuffer)
{
    temp_folder folder;
    const std::string path = folder.file("voice.nofs");
    const std::string big(70000, 'B');
    {
        container written(std::make_unique<filestream>(path, true), true);
        ASSERT_TRUE(written.write_file("bee", "bee"));
        ASSERT_TRUE(written.write_file("big", big));
        ASSERT_TRUE(written.write_file("empty", ""));
        ASSERT_TRUE(written.create_frame_table("table", voice_format(), "text"));
    }
    container c(std::make_unique<filestream>(path, false), false);
    ASSERT_TRUE(c.is_open());
    byte_buffer buffer;
    const auto text = [&](int64_t size) { return std::string(reinterpret_cast<const char*>(buffer.data.get()), size); };
    // The biggest entry comes first, so the buffer grows to 70000 bytes once; the 3 bytes read
    // next leave that capacity as it is. The result is the entry's size, and bytes past it may be
    // left from an earlier read.
    ASSERT_EQ(c.read_file_into("big", buffer), 70000);
    EXPECT_EQ(text(70000), big);
    ASSERT_EQ(c.read_file_into("bee", buffer), 3);
    EXPECT_EQ(text(3), "bee");
    EXPECT_EQ(buffer.capacity, 70000u);
    // 0 is an empty entry and -1 a failure, so the two must not be treated alike.
    EXPECT_EQ(c.read_file_into("empty", buffer), 0);
    EXPECT_EQ(c.read_file_into("missing", buffer), -1);
    EXPECT_EQ(c.read_file_into("table", buffer), -1);
    // A frame table is refused above as not plain data, while read_file gives its text.
    EXPECT_EQ(c.read_file("table"), "text");

    // Cut short by another program after the container opened.
    std::filesystem::resize_file(path, 4200);
    // The block of "bee" takes 16 + 3 + 3 = 22 bytes from 4112, so "big" starts at 4134. A file of
    // 4200 bytes keeps the start of that block but not its data, and a part of an entry must not
    // pass for the whole.
    EXPECT_EQ(c.read_file_into("big", buffer), -1);
}

TEST(Container, BlockIteratorWalksEveryBlockInFileOrder)
{
    auto c = new_container();
    ASSERT_TRUE(c->write_file("first", "1"));
    ASSERT_TRUE(c->write_file("second", "2"));
    ASSERT_TRUE(c->remove("first"));
    std::vector<std::string> seen;
    // Node tables are tested for first, and a name is asked for only where the block has one. The
    // removed entry is still visited, as a free block, since the walk goes by blocks and not by
    // the master table.
    for (auto it = c->begin(); it != c->end() && it.valid(); ++it)
        seen.push_back(it.node_table() ? "table" : it.named() ? it.name() : it.used() ? "other" : "free");
    EXPECT_EQ(seen, (names { "table", "free", "second" }));
    // end() stands just past the last block, so one step back lands on that block.
    auto last = c->end();
    --last;
    EXPECT_EQ(last.name(), "second");
}

} // namespace
} // namespace nofs
