/*
 * Checks the binary form of the joint-sequence model, from raw bytes to a usable jsm_model. A byte
 * builder assembles files in memory, jsm_resource parses them on load into shared data, and
 * jsm_model copies its tables from there. Damaged or absent input makes load return false, while a
 * source of the wrong kind throws. The later tests follow the life of the data: parsed once, kept
 * after the raw bytes are freed, and read from the file again only after a release.
 */
#include <gtest/gtest.h>

#include <bit>

#include "engine/language/jsm_model.h"
#include "engine/language/jsm_resource.h"
#include "engine/language/tests/test_files.h"

namespace {

// Builds binary model files byte by byte.
struct model_bytes {
    // Each method appends and returns the same object, so calls can be chained on a temporary. The
    // chain ends in this member, which must be copied or used before the full expression ends,
    // because the temporary is destroyed there.
    std::vector<std::uint8_t> bytes;

    model_bytes& u8(std::uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    model_bytes& i16(std::int16_t v)
    {
        // Low byte first. The cast to unsigned comes before the shift, so a negative count keeps
        // its two's complement pattern: -4 becomes FC FF.
        for (int i = 0; i < 2; ++i)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> (8 * i)));
        return *this;
    }
    model_bytes& i32(std::int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
        return *this;
    }
    model_bytes& text(const std::string& s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        // Symbols end with a zero byte, so an empty symbol is that single byte.
        bytes.push_back(0);
        return *this;
    }
    model_bytes& entry(const std::string& symbol, float p)
    {
        text(symbol);
        // Stores the bit pattern of the float and not its converted value: 0.5 is 3F000000 and is
        // written as 00 00 00 3F.
        return i32(static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(p)));
    }
    model_bytes& header(std::int32_t graphone_rows, std::int32_t bigram_rows)
    {
        // Empty graphemes are off and empty phonemes on, groups hold at most two letters and three
        // phonemes, and the two row counts follow. With two flag bytes and four 32-bit numbers the
        // header takes 18 bytes.
        return u8(0).u8(1).i32(2).i32(3).i32(graphone_rows).i32(bigram_rows);
    }
};

// graphone table: a -> {ae: 0.5}; bigram table: # -> {a,ae: 1}
std::vector<std::uint8_t> small_model()
{
    // Each table announces two rows, one for the key and one for its single entry.
    return model_bytes{}.header(2, 2).text("a").i16(1).entry("ae", 0.5f).text("#").i16(1).entry("a,ae", 1.0f).bytes;
}

std::shared_ptr<const clf::jsm_data> load(const std::vector<std::uint8_t>& bytes)
{
    clf::jsm_resource model(std::make_unique<clf::binary_resource>("m", bytes));
    if (!model.load())
        return nullptr;
    // The data is held by a shared pointer, so it outlives the local resource that parsed it.
    return model.data();
}

TEST(JsmResource, ReadsHeaderAndTables)
{
    const auto data = load(small_model());
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->allow_empty_graphemes);
    EXPECT_TRUE(data->allow_empty_phonemes);
    EXPECT_EQ(data->max_graphemes, 2);
    EXPECT_EQ(data->max_phonemes, 3);
    // Exact comparison works because 0.5 has the same value as float and double; 0.1f would not
    // equal 0.1.
    EXPECT_EQ(data->graphones.at("a").at("ae"), 0.5);
    EXPECT_EQ(data->bigrams.at("#").at("a,ae"), 1.0);
}

TEST(JsmResource, GroupCountsDecideWhereTablesEnd)
{
    // One graphone row announced, but its group holds three entries: the whole group is read.
    const auto whole_group = load(model_bytes{}
                                      .header(1, 1)
                                      .text("a").i16(3).entry("x", 0.1f).entry("y", 0.2f).entry("z", 0.3f)
                                      .text("").i16(0)
                                      .bytes);
    ASSERT_NE(whole_group, nullptr);
    EXPECT_EQ(whole_group->graphones.at("a").size(), 3u);
    EXPECT_TRUE(whole_group->bigrams.at("").empty()) << "an empty key and a group without entries";

    // A negative entry count makes an empty group, and the parser goes straight on to the next
    // key.
    const auto negative = load(model_bytes{}.header(2, 0).text("a").i16(-4).text("b").i16(0).bytes);
    ASSERT_NE(negative, nullptr);
    EXPECT_TRUE(negative->graphones.at("a").empty());
    EXPECT_TRUE(negative->graphones.at("b").empty());

    const auto header_only = load(model_bytes{}.header(0, 0).bytes);
    ASSERT_NE(header_only, nullptr);
    EXPECT_TRUE(header_only->graphones.empty());
}

