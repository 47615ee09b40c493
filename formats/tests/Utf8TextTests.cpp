#include "formats/Utf8Text.h"

#include <gtest/gtest.h>

#include <utf8.h>

namespace
{
// The code points of a decoded string, read back through its own UTF-8 form.
std::u32string codePoints (const juce::String& text)
{
    const std::string bytes = text.toStdString();
    EXPECT_TRUE (utf8::is_valid (bytes.begin(), bytes.end()));
    return utf8::utf8to32 (bytes);
}
} // namespace

TEST (Utf8Text, DecodesWellFormedUtf8AndReadsAnythingElseAsWindows1252)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::u32string expected;
    };
    const Case cases[] = {
        { "ascii", "Aria", U"Aria" },
        { "multi-byte", "\xe3\x81\x82\xe2\x82\xac\xf0\x9f\x8e\xa4", U"\u3042\u20ac\U0001F3A4" },
        { "empty", "", U"" },
        { "ends at a zero byte", std::string ("ab\0cd", 5), U"ab" },
        // An overlong zero: the framework counts no characters and copies every byte.
        { "overlong zero", "\xc0\x80" "AAAAAAAAAAAAAAAA", U"\u00c0\u20ac" U"AAAAAAAAAAAAAAAA" },
        { "overlong slash", "\xe0\x80\xaf", U"\u00e0\u20ac\u00af" },
        { "surrogate", "\xed\xa0\x80", U"\u00ed\u00a0\u20ac" },
        { "past U+10FFFF", "\xf4\x90\x80\x80", U"\u00f4\u0007\u20ac\u20ac" }, // 0x90 has no character: the framework gives 7
        { "cut sequence", "ab\xe3\x82", U"ab\u00e3\u201a" },
        { "lone continuation", "\x80x", U"\u20acx" },
        { "invalid lead", "\xff\xfe", U"\u00ff\u00fe" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = Utf8Text::decodeLeniently (c.bytes);
        EXPECT_EQ (codePoints (text), c.expected);
        EXPECT_EQ ((size_t) text.length(), c.expected.size());
    }
    // No bytes at all, as an empty reply gives them: no buffer to search.
    EXPECT_EQ (Utf8Text::decode (std::string_view()), juce::String());
    EXPECT_EQ (Utf8Text::decodeLeniently (std::string_view()), juce::String());
    EXPECT_FALSE (Utf8Text::decode ("\xc0\x80").has_value());
    EXPECT_EQ (Utf8Text::decode ("\xc3\xa9"), juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")));
}
