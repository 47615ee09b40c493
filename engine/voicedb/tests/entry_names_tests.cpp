/*
 * Checks entry names against literal expectations for both naming schemes. The names depend on the
 * configuration record, since its vocoder and acoustic kinds and its encoded flag decide which
 * level a kind is filed under.
 */
#include "engine/voicedb/entry_names.h"
#include "engine/voicedb/types/database_config.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

config::database kinds(bool encoded)
{
    config::database record;
    record.m_vocoder_kind = "x";
    record.m_acoustic_kind = "y";
    record.m_acoustic.encoded = encoded;
    return record;
}

TEST(EntryNames, CompactNamesUseSingleByteCodes)
{
    struct Case {
        const char* name;
        bool encoded;
        std::string base, qualifier, kind, expected;
    };
    // A full name is base, level, qualifier and kind. Known levels shrink to one code, and an
    // unlisted kind such as "thumb" is spelled out as its own level. Without a kind the qualifier
    // is dropped, except for "config" and the "ude" base.
    const Case cases[] = {
        {"plain kind", false, "s", "k", "thumb", "s\x82thumb\x82k\x81thumb"},
        {"vocoder kind", false, "s", "k", "x", "s\x82\xA2\x82k\x81x"},
        {"acoustic encoded", true, "s", "k", "y", "s\x82\xA3\x82k\x81y"},
        {"acoustic plain", false, "s", "k", "y", "s\x82\xA4\x82k\x81y"},
        {"labels", false, "s", "k", "txtp", "s\x82\xA1\x82k\x81txtp"},
        {"base alone", false, "voice", "", "", "voice"},
        {"qualifier dropped", false, "voice", "item", "", "voice"},
        {"master", false, "master-config", "", "", "\x91"},
        {"rules", false, "ruleset-data", "", "", "\x92"},
        {"sub config", false, "soft", "config", "", "soft\x82\x93"},
        {"model", false, "ude", "unit", "", std::string(compact_model_prefix) + "unit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compact_entry_name(kinds(c.encoded), c.base, c.qualifier, c.kind), c.expected);
    }
    // When both kinds are spelled alike, the vocoder has to be matched before the acoustic one.
    config::database same = kinds(false);
    same.m_acoustic_kind = "x";
    EXPECT_EQ(compact_entry_name(same, "s", "k", "x"), "s\x82\xA2\x82k\x81x") << "the vocoder code wins";
}

TEST(EntryNames, TextualNamesSpellTheLevels)
{
    const auto record = kinds(false);
    // An empty qualifier leaves just the dot and the kind as the last part.
    EXPECT_EQ(textual_entry_name(record, "s", "", "y"), "/s/ac/.y");
    EXPECT_EQ(textual_entry_name(record, "s", "k", "txt"), "/s/label/k.txt");
    EXPECT_EQ(textual_entry_name(kinds(true), "s", "k", "y"), "/s/enc/k.y");
    EXPECT_EQ(textual_entry_name(record, "master-config", "", ""), "/master-config");
    EXPECT_EQ(textual_entry_name(record, "soft", "config", ""), "/soft/config");
    EXPECT_EQ(textual_entry_name(record, "ude", "unit", ""), "/ude-unit.weights");
    EXPECT_EQ(textual_entry_name(record, "voice", "item", ""), "/voice");
}

} // namespace
} // namespace qlx
