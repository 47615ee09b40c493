/*
 * Checks the configuration records one item at a time, without a file between. Helpers build items
 * from plain names, take puts them into a record, and the fields or a fresh listing show the
 * effect. A bad item is expected to come back as false, not as an exception, and most refusal
 * cases also check what the record holds afterwards. Round trips list a record, feed the items to
 * a new one and compare fields, which covers to_items and take together. The common record comes
 * first, then the database, sub-database and mu_voice records.
 */
#include "engine/voicedb/types/common_master.h"
#include "engine/voicedb/types/config_file.h"
#include "engine/voicedb/types/database_config.h"
#include "engine/voicedb/types/mu_voice_config.h"
#include "engine/voicedb/types/scramble.h"
#include "engine/voicedb/types/sub_config.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qlx::config {
namespace {

// Records compare keys in scrambled form, so the plain name is scrambled here; an item with the
// plain one would not be recognised.
item strings_item(const std::string& plain, std::vector<std::string> values)
{
    item made;
    made.kind = string_list;
    made.key = scramble_name(plain);
    made.strings = std::move(values);
    return made;
}

item numbers_item(const std::string& plain, std::vector<double> values)
{
    item made;
    made.kind = number_list;
    made.key = scramble_name(plain);
    made.numbers = std::move(values);
    return made;
}

// The copy starts fresh, so a field that to_items leaves out or take ignores comes back as its
// default and fails the comparison, provided the test gave it another value. finalize comes last,
// when every item has been taken.
template <typename Record>
Record round_trip(const Record& original)
{
    Record copy;
    for (const auto& listed : original.to_items())
        EXPECT_TRUE(copy.take(listed));
    copy.finalize();
    return copy;
}

// Because scrambling undoes itself, one function serves both directions between the plain names of
// a text file and the keys held in items.
TEST(ConfigScramble, UndoesItselfAndKeepsTheLength)
{
    EXPECT_EQ(scramble_name(scramble_name("frame-period")), "frame-period");
    EXPECT_EQ(scramble_name("language").size(), 8u);
    EXPECT_NE(scramble_name("language"), "language");
}

TEST(CommonMaster, FreshRecordListsItsDefaults)
{
    common_master record;
    const auto items = record.to_items();
    EXPECT_EQ(items.size(), 18u);
    EXPECT_EQ(record.m_settings, synth_settings());
    EXPECT_EQ(record.m_settings.band_edges, (std::vector<double> {2000, 4000, 8000}));
}

TEST(CommonMaster, PeriodsTakeOneNumberOrAFraction)
{
    common_master record;
    // The numerator is truncated before the division, so 220.9 over 44100 gives 220 / 44100 and
    // not 220.9 / 44100.
    ASSERT_TRUE(record.take(numbers_item("ratio-period", {220.9, 44100})));
    EXPECT_EQ(record.m_settings.ratio_numerator, 220);
    EXPECT_DOUBLE_EQ(record.m_settings.ratio_period, 220.0 / 44100.0);
    // A single number is the period itself. It leaves the numerator of the earlier fraction in
    // place, so a numerator of 220 alone does not say that the period came from a fraction.
    ASSERT_TRUE(record.take(numbers_item("ratio-period", {0.004})));
    EXPECT_EQ(record.m_settings.ratio_period, 0.004);
    EXPECT_EQ(record.m_settings.ratio_numerator, 220);
}

TEST(CommonMaster, ZeroOrNaNDenominatorIsRefusedInsteadOfGivingAnInfinitePeriod)
{
    // NaN is tried beside zero because it compares unequal to zero and would pass a plain test for
    // it. The refusal must come before anything is stored, so the numerator stays 0 as well.
    for (double denominator : {0.0, std::nan("")}) {
        common_master record;
        EXPECT_FALSE(record.take(numbers_item("ratio-period", {220, denominator})));
        EXPECT_EQ(record.m_settings.ratio_period, 0.0);
        EXPECT_EQ(record.m_settings.ratio_numerator, 0);
    }
}

TEST(CommonMaster, ValuesAreTruncatedListedAndChecked)
{
    common_master record;
    EXPECT_TRUE(record.take(numbers_item("grid-points", {4.9})));
    EXPECT_EQ(record.m_settings.noise_spectrum_bins, 4);
    // Truncation goes toward zero: -4.9 becomes -4, where rounding down would give -5.
    EXPECT_TRUE(record.take(numbers_item("grid-points", {-4.9})));
    EXPECT_EQ(record.m_settings.noise_spectrum_bins, -4);
    EXPECT_FALSE(record.take(numbers_item("grid-points", {1e12}))) << "does not fit 32 bits";
    EXPECT_FALSE(record.take(numbers_item("grid-points", {std::nan("")})));
    EXPECT_FALSE(record.take(numbers_item("grid-points", {}))) << "no value";
    EXPECT_FALSE(record.take(strings_item("language", {})));
    // An empty list is refused where a single value is wanted, but for a list setting it is a
    // value of its own and replaces the three default band edges.
    EXPECT_TRUE(record.take(numbers_item("band-edges", {})));
    EXPECT_TRUE(record.m_settings.band_edges.empty());
    EXPECT_FALSE(record.take(strings_item("no-such-key", {"x"})));
}

TEST(CommonMaster, ExtrasAndCategoriesKeepTheFirstValue)
{
    common_master record;
    // The kind decides before the key: an extra item named like a known setting goes to the extras
    // and leaves that setting alone.
    item extra_item;
    extra_item.kind = extra;
    extra_item.key = scramble_name("language");
    extra_item.strings = {"free text"};
    EXPECT_TRUE(record.take(extra_item));
    EXPECT_EQ(record.m_language, "");
    EXPECT_EQ(record.m_extras.size(), 1u);
    EXPECT_TRUE(record.take(strings_item("phoneme-category", {"a", "vowel"})));
    // A second category for the same phoneme is accepted but changes nothing, so take returning
    // true does not mean that the value was stored. An item with a phoneme and no category is
    // refused.
    EXPECT_TRUE(record.take(strings_item("phoneme-category", {"a", "stop"})));
    EXPECT_FALSE(record.take(strings_item("phoneme-category", {"k"})));
    EXPECT_EQ(record.m_phoneme_categories.at("a"), "vowel");
}

TEST(CommonMaster, ListingAndTakingBackGivesTheSameRecord)
{
    common_master record;
    record.m_language = "english";
    record.m_settings.ratio_period = 0.004; // one-number form: listed as itself, not as the frame period
    // The two periods differ on purpose, so that listing one in place of the other would show in
    // the comparison.
    record.m_settings.frame_period = 0.01;
    record.m_settings.band_edges = {1000, 3000};
    record.m_phoneme_categories["a"] = "vowel";
    const auto copy = round_trip(record);
    EXPECT_EQ(copy.m_settings, record.m_settings);
    EXPECT_EQ(copy.m_language, "english");
    EXPECT_EQ(copy.m_phoneme_categories, record.m_phoneme_categories);
}

TEST(DatabaseConfig, FreshRecordHoldsItsDefaults)
{
    database record;
    EXPECT_EQ(record.m_acoustic.floor, -1000.0f);
    EXPECT_EQ(record.m_acoustic.window, "full");
    EXPECT_EQ(record.m_acoustic.window_parameter, 1.0);
    EXPECT_EQ(record.m_selection_weight_2, 0.25);
    EXPECT_EQ(record.m_output_lower_limit, -24.0);
    EXPECT_EQ(record.m_voice_transformer_factor, 1.0);
}

TEST(DatabaseConfig, AcousticSettingsAndFrameSizes)
{
    database record;
    EXPECT_TRUE(record.take(numbers_item("acoustic-frame-period", {220, 44100})));
    EXPECT_DOUBLE_EQ(record.m_acoustic.frame_period, 220.0 / 44100.0);
    // The refused fraction must leave the earlier one whole; the listing at the end of the test
    // still finds 220 and 44100.
    EXPECT_FALSE(record.take(numbers_item("acoustic-frame-period", {220, 0})));
    EXPECT_TRUE(record.take(numbers_item("acoustic-dimension", {66.9})));
    EXPECT_EQ(record.m_acoustic.dimension, 66);
    EXPECT_TRUE(record.take(numbers_item("distance-floor", {0.1})));
    // The number arrives as a double and is kept as a float, so it is compared with 0.1f and not
    // with 0.1.
    EXPECT_EQ(record.m_acoustic.floor, 0.1f);
    // This one item sets two fields, the first part size of the acoustic frames and the
    // coefficient count of the codec, and a change to either has to keep them equal.
    EXPECT_TRUE(record.take(numbers_item("coder-order-a", {24})));
    EXPECT_EQ(record.m_acoustic.first_size, 24);
    EXPECT_EQ(record.m_settings.codec_coefficients, 24);
    const auto listed = record.to_items();
    const auto period = std::find_if(listed.begin(), listed.end(),
                                     [](const item& i) { return i.key == scramble_name("acoustic-frame-period"); });
    ASSERT_NE(period, listed.end());
    // The period is listed as its two numbers and not as their quotient, so reading it back
    // repeats the same division.
    EXPECT_EQ(period->numbers, (std::vector<double> {220, 44100}));
}

TEST(DatabaseConfig, PitchBanksServeNotesByThreshold)
{
    database record;
    // A bank may give its name alone, an offset from its own note, or another note as threshold.
    // With C4 as note 60, auto-2 puts the threshold at 58, and F4 starts bank G4 at 65.
    EXPECT_TRUE(record.take(strings_item("pitch-bank-threshold", {"A3"})));
    EXPECT_TRUE(record.take(strings_item("pitch-bank-threshold", {"C4", "auto-2"})));
    EXPECT_TRUE(record.take(strings_item("pitch-bank-threshold", {"G4", "F4"})));
    record.finalize();
    ASSERT_EQ(record.m_pitch_bank_table.size(), 3u);
    EXPECT_EQ(record.m_pitch_bank_table[1].threshold, 58);
    struct Case {
        std::int32_t note;
        const char* bank;
    };
    // A note goes to the bank with the highest threshold not above it: 57 is still A3, 58 is C4,
    // 64 is C4 and 65 is G4. Note 40 lies below every threshold and falls to the lowest bank.
    for (const auto& c : {Case {40, "A3"}, Case {57, "A3"}, Case {58, "C4"}, Case {64, "C4"}, Case {65, "G4"}}) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(database::pitch_bank_for_note(record, c.note), c.bank);
    }
    // With no thresholds declared the default bank serves the note.
    database empty;
    empty.m_default_pitch_bank = "main";
    EXPECT_EQ(database::pitch_bank_for_note(empty, 60), "main");
    EXPECT_EQ(round_trip(record).m_pitch_bank_table, record.m_pitch_bank_table);
}

