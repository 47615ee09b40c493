/*
 * Checks reading, writing and applying of rules that adjust a cost by comparing a candidate's
 * contexts with a target's. Rules come from a binary or a text form and have a target pattern, a
 * candidate pattern and a weight. Binding to the target's contexts first keeps the rules whose
 * target pattern fits; apply then tests candidate patterns in order and stops at the first match.
 * The order of rules is therefore part of their meaning.
 */
#include "engine/voicedb/types/byte_cursor.h"
#include "engine/voicedb/types/ruleset.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qlx {
namespace {

using tokens = std::vector<std::string>;

// One token count, the target's, serves both patterns, so the binary form can hold a rule only if
// they are equally long. The offsets patched below follow from this layout: weight at 0, count at
// 8, first token length at 12.
std::string rule_bytes(double weight, const tokens& target, const tokens& candidate)
{
    std::string bytes;
    append_le(bytes, weight);
    append_le(bytes, static_cast<std::int32_t>(target.size()));
    for (const auto* pattern : {&target, &candidate}) {
        for (const auto& t : *pattern) {
            append_le(bytes, static_cast<std::int16_t>(t.size()));
            bytes += t;
        }
    }
    return bytes;
}

std::string ruleset_header(std::int32_t count)
{
    std::string bytes;
    append_le(bytes, std::uint32_t {0xFDFD});
    append_le(bytes, count);
    return bytes;
}

TEST(RulesetBinary, ReadsRulesUntilTheDataEnds)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool read;
        size_t rules;
    };
    const std::string good = rule_bytes(2.0, {"*", "#a"}, {"=", "~"});
    // Rules completed before a failure stay in the set. An empty pattern is accepted, but an empty
    // token is refused, as is a length of -1 (FF FF). The token count of 2^31 - 1 has no data
    // behind it and must fail without rules being added.
    const Case cases[] = {
        {"no rules", ruleset_header(0), true, 0},
        {"wrong magic", std::string("\xFC\xFD\0\0\0\0\0\0", 8), false, 0},
        {"two of three rules", ruleset_header(3) + good + good, false, 2},
        {"empty patterns", ruleset_header(1) + rule_bytes(0.0, {}, {}), true, 1},
        {"empty token", ruleset_header(2) + good + rule_bytes(1.0, {""}, {"*"}), false, 1},
        {"token past the end", ruleset_header(1) + good.substr(0, good.size() - 1), false, 0},
        {"negative token length", ruleset_header(1) + rule_bytes(1.0, {std::string(1, '\0')}, {"*"}).replace(12, 2, "\xFF\xFF"), false, 0},
        {"huge token count", ruleset_header(1) + rule_bytes(1.0, {}, {}).replace(8, 4, "\xFF\xFF\xFF\x7F"), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ruleset rules;
        ruleset_binary reader;
        EXPECT_EQ(reader.read(rules, c.bytes.data(), static_cast<int>(c.bytes.size())), c.read);
        EXPECT_EQ(rules.rules.size(), c.rules);
    }
}

TEST(RulesetBinary, WritesAppendAndRefuseWhatTheFormatCannotHold)
{
    ruleset rules;
    rules.rules.push_back({{"*", "#a"}, {"=", "~"}, 2.0});
    ruleset_binary writer;
    ASSERT_TRUE(writer.write(rules));
    const std::string first = writer.buffer;
    ASSERT_TRUE(writer.write(rules));
    // The buffer is not cleared between calls: the second write adds a whole further image, header
    // included, so a fresh writer is needed for each file.
    EXPECT_EQ(writer.buffer, first + first);
    ruleset copy;
    ruleset_binary reader;
    ASSERT_TRUE(reader.read(copy, first.data(), static_cast<int>(first.size())));
    EXPECT_EQ(copy.rules, rules.rules);

    // Two target tokens against one candidate token cannot be expressed with a single count.
    rules.rules.push_back({{"*", "*"}, {"*"}, 1.0});
    ruleset_binary refusing;
    EXPECT_FALSE(refusing.write(rules));
    // The comparison starts after the 8-byte header, so the count written there is left open.
    EXPECT_EQ(refusing.buffer.substr(8), first.substr(8)) << "the rules before the refused one stay written";
    ruleset too_long;
    // Token lengths are signed 16-bit numbers, so 40000 is above the largest possible 32767.
    too_long.rules.push_back({{std::string(40000, 'x')}, {"*"}, 1.0});
    EXPECT_FALSE(ruleset_binary().write(too_long));
}

