/*
 * Covers the binary writer from both sides: a small model must survive the trip through bytes and
 * the engine's own resource reader, and a key beyond the format's symbol limit must be refused.
 */
#include <gtest/gtest.h>

#include "engine/language/jsm_resource.h"
#include "tools/cmudict_converter/jsm_binary_writer.h"

namespace {

TEST(JsmBinaryWriter, WrittenModelReadsBackThroughTheResource)
{
    clf::jsm_model model;
    model.allow_empty_graphemes = false;
    model.max_graphemes = 3;
    model.graphones.entries["a"] = {{"ae1", 0.5}, {"ey1", 0.25}};
    model.graphones.entries["p_h"] = {{"f", 1.0}};
    model.bigrams.entries["#"] = {{"a,ae1", 0.75}};
    model.bigrams.entries["a,ae1"] = {{"#", 1.0}};

    clf::jsm_resource resource(std::make_unique<clf::binary_resource>("m", clf_tools::write_jsm_binary(model)));
    ASSERT_TRUE(resource.load());
    const auto data = resource.data();
    EXPECT_FALSE(data->allow_empty_graphemes);
    EXPECT_TRUE(data->allow_empty_phonemes);
    EXPECT_EQ(data->max_graphemes, 3);
    // Two keys plus three symbols; the bigrams below have two keys with one symbol each, hence 4.
    EXPECT_EQ(data->graphone_rows, 5);
    EXPECT_EQ(data->bigram_rows, 4);
    EXPECT_EQ(data->graphones, model.graphones.entries);
    EXPECT_EQ(data->bigrams, model.bigrams.entries);
}

TEST(JsmBinaryWriter, RefusesAKeyTooLargeForTheFormat)
{
    clf::jsm_model model;
    // One symbol more than a signed 16-bit count can hold, the smallest number that must throw.
    for (int i = 0; i < 32768; ++i)
        model.graphones.entries["a"][std::to_string(i)] = 0.5;
    EXPECT_THROW(clf_tools::write_jsm_binary(model), std::length_error);
}

} // namespace