TEST(DatabaseConfig, MalformedBankNamesAndRepeatedBankNamesSurviveListing)
{
    database record;
    EXPECT_TRUE(record.take(strings_item("pitch-bank-threshold", {"bad!", "auto3"})));
    // The repeated name uses up a place, which leaves G4 at index 2. The listing has to keep that
    // gap, since writing only the distinct names would move G4 to 1.
    EXPECT_TRUE(record.take(strings_item("pitch-banks", {"C4", "C4", "G4"})));
    EXPECT_EQ(record.m_pitch_bank_index.at("G4"), 2);
    const auto copy = round_trip(record);
    EXPECT_EQ(copy.m_pitch_bank_table, record.m_pitch_bank_table);
    EXPECT_EQ(copy.m_pitch_bank_index, record.m_pitch_bank_index);
}

TEST(DatabaseConfig, DeclarationsFillGroupsAndPermissions)
{
    database record;
    // The strings are group, name and tag. Declaring soft again adds its name to the list a second
    // time but keeps the first tag, breathy, while the group voice is listed once.
    EXPECT_TRUE(record.take(strings_item("sub-database", {"voice", "soft", "breathy"})));
    EXPECT_TRUE(record.take(strings_item("sub-database", {"voice", "soft", "other"})));
    // A group declared by itself also enters the list of sub-database names, after the two entries
    // for soft.
    EXPECT_TRUE(record.take(strings_item("group", {"normal"})));
    EXPECT_TRUE(record.take(strings_item("group-permission", {"normal", "soft"})));
    EXPECT_EQ(record.m_sub_database_names, (std::vector<std::string> {"soft", "soft", "normal"}));
    EXPECT_EQ(record.m_group_names, (std::vector<std::string> {"voice", "normal"}));
    EXPECT_EQ(record.m_sub_database_tags.at("soft"), "breathy");
    // The table is asked by member first and group second, and it is not symmetric: the permission
    // puts soft under normal, but normal does not come under voice.
    EXPECT_TRUE(database::group_table_has(record.m_group_table, "soft", "voice"));
    EXPECT_TRUE(database::group_table_has(record.m_group_table, "soft", "normal"));
    EXPECT_FALSE(database::group_table_has(record.m_group_table, "normal", "voice"));
    EXPECT_FALSE(record.take(strings_item("transformer-chain", {"only-name"})));
    const auto copy = round_trip(record);
    EXPECT_EQ(copy.m_sub_database_groups, record.m_sub_database_groups);
    EXPECT_EQ(copy.m_group_table, record.m_group_table);
}

