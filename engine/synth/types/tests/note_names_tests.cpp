/*
 * Checks note names against numbers in both directions, and notes against frequencies.
 */
#include "engine/synth/types/note_names.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

TEST(NoteNames, ParsesNamesAndRefusesMalformedOnes)
{
    struct Case {
        const char* name;
        std::int32_t note;
    };
    // An accidental may cross the octave line: "cb4" is 60 - 1 = 59, the B below.
    const Case cases[] = {
        {"c4", 60}, {"C4", 60}, {"a3", 57}, {"A#3", 58}, {"as3", 58}, {"Db4", 61}, {"cb4", 59}, {"g9", 127},
        {"", -1},   {"c", -1},  {"h4", -1}, {"c#", -1},  {"c#44", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_note_name(c.name), c.note);
    }
}

TEST(NoteNames, NamesNotesAndGivesTheirFrequency)
{
    EXPECT_EQ(note_to_name(60), "C4");
    EXPECT_EQ(note_to_name(61), "C#4");
    EXPECT_EQ(note_to_name(0), "C-1");
    EXPECT_EQ(parse_note_name(note_to_name(70)), 70);
    EXPECT_FLOAT_EQ(note_to_hz(69), 440.0f);
    // Notes below 0 are not clamped: 440 * 2^(-70 / 12) is about 7.72 Hz.
    EXPECT_NEAR(note_to_hz(-1), 7.72f, 0.01f);
}

} // namespace
} // namespace qlx
