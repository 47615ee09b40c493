/*
 * Checks the packed form of a dictionary, one block of bytes holding counts, index arrays and a
 * shared text, and the file that keeps it beside the dictionary's own text. The stored file is a
 * 32-byte stamp followed by the block. The stamp ties the file to the text, the parse mode and the
 * table flags: a mismatch means stale and gives an empty result, while a matching stamp before a
 * bad block throws damaged_dictionary. Either way a dictionary load falls back to parsing the text
 * and writes a good stored file again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/language/stored_dictionary.h"
#include "engine/language/table_resources.h"
#include "engine/language/tests/test_files.h"

namespace {

using clf_test::scratch_folder;

// Covers the edge cases of the format: a key outside ASCII, an empty key, a key with one entry of
// no fields ("a") and a key with no entries at all ("none").
const clf::multidictionary_entries sample = {
    {"word", {{"W", "ER1", "D"}, {"W", "ER0", "D"}}},
    {"\u99AC", {{"ma1"}}},
    {"", {{"empty", "key"}}},
    {"a", {{}}},
    {"none", {}},
};

TEST(StoredDictionary, BlockGivesBackEveryEntryAndLooksUpByKey)
{
    const clf::multidictionary built(sample);
    const auto read = clf::multidictionary::from_bytes(built.bytes());
    // The built block and the one read back from its bytes must answer alike.
    for (const auto* d : {&built, &read}) {
        EXPECT_EQ(d->to_entries(), sample);
        EXPECT_EQ(d->size(), sample.size());
        EXPECT_EQ(d->first_entry("word"), (std::vector<std::string>{"W", "ER1", "D"}));
        // An empty entry and no entry must stay distinct: the first gives an empty list, the
        // second nullopt.
        EXPECT_EQ(d->first_entry("a"), std::vector<std::string>{}) << "an entry without fields";
        EXPECT_FALSE(d->first_entry("none")) << "a key without entries";
        EXPECT_FALSE(d->first_entry("wor")) << "a missing key";
        EXPECT_TRUE(d->contains("") && d->contains("none") && !d->contains("words"));
        EXPECT_EQ(d->entries_of("word"), sample.at("word"));
    }
    EXPECT_EQ(clf::multidictionary().size(), 0u);

    const clf::multidictionary repeated({{"k1", {{"PHONEME", "PHONEME"}}}, {"k2", {{"PHONEME"}}}});
    const std::string text(repeated.bytes().begin(), repeated.bytes().end());
    // The first and last places where the text occurs coincide, although three fields refer to it.
    EXPECT_EQ(text.find("PHONEME"), text.rfind("PHONEME")) << "a field text is stored once";
    EXPECT_EQ(repeated.entries_of("k1"), (std::vector<std::vector<std::string>>{{"PHONEME", "PHONEME"}}));
}

// The block's u32 at `offset` set to `value`.
std::vector<std::uint8_t> with_u32(std::vector<std::uint8_t> bytes, std::size_t offset, std::uint32_t value)
{
    // Writes the value lowest byte first, whatever the machine's own byte order.
    for (int k = 0; k < 4; ++k)
        bytes[offset + k] = static_cast<std::uint8_t>(value >> (8 * k));
    return bytes;
}

TEST(StoredDictionary, DamagedBlocksAreRefusedWithTheirReason)
{
    // Keys "a" and "b" with one entry of one field each: the key entries at 28, the key texts at
    // 40, the entry fields at 56, the fields at 68, the field texts at 76, the text (4 bytes) at 92.
    const clf::multidictionary two({{"a", {{"x"}}}, {"b", {{"y"}}}});
    const std::vector<std::uint8_t> good(two.bytes().begin(), two.bytes().end());
    // Guards the offsets used below: 28 + 12 + 16 + 12 + 8 + 16 + 4 = 96. The arrays at 28 and 56
    // hold one more number than there are keys or entries, hence 3 x 4 = 12 bytes each.
    ASSERT_EQ(good.size(), 96u);
    auto truncated = good;
    truncated.pop_back();
    auto swapped = good;
    // Exchanges the 8-byte text records of the two keys, so "b" comes before "a" while both
    // records stay in range.
    std::swap_ranges(swapped.begin() + 40, swapped.begin() + 48, swapped.begin() + 48);
    // Apart from the empty and shortened blocks, the cases keep the length and spoil the numbers
    // inside. For example, 3 at offset 32 starts key "b" at entry 3 when there are 2; 4 at offset
    // 48 places its one-byte text at the end of a 4-byte text; 2 at offset 68 names a field text
    // when only 0 and 1 exist.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"one byte short", truncated},
        {"another magic", with_u32(good, 0, 0x4453444C)},
        {"a later version", with_u32(good, 4, 3)},
        {"a key more than there is room for", with_u32(good, 8, 3)},
        {"a count near the 32-bit limit", with_u32(good, 16, 0xFFFFFFFF)},
        {"a key's entries past the last", with_u32(good, 32, 3)},
        {"entries that go backwards", with_u32(with_u32(good, 32, 2), 36, 1)},
        {"a key past the text", with_u32(good, 48, 4)},
        {"a field text longer than the text", with_u32(good, 80, 5)},
        {"a field naming no text", with_u32(good, 68, 2)},
        {"keys out of order", swapped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            clf::multidictionary::from_bytes(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const clf::damaged_dictionary& e) {
            EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
        }
    }
}

// Goes through the whole resource chain, so as a side effect it also writes the stored file or
// replaces a bad one. A failed load is recorded as a test failure and gives an empty result if
// there are no entries.
clf::multidictionary_entries load_file_dictionary(const std::string& path)
{
    clf::multidict_resource dictionary(
        std::make_unique<clf::table_resource>(std::make_unique<clf::file_resource>("d", path), 0x12), clf::multidict_cmudict);
    EXPECT_TRUE(dictionary.load());
    return dictionary.entries() ? dictionary.entries()->to_entries() : clf::multidictionary_entries{};
}

TEST(StoredDictionary, AFileDictionaryIsStoredBesideItAndReadBackTheSame)
{
    const scratch_folder data;
    const std::string path = data.write("dict.txt", ";;; comment\nWORD  W ER1 D\nWORD(1)  W ER0 D\nA  AH0\n");
    const auto stored = clf::stored_dictionary_path(path);
    const auto parsed = load_file_dictionary(path);
    ASSERT_TRUE(std::filesystem::exists(stored));
    EXPECT_EQ(parsed.at("word").size(), 2u);

    // Must use the same text, mode and flags as load_file_dictionary, or the stored file would
    // count as stale.
    const auto stamp = clf::stamp_of(";;; comment\nWORD  W ER1 D\nWORD(1)  W ER0 D\nA  AH0\n", clf::multidict_cmudict, 0x12);
    const auto read = clf::read_stored_dictionary(stored, stamp);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->to_entries(), parsed);
    EXPECT_EQ(load_file_dictionary(path), parsed) << "loaded from the stored form";
    EXPECT_FALSE(clf::read_stored_dictionary(stored, clf::stamp_of("A  AH0\n", clf::multidict_cmudict, 0x12)))
        << "another text: stale";
    EXPECT_FALSE(clf::read_stored_dictionary(stored, clf::stamp_of(";;; comment\nWORD  W ER1 D\nWORD(1)  W ER0 D\nA  AH0\n",
                                                                   clf::multidict_plain, 0x12)))
        << "parsed another way: stale";

    // A stored form damaged after its stamp is refused, built again from the text and replaced.
    const auto size = std::filesystem::file_size(stored);
    // Cuts bytes off the end, so the stamp at the front still matches and the file counts as
    // damaged, not stale.
    std::filesystem::resize_file(stored, size - 3);
    EXPECT_THROW(clf::read_stored_dictionary(stored, stamp), clf::damaged_dictionary);
    EXPECT_EQ(load_file_dictionary(path), parsed);
    EXPECT_EQ(std::filesystem::file_size(stored), size);
    EXPECT_TRUE(clf::read_stored_dictionary(stored, stamp));

    // Grows the file to 2 MiB beside a text of 50 bytes; the stamp in front is untouched.
    std::filesystem::resize_file(stored, 2u << 20);
    EXPECT_THROW(clf::read_stored_dictionary(stored, stamp), clf::damaged_dictionary) << "far larger than its text";
}

// A small block may name one long field text many times: one lookup of it would spell out far
// more than any text of the stamp's size could hold, so the block is refused before use.
TEST(StoredDictionary, ABlockSpellingOutMoreThanItsTextCouldHoldIsRefused)
{
    const scratch_folder data;
    const std::string text = "WORD  W ER1 D\n";
    const std::string path = data.write("dict.txt", text);
    const auto stamp = clf::stamp_of(text, clf::multidict_cmudict, 0x12);
    const auto stored = clf::stored_dictionary_path(path);

    // First shows that an ordinary block with this stamp is accepted, so the refusal below is due
    // to the other block's content.
    const clf::multidictionary honest({{"word", {{"W", "ER1", "D"}}}});
    ASSERT_TRUE(clf::write_stored_dictionary(stored, stamp, honest));
    EXPECT_TRUE(clf::read_stored_dictionary(stored, stamp));

    const clf::multidictionary bomb(
        {{"word", {std::vector<std::string>(4096, std::string(1024, 'x'))}}}); // 4 MB spelled, 20 kB stored
    // The bound is 64 x 14 + 1,048,576 = 1,049,472 bytes. Staying under it ties the refusal to the
    // 4096 x 1024 = 4,194,304 bytes spelled out, not to the size of the block.
    ASSERT_LT(bomb.bytes().size(), 64 * text.size() + (1u << 20));
    ASSERT_TRUE(clf::write_stored_dictionary(stored, stamp, bomb));
    try {
        clf::read_stored_dictionary(stored, stamp);
        ADD_FAILURE() << "accepted";
    } catch (const clf::damaged_dictionary& e) {
        EXPECT_NE(std::string(e.what()).find(stored), std::string::npos) << e.what();
    }
    EXPECT_EQ(load_file_dictionary(path).at("word"), (std::vector<std::vector<std::string>>{{"W", "ER1", "D"}}))
        << "the text is parsed instead";
}

// Damaged stored files beside a good text: each is refused (stale ones quietly, damaged ones
// with an error naming the file), the text is parsed instead and a good stored form replaces it.
TEST(StoredDictionary, DamagedStoredFilesAreRefusedAndTheTextParsedInstead)
{
    const scratch_folder data;
    const std::string text = ";;; comment\nWORD  W ER1 D\nWORD(1)  W ER0 D\nA  AH0\n";
    const std::string path = data.write("dict.txt", text);
    const auto stored = clf::stored_dictionary_path(path);
    const auto stamp = clf::stamp_of(text, clf::multidict_cmudict, 0x12);
    const auto parsed = load_file_dictionary(path);
    std::string good;
    {
        // The inner scope closes the file before the cases overwrite it.
        std::ifstream in(stored, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(good.size(), 32u + 28u);
    // The block begins after the 32-byte stamp; its counts of keys and entries at 8 and 12.
    const auto block_u32 = [&](std::size_t offset, std::uint32_t value) {
        // Changes a fresh copy on each call and leaves the stamp as it was, so that the block
        // itself gets examined.
        auto bytes = good;
        for (int k = 0; k < 4; ++k)
            bytes[32 + offset + k] = static_cast<char>(value >> (8 * k));
        return bytes;
    };
    // Keeps the valid stamp and adds 200 repeatable bytes: 7, 158, 53 and so on.
    std::string garbage = good.substr(0, 32);
    for (std::size_t k = 0; k < 200; ++k)
        garbage += static_cast<char>((k * 151 + 7) & 0xFF);

    // A file shorter than the stamp, or with another stamp, is stale; once the 32 bytes match, a
    // fault in what follows is damage.
    const struct {
        const char* name;
        std::string bytes;
        bool damaged; // false: only stale, nothing to say
    } cases[] = {
        {"empty", "", false},
        {"half a stamp", good.substr(0, 16), false},
        {"the stamp of another text", "X" + good.substr(1), false},
        {"a stamp and no block", good.substr(0, 32), true},
        {"a block cut short", good.substr(0, good.size() - 1), true},
        {"a byte too many", good + '\0', true},
        {"a huge key count", block_u32(8, 0xFFFFFFF0u), true},
        {"a huge entry count", block_u32(12, 0x7FFFFFFFu), true},
        {"a key's first entry far out of range", block_u32(28, 0x10000000u), true},
        {"noise after the stamp", garbage, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before it is read.
        std::ofstream(stored, std::ios::binary | std::ios::trunc) << c.bytes;
        if (c.damaged) {
            try {
                clf::read_stored_dictionary(stored, stamp);
                ADD_FAILURE() << "accepted";
            } catch (const clf::damaged_dictionary& e) {
                EXPECT_NE(std::string(e.what()).find(stored), std::string::npos) << e.what();
            }
        } else {
            EXPECT_FALSE(clf::read_stored_dictionary(stored, stamp));
        }
        // This load must both give the parsed text and rewrite the file, which the next check
        // confirms.
        EXPECT_EQ(load_file_dictionary(path), parsed);
        EXPECT_TRUE(clf::read_stored_dictionary(stored, stamp)) << "replaced by a good one";
    }
}

} // namespace