TEST(SubConfig, CountedNamesAreTakenOrRefused)
{
    struct Case {
        std::vector<std::string> strings;
        bool taken;
        std::vector<std::string> items;
    };
    // Strings beyond the count are ignored, and a count that is not a number reads as 0, so that
    // block is taken with no names. The count 2147483647 checks that adding one to it does not
    // wrap round and pass the size test.
    const Case cases[] = {
        {{"2", "a", "b", "c"}, true, {"a", "b"}},
        {{"3", "a", "b"}, false, {}},
        {{"0"}, true, {}},
        {{"x", "a"}, true, {}},
        {{"-1"}, false, {}},
        {{"2147483647", "a"}, false, {}},
        {{}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strings.size());
        sub record;
        // The old name shows that both outcomes clear the list: a refused block does not keep what
        // was there before.
        record.m_items = {"old"};
        item value;
        value.kind = line_block;
        // The key comes from the record's own listing, so the test need not know the name behind
        // it.
        value.key = record.to_items().front().key;
        value.strings = c.strings;
        EXPECT_EQ(record.take(value), c.taken);
        EXPECT_EQ(record.m_items, c.items);
    }
    sub named;
    named.m_items = {"a", "b"};
    EXPECT_EQ(named.to_items().front().strings, (std::vector<std::string> {"2", "a", "b"}));
    EXPECT_EQ(round_trip(named).m_items, named.m_items);
}

