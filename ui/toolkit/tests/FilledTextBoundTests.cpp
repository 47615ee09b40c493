// The pieces a text field lays a text out in, counted as the framework splits it.
#include "ui/toolkit/FilledTextBound.h"

#include <gtest/gtest.h>

// Checks the two limits FilledTextBound sets. In the piece counts a word, an unbroken run of
// blanks and tabs, or a line break is one piece each; \r\n is a single break while \n\n is two.
// The message test compares the whole shown text, including the notice that replaces the part cut
// off.
TEST (FilledTextBound, CountsWordsRunsOfBlanksAndLineBreaks)
{
    struct Case
    {
        const char* text;
        int pieces;
    };
    for (const auto& c : { Case { "", 0 }, Case { "la", 1 }, Case { "la li", 3 }, Case { "la  \t li ", 4 }, Case { "la\r\nli", 3 },
                           Case { "la\n\nli", 4 }, Case { "\r\r", 2 }, Case { " \n ", 3 } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (FilledTextBound::countPieces (juce::String::fromUTF8 (c.text)), c.pieces);
    }
    // n words joined by single blanks make 2n - 1 pieces, so with an even limit the first text
    // ends one piece below it and the second one above.
    const auto lyrics = [] (int count) { return juce::String::repeatedString ("la ", count).trimEnd(); };
    EXPECT_TRUE (FilledTextBound::fits (lyrics (FilledTextBound::maximumPieces / 2)));
    EXPECT_FALSE (FilledTextBound::fits (lyrics (FilledTextBound::maximumPieces / 2 + 1)));
}

TEST (FilledTextBound, AMessageIsShownWholeUpToTheLinesAndCharactersABoxHolds)
{
    const auto lines = [] (int count) { return juce::String::repeatedString ("line\n", count).trimEnd(); };
    const auto cut = [] (int more) { return "[... " + juce::String (more) + " more characters of the message are not shown]"; };
    struct Case
    {
        const char* name;
        juce::String message, shown;
    };
    const auto many = juce::String::repeatedString ("x", FilledTextBound::maximumMessageCharacters + 500);
    for (const auto& c : { Case { "short", "la li", "la li" }, Case { "as many lines as it holds", lines (30), lines (30) },
                           Case { "a line more", lines (31), lines (30) + "\n" + cut (5) },
                           Case { "too many characters", many, many.substring (0, FilledTextBound::maximumMessageCharacters) + "\n" + cut (500) } })
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (FilledTextBound::shownMessage (c.message), c.shown);
    }
}