TEST(RulesetText, ParsesLinesAndDropsZeroWeights)
{
    struct Case {
        const char* text;
        bool read;
        size_t rules;
    };
    // A weight of 0 drops the rule without an error, and so does the unreadable weight x. A single
    // final line break is fine, but an empty line ends the read with false, keeping the rules
    // before it. Empty text counts as such a line.
    const Case cases[] = {
        {"* #a | = ~ | 2\n", true, 1},
        {"* | * | 1\r\n* | * | 0\n* | * | x | extra", true, 1},
        {"* | * | 1\n\n* | * | 1", false, 1},
        {"* | * | 1\n\n", false, 1},
        {"* | *", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ruleset rules;
        ruleset_text reader;
        const std::string text = c.text;
        EXPECT_EQ(reader.read(rules, text.data(), static_cast<int>(text.size())), c.read);
        EXPECT_EQ(rules.rules.size(), c.rules);
    }
    ruleset::rule parsed;
    ASSERT_TRUE(ruleset_text::parse_rule(parsed, "  a  b  || 1.5"));
    // Leading and repeated blanks vanish, but blanks after the last token leave an empty token
    // behind. An empty part gives no tokens.
    EXPECT_EQ(parsed.target, (tokens {"a", "b", ""}));
    EXPECT_TRUE(parsed.candidate.empty());
}

TEST(RulesetText, WriterLinesReadBackWithAnEmptyLastToken)
{
    ruleset rules;
    rules.rules.push_back({{"#a", "*"}, {"=", "*"}, 1.0});
    ruleset_text writer;
    writer.write(rules);
    EXPECT_EQ(writer.buffer, "#a * | = * | 1.000000");
    ruleset copy;
    ruleset_text reader;
    ASSERT_TRUE(reader.read(copy, writer.buffer.data(), static_cast<int>(writer.buffer.size())));
    // The writer puts a blank before each bar, and the parser turns it into an extra empty token.
    // A rule with two tokens comes back with three.
    EXPECT_EQ(copy.rules.front().target, (tokens {"#a", "*", ""}));
    EXPECT_TRUE(copy.rules.front().matches_target({"a", "p", "q"})) << "an empty token passes every entry";
}

TEST(Ruleset, BindsByTargetAndAppliesTheFirstMatchingRule)
{
    ruleset rules;
    rules.rules.push_back({{"*", "#a", "*"}, {"=", "=", "~"}, 2.0});
    rules.rules.push_back({{"#a", "*", "*"}, {"*"}, 9.0});
    rules.rules.push_back({{"*"}, {"*", "*", "*", "*"}, 9.0});
    // The second rule is dropped because #a does not fit p. The third stays, since a target
    // pattern may be shorter than the contexts.
    const ruleset bound = ruleset::bind(rules, {"p", "a", "t"});
    ASSERT_EQ(bound.rules.size(), 2u);
    double cost = 5.0;
    // Here = asks for the bound target's own entry and ~ for a different one: p and a agree and k
    // differs from t, so the weight is added, 5 + 2 = 7.
    bound.apply({"p", "a", "k"}, cost);
    EXPECT_EQ(cost, 7.0);
    cost = 5.0;
    bound.apply({"p", "a", "t"}, cost);
    EXPECT_EQ(cost, 5.0) << "a pattern longer than the contexts never matches";

    ruleset scaling;
    // A negative weight scales the cost instead of adding to it: 5 * exp(-0.5) = 3.0327.
    scaling.rules.push_back({{}, {"=", "=", "~"}, -0.5});
    cost = 5.0;
    ruleset::bind(scaling, {"p", "a", "t"}).apply({"p", "a", "k"}, cost);
    EXPECT_DOUBLE_EQ(cost, 3.032653298563167);

    ruleset zero_first;
    // The empty patterns match anything, so the rule of weight 0 is the first match. It leaves the
    // cost alone and also keeps the rule of weight 3 from being reached.
    zero_first.rules.push_back({{}, {}, 0.0});
    zero_first.rules.push_back({{}, {}, 3.0});
    cost = 5.0;
    ruleset::bind(zero_first, {"x"}).apply({"y"}, cost);
    EXPECT_EQ(cost, 5.0);
}

TEST(Ruleset, LiteralsSkipTheirMarkerAndCoverTheEntry)
{
    // After the marker the entry has to be a beginning of the literal, not the other way round: a,
    // ae and the empty entry begin ae, while aei is too long and e starts elsewhere.
    const ruleset::rule r {{"#ae"}, {}, 1.0};
    EXPECT_TRUE(r.matches_target({"a"}));
    EXPECT_TRUE(r.matches_target({"ae"}));
    EXPECT_TRUE(r.matches_target({""}));
    EXPECT_FALSE(r.matches_target({"aei"}));
    EXPECT_FALSE(r.matches_target({"e"}));
}

} // namespace
} // namespace qlx