TEST(MuVoiceConfig, ListsItsDefaultsAndRestoresEveryListedField)
{
    mu_voice record;
    // The sum goes group by group, so a new item changes one term. Its first term equals the
    // number of items a fresh common_master lists.
    EXPECT_EQ(record.to_items().size(), 18u + 8 + 2 + 6 + 1 + 1 + 2 + 3 + 2);
    record.m_duration_type = "gen2";
    record.m_closure_threshold = 0.05;
    // C6 lies at about 1046.5 Hz with A4 at 440, so the note and the number agree; the comparison
    // below allows 0.1 between the original and the restored pitch.
    record.m_timbre.pitch_max_note = "C6";
    record.m_timbre.pitch_max = 1046.5f;
    record.m_post.pitch_min = 80.0f;
    record.m_vocoder.control_b_voiced = {1.0f, 2.0f};
    record.m_vocoder.voicing_source = 1;
    record.m_vocoder.centroid_threshold = 0.25f;
    record.m_smoother.enabled = true;
    record.m_smoother.window_length = 7;
    record.m_post.harmonic_eq = {3.0f};
    record.m_settings.vocoder_sample_rate = 22050.0;
    const auto copy = round_trip(record);
    EXPECT_EQ(copy.m_duration_type, "gen2");
    EXPECT_EQ(copy.m_closure_threshold, 0.05);
    EXPECT_EQ(copy.m_timbre.pitch_max_note, "C6");
    EXPECT_NEAR(copy.m_timbre.pitch_max, 1046.5f, 0.1f);
    // Whole structures are compared here, so fields the test did not set must come back as their
    // defaults too.
    EXPECT_EQ(copy.m_vocoder, record.m_vocoder);
    EXPECT_EQ(copy.m_smoother, record.m_smoother);
    EXPECT_EQ(copy.m_post.pitch_min, 80.0f);
    EXPECT_EQ(copy.m_post.harmonic_eq, record.m_post.harmonic_eq);
    EXPECT_EQ(copy.m_settings.vocoder_sample_rate, 22050.0);
}

TEST(MuVoiceConfig, DamagedItemsAreRefusedInsteadOfThrowingOrReadingNothing)
{
    struct Case {
        const char* name;
        item value;
        bool taken;
    };
    // The weighted mode needs a numeric parameter as its second string. An unknown mode name
    // counts as taken, although it has no effect.
    const Case cases[] = {
        {"empty model string list", strings_item("duration-model", {}), false},
        {"empty number list", numbers_item("timbre-scale-low", {}), false},
        {"mode parameter not a number", strings_item("vocoder-mode", {"weighted", "abc"}), false},
        {"mode parameter out of range", strings_item("vocoder-mode", {"weighted", "1e99"}), false},
        {"mode parameter missing", strings_item("vocoder-mode", {"weighted"}), false},
        {"unknown mode changes nothing", strings_item("vocoder-mode", {"other"}), true},
        {"window out of range", numbers_item("smoother-window", {1e20}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mu_voice record;
        EXPECT_EQ(record.take(c.value), c.taken);
        // Comparing all vocoder settings with the defaults shows that a bad parameter does not
        // leave the mode half set: it has to be read before anything is stored.
        EXPECT_EQ(record.m_vocoder, mu_voice::vocoder_settings());
        EXPECT_EQ(record.m_duration_model, "");
    }
    mu_voice record;
    // The window length is truncated toward zero like the other whole numbers, and a negative one
    // is accepted as it stands.
    EXPECT_TRUE(record.take(numbers_item("smoother-window", {-2.9})));
    EXPECT_EQ(record.m_smoother.window_length, -2);
}

} // namespace
} // namespace qlx::config