TEST(JsmResource, DamagedFilesFailWithoutReadingPastTheirEnd)
{
    const auto valid = small_model();
    // The valid file has 42 bytes: 18 of header, 11 for the graphones and 13 for the bigrams.
    // Every shorter length from 0 to 41 must be rejected, so no cut may pass as a smaller model.
    for (std::size_t length = 0; length < valid.size(); ++length) {
        SCOPED_TRACE(length);
        // Copied into a buffer of exactly that length, so that the sanitizer sees any overrun.
        EXPECT_EQ(load(std::vector<std::uint8_t>(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length))), nullptr);
    }
    EXPECT_EQ(load(model_bytes{}.header(1, 0).text("a").i16(1).u8('x').bytes), nullptr) << "unterminated symbol";
    EXPECT_EQ(load(model_bytes{}.u8(2).u8(0).i32(2).i32(2).i32(0).i32(0).bytes), nullptr) << "flag byte 2";
    EXPECT_EQ(load(model_bytes{}.header(0x7fffffff, 0).text("a").i16(0).bytes), nullptr) << "count beyond the data";
    // The parser itself throws on bad data; load reports the same kind of damage by returning
    // false.
    EXPECT_THROW(clf::parse_jsm_binary(model_bytes{}.header(1, 0).bytes), clf::model_format_error);
}

TEST(JsmResource, MissingFileReportsFailure)
{
    const clf_test::scratch_folder data;
    clf::jsm_resource model(std::make_unique<clf::binary_resource>(
        std::make_unique<clf::file_resource>("m", data.path("missing.data"))));
    EXPECT_FALSE(model.load());
    EXPECT_FALSE(model.is_loaded());
}

TEST(JsmResource, WrongSourceKindIsACastError)
{
    clf::jsm_resource model(std::make_unique<clf::string_resource>("m", "text"));
    // A text source under a binary model is a wiring error and not a damaged file, so load throws
    // instead of returning false.
    EXPECT_THROW(model.load(), clf::resource::cast_error);
}

TEST(JsmResource, ReleaseThenLoadReadsTheFileAgain)
{
    const clf_test::scratch_folder data;
    const auto bytes = small_model();
    const std::string path = data.path("m.data");
    ASSERT_TRUE(strutil::write_binary_file(path, reinterpret_cast<const char*>(bytes.data()), static_cast<std::int32_t>(bytes.size())));
    clf::jsm_resource model(std::make_unique<clf::binary_resource>(std::make_unique<clf::file_resource>("m", path)));
    ASSERT_TRUE(model.load());
    EXPECT_EQ(static_cast<clf::binary_resource*>(model.source())->bytes(), nullptr) << "the raw bytes are freed";
    // With the file gone, the next load can succeed only from the data already parsed.
    std::filesystem::remove(path);
    EXPECT_TRUE(model.load()) << "loaded data is not read again";

    // Drops the parsed data, so the load after it has to go back to the file, which no longer
    // exists.
    clf::resource::release_chain(&model, true);
    EXPECT_EQ(model.data(), nullptr);
    EXPECT_FALSE(model.load());
}

TEST(JsmResource, ModelCopiesAResourceOnlyWithBothTables)
{
    clf::jsm_resource full(std::make_unique<clf::binary_resource>("m", small_model()));
    clf::jsm_resource empty(std::make_unique<clf::binary_resource>("m", model_bytes{}.header(0, 0).bytes));
    ASSERT_TRUE(full.load());
    ASSERT_TRUE(empty.load());

    clf::jsm_model model;
    // The refused sources come first, so the check that follows shows that neither marks the model
    // as loaded. The empty resource did load by itself; it is the copy into a model that needs
    // entries in both tables.
    EXPECT_FALSE(model.load_from_resource(nullptr));
    EXPECT_FALSE(model.load_from_resource(&empty));
    EXPECT_FALSE(model.is_loaded());
    EXPECT_TRUE(model.load_from_resource(&full));
    EXPECT_TRUE(model.is_loaded());
    EXPECT_EQ(model.max_phonemes, 3);
    EXPECT_EQ(model.bigrams.floor, 1e-12);
}

} // namespace
