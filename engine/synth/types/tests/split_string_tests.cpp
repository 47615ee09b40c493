/*
 * Checks how separators, blank lines and line ends turn into tokens and rows.
 */
#include "engine/synth/types/split_string.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

using tokens = std::vector<std::string>;

TEST(SplitString, RunsOfSeparatorsCountAsOne)
{
    struct Case {
        const char* text;
        tokens expected;
    };
    // A leading run adds no token before the text, while a trailing run leaves one empty token.
    const Case cases[] = {
        {"", {}},
        {"   ", {""}},
        {"a", {"a"}},
        {"  a  b", {"a", "b"}},
        {"a b ", {"a", "b", ""}},
        {"a\tb", {"a\tb"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_string(c.text, ' '), c.expected);
    }
}

TEST(SplitString, TableSplitsEveryLine)
{
    // The carriage return is dropped, and only the inner blank line gives a row.
    const auto rows = split_string_table("a b\r\n\nc\n\n", ' ', true);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (tokens {"a", "b"}));
    EXPECT_EQ(rows[1], tokens {});
    EXPECT_EQ(rows[2], (tokens {"c"}));
}

} // namespace
} // namespace qlx
