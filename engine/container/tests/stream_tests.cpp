/*
 * Pins down the behaviour that memstream and filestream share, and where they differ. Memory
 * streams grow in whole chunks and accept seeks up to their capacity, while the file tests seek
 * past the end and then read nothing. Short reads are reported through the returned count.
 * Positioned reads are run against both kinds through the stream base, to show that they leave the
 * stream's own position alone.
 */
#include "engine/container/filestream.h"
#include "engine/container/memstream.h"
#include "engine/container/tests/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace nofs {
namespace {

TEST(MemStream, GrowsByWholeChunksAndReadsOnlyUpToItsLength)
{
    memstream s(4);
    const char ten[] = "0123456789";
    EXPECT_EQ(s.write(ten, 10), 10u);
    // Ten bytes in chunks of 4 need three chunks, hence 12.
    EXPECT_EQ(s.capacity(), 12u);
    EXPECT_EQ(s.length(), 10u);
    // Seeking is bounded by the capacity of 12, not by the length of 10.
    EXPECT_TRUE(s.seek(12));
    EXPECT_FALSE(s.seek(13));

    char buffer[4] = {};
    ASSERT_TRUE(s.seek(8));
    // Two bytes lie between position 8 and the length 10, so the read is cut short and does not
    // return the chunk's unused tail.
    EXPECT_EQ(s.read(buffer, 4), 2u);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(s.read(buffer, 4), 0u) << "a read at the length";
    ASSERT_TRUE(s.seek(0));
    EXPECT_EQ(s.read(buffer, 0), 0u);
}

TEST(MemStream, WriteFillingAChunkExactlyMovesToTheNextOneOnlyWhenWritten)
{
    memstream s(4);
    const char eight[8] = {};
    EXPECT_EQ(s.write(eight, 8), 8u);
    EXPECT_EQ(s.tell(), 8u);
    // The position now equals the capacity, at the end of the last chunk. No third chunk may exist
    // until another byte arrives.
    EXPECT_EQ(s.capacity(), 8u);
    EXPECT_EQ(s.write("x", 1), 1u);
    EXPECT_EQ(s.capacity(), 12u);
}

TEST(MemStream, SeekingPastTheLengthLeavesZerosBehindTheNextWrite)
{
    memstream s(4);
    s.write("ab", 2);
    ASSERT_TRUE(s.seek(4));
    // The capacity is still 4, so 9 is refused, and the position must stay at 4 for the next write
    // to land there.
    EXPECT_FALSE(s.seek(9));
    s.write("cdefgh", 6);
    // The length 10 is given explicitly because the expected text contains zero bytes, at which a
    // plain literal would be cut.
    EXPECT_EQ(stream_to_string(s), std::string("ab\0\0cdefgh", 10));
}

TEST(MemStream, DataConstructorWithChunkSizeZeroHoldsOneChunkOfTheData)
{
    memstream s("hello", 5, 0);
    EXPECT_EQ(s.capacity(), 5u);
    EXPECT_EQ(s.length(), 5u);
    EXPECT_EQ(s.tell(), 0u);
    EXPECT_EQ(stream_to_string(s), "hello");

    int chunks = 0;
    s.for_each_chunk([&](const void*, uint64_t size) {
        EXPECT_EQ(size, 5u);
        ++chunks;
    });
    EXPECT_EQ(chunks, 1);
}

TEST(MemStream, PoppingAPositionReturnsToWhereItWasPushed)
{
    memstream s(8);
    s.write("0123456789", 10);
    s.seek(3);
    s.push_position();
    s.seek(9);
    s.pop_position();
    EXPECT_EQ(s.tell(), 3u);
    s.pop_position();
    EXPECT_EQ(s.tell(), 3u) << "nothing left to pop";
}

TEST(StreamToString, EmptyStreamGivesEmptyString)
{
    memstream s(16);
    EXPECT_EQ(stream_to_string(s), "");
}

TEST(FileStream, ReadOnlyOpenNeverCreatesAFile)
{
    // Declared before the stream so that it is destroyed after it; the folder is removed once the
    // stream is gone.
    testing::temp_folder folder;
    const std::string path = folder.file("missing.nofs");
    filestream s(path, false);
    EXPECT_FALSE(s.is_open());
    EXPECT_FALSE(std::filesystem::exists(path));
    char byte = 0;
    EXPECT_EQ(s.read(&byte, 1), 0u);
    EXPECT_EQ(s.write(&byte, 1), 0u);
    EXPECT_FALSE(s.seek(0));
    EXPECT_EQ(s.length(), 0u);
}

TEST(FileStream, WritableOpenCreatesAMissingFileAndKeepsAnExistingOne)
{
    testing::temp_folder folder;
    const std::string path = folder.file("data.nofs");
    {
        // The inner scope ends this stream before the path is opened again, so the length checked
        // below comes from what reached the file.
        filestream created(path, true);
        ASSERT_TRUE(created.is_open());
        EXPECT_EQ(created.length(), 0u);
        EXPECT_EQ(created.write("abcdef", 6), 6u);
    }
    filestream reopened(path, true);
    EXPECT_EQ(reopened.length(), 6u);
    EXPECT_EQ(stream_to_string(reopened), "abcdef");
}

TEST(FileStream, ReadsAndWritesMayAlternateAtTheStreamsOwnPosition)
{
    testing::temp_folder folder;
    filestream s(folder.file("mixed"), true);
    s.write("0123456789", 10);
    ASSERT_TRUE(s.seek(2));
    char two[2];
    EXPECT_EQ(s.read(two, 2), 2u);
    // The read took bytes 2 and 3, so the write replaces 4 and 5 and the next read starts at 6.
    EXPECT_EQ(s.write("xy", 2), 2u) << "written right after the bytes read";
    EXPECT_EQ(s.tell(), 6u);
    EXPECT_EQ(s.read(two, 2), 2u);
    EXPECT_EQ(std::string(two, 2), "67");
    EXPECT_TRUE(s.flush());
    EXPECT_EQ(stream_to_string(s), "0123xy6789");
}

TEST(FileStream, ReadOnlyReadsGiveTheFileAtAnyPositionAndLength)
{
    testing::temp_folder folder;
    const std::string path = folder.file("patterned");
    std::string content(40000, '\0');
    // The k * 131 part repeats after 256 bytes; adding k / 256 makes the blocks differ, so byte 0
    // is 0 and byte 256 is 1. A read from the wrong block is therefore noticed.
    for (std::size_t k = 0; k < content.size(); ++k)
        content[k] = static_cast<char>((k * 131 + k / 256) & 0xFF);
    // The temporary ofstream closes at the end of this statement, so the content is in the file
    // before it is opened below.
    std::ofstream(path, std::ios::binary) << content;

    filestream s(path, false);
    ASSERT_TRUE(s.is_open());
    EXPECT_EQ(s.length(), content.size());
    struct Read {
        const char* name;
        std::uint64_t at;
        std::uint64_t count;
        std::uint64_t expected;
    };
    // With 40000 bytes in the file, a read of 100 at 39990 yields 10, and seeking to 50000
    // succeeds but yields none.
    const Read reads[] = {
        {"the header", 0, 16, 16},
        {"across the end of the buffered bytes", 16380, 10, 10},
        {"longer than the buffer", 100, 20000, 20000},
        {"back at the start", 5, 3, 3},
        {"up to the end and past it", 39990, 100, 10},
        {"beyond the end", 50000, 4, 0},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(s.seek(r.at));
        std::string got(r.count, '\0');
        EXPECT_EQ(s.read(got.data(), r.count), r.expected);
        got.resize(r.expected);
        // substr throws for a start beyond the size, so the start is limited to the size, which
        // gives an empty string.
        EXPECT_EQ(got, content.substr(std::min<std::size_t>(r.at, content.size()), r.expected));
        EXPECT_EQ(s.tell(), r.at + r.expected);
    }
    EXPECT_EQ(s.write("x", 1), 0u);
    EXPECT_EQ(stream_to_string(s), content);

    // Positioned reads of a read-only file go to the file itself, past the stream's buffer.
    ASSERT_TRUE(s.seek(7));
    std::string got(20000, '\0');
    EXPECT_EQ(s.read_at(16000, got.data(), got.size()), got.size());
    EXPECT_EQ(got, content.substr(16000, 20000));
    EXPECT_EQ(s.tell(), 7u);
}

// Positioned reads, which several readers use at once, neither use nor move the position, stop
// at the end of the data, and on a file see what was written and not flushed yet.
TEST(Stream, ReadAtLeavesThePositionAndSeesWhatWasJustWritten)
{
    testing::temp_folder folder;
    // With chunks of 4, the read of 6 bytes at 3 touches three chunks: byte 3, bytes 4 to 7, and
    // byte 8.
    memstream memory(4);
    filestream file(folder.file("positioned"), true);
    for (stream* s : std::initializer_list<stream*> {&memory, &file}) {
        SCOPED_TRACE(s == &memory ? "memory" : "file");
        ASSERT_EQ(s->write("0123456789", 10), 10u);
        ASSERT_TRUE(s->seek(1));
        char buffer[8] = {};
        EXPECT_EQ(s->read_at(3, buffer, 6), 6u) << "across a chunk's end in memory";
        EXPECT_EQ(std::string(buffer, 6), "345678");
        EXPECT_EQ(s->read_at(8, buffer, 8), 2u) << "up to the end";
        EXPECT_EQ(std::string(buffer, 2), "89");
        EXPECT_EQ(s->read_at(10, buffer, 1), 0u);
        // Position plus count wraps to 0 here, so an end check that adds them would wrongly accept
        // the read.
        EXPECT_EQ(s->read_at(UINT64_MAX, buffer, 1), 0u);
        EXPECT_EQ(s->tell(), 1u);
        ASSERT_EQ(s->read(buffer, 2), 2u);
        EXPECT_EQ(std::string(buffer, 2), "12") << "the stream's own position is untouched";

        ASSERT_TRUE(s->seek(10));
        ASSERT_EQ(s->write("ab", 2), 2u);
        // Spans an older byte and the two just written, with no flush in between.
        EXPECT_EQ(s->read_at(9, buffer, 3), 3u);
        EXPECT_EQ(std::string(buffer, 3), "9ab");
    }
}

} // namespace
} // namespace nofs
