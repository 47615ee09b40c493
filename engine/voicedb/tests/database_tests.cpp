/*
 * Builds runtime databases from synthetic voices and follows them from records and the phoneme
 * index down to units, labels and loaded frames. A voice description is changed first, then
 * written, opened by a loader and handed to the database, whose constructor does the reading and
 * leaves the outcome in complete() and problem(). Units are light references into a database by
 * record and position, so the database must outlive them. The remaining tests cover faulty voices,
 * the sequence cache and units that point outside a record.
 */
#include "engine/voicedb/database.h"
#include "engine/voicedb/tests/voice_fixtures.h"

#include "engine/language/environment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qlx {
namespace {

using namespace qlx::testing;

// Members are destroyed in reverse order, so the database goes before the loader it was built on.
// Keep loader declared first.
struct opened {
    std::unique_ptr<database_loader_nofs> loader;
    std::unique_ptr<database> db;
};

// The phonemes are registered before the database is constructed, because its language environment
// loads them. A test that constructs a database without this helper has to register them itself.
opened build(const synthvoice::standard_voice& voice, bool records_only = false, bool with_environment = true)
{
    register_phonemes();
    opened o;
    o.loader = open_standard(voice);
    o.db = std::make_unique<database>(*o.loader, records_only, with_environment);
    return o;
}

// Adds a sub-database of group "soft" whose items are named i0, i1 and so on, with three labels
// each. It must be entered both in the configuration, which declares the name and group, and in
// subs, which holds the content.
void add_sub(synthvoice::standard_voice& voice, const std::string& name, int items)
{
    voice.config.m_sub_database_names.push_back(name);
    voice.config.m_sub_database_groups[name] = "soft";
    synthvoice::sub_database sub;
    sub.name = name;
    for (int i = 0; i < items; ++i) {
        synthvoice::item it;
        it.name = "i" + std::to_string(i);
        it.labels = synthvoice::make_labels(3);
        it.thumb_frames = 2;
        sub.items.push_back(it);
    }
    voice.subs.push_back(sub);
}

TEST(RuntimeDatabase, ASyntheticVoiceOpensEndToEndAndServesUnitsAndFrames)
{
    const auto o = build(synthvoice::make_standard_voice(2, 3, 8, 4, 20));
    ASSERT_TRUE(o.db->complete()) << o.db->problem();
    // Two sub-databases of three items give six records in declared order, so records 0 to 2
    // belong to the first and 4 to the second.
    ASSERT_EQ(o.db->records.size(), 6u);
    EXPECT_NE(o.db->records[0].sub_name, o.db->records[4].sub_name);
    EXPECT_EQ(o.db->records[4].group, "normal");
    const auto units = o.db->find_units("k", "", false);
    ASSERT_EQ(units.size(), 12u) << "two k per item";
    // Units come back ordered by record and then by position. Record 0 holds the first two, which
    // makes units[2] the first one of record 1.
    EXPECT_EQ(units[0].record_index, 0);
    EXPECT_EQ(units[0].unit_index, 1);
    EXPECT_EQ(units[2].record_index, 1);
    EXPECT_EQ(o.db->find_units("k", "normal", false).size(), 12u);
    EXPECT_EQ(o.db->find_units("k", "normal", true).size(), 12u);
    EXPECT_TRUE(o.db->find_units("k", "loud", false).empty());
    EXPECT_TRUE(o.db->find_units("zz", "", false).empty());

    const unit_ref unit = units[0];
    EXPECT_EQ(unit.phoneme(), "k");
    // A width of 1 asks for one neighbour on either side, giving three names with the unit's own
    // in the middle.
    EXPECT_EQ(unit.phoneme_parts(1), (std::vector<std::string> {"aa", "k", "iy"}));
    EXPECT_NEAR(unit.duration(), 0.05, 1e-12);
    ASSERT_TRUE(unit.sub_record().thumb);
    EXPECT_EQ(unit.sub_record().thumb->stored_count(), 4);

    auto& record = o.db->records[static_cast<size_t>(unit.record_index)];
    // The loader is probed before its frame count and period are used, since the count reads -1
    // until then.
    ASSERT_TRUE(record.vocoder_loader->exists());
    const int count = record.vocoder_loader->frame_count();
    EXPECT_EQ(count, 20);
    const auto span = unit.label();
    const int first = static_cast<int>(span.start / record.vocoder_loader->frame_period());
    // The end is truncated and then raised by one, so that the frame in which the label ends is
    // included. The cap at count matters because a range past the table's end is refused as a
    // whole.
    const int last = std::min(count, static_cast<int>(span.end / record.vocoder_loader->frame_period()) + 1);
    auto frames = record.vocoder_loader->load_range(first, last);
    ASSERT_TRUE(frames);
    EXPECT_GT(frames->frame_at(first)->f0(), 199.0);
    auto acoustic = record.acoustic_loader->load_range(first, last);
    ASSERT_TRUE(acoustic);
    // release() passes ownership to the caller, hence the unique_ptr. The plain block counts just
    // the loaded frames, unlike the ranged one, which is addressed by table position.
    std::unique_ptr<acoustic_block> plain(acoustic->release());
    EXPECT_EQ(plain->size(), last - first);
}

TEST(RuntimeDatabase, GroupDurationsRunFromVowelToVowel)
{
    auto voice = synthvoice::make_standard_voice(1, 1, 0, 2, 0);
    qlx::label_list labels;
    labels.push_back("k", true, 0.1);
    labels.push_back("aa", true, 0.3);
    labels.push_back("n", true, 0.35);
    labels.push_back("aa", true, 0.65);
    voice.subs[0].items[0].labels = labels;
    const auto o = build(voice);
    ASSERT_TRUE(o.db->complete()) << o.db->problem();
    const auto& durations = o.db->records[0].group_durations;
    ASSERT_EQ(durations.size(), 4u);
    // The labels last 0.1, 0.2, 0.05 and 0.3. A group starts at a vowel and runs up to the next
    // one, so the first "aa" and the "n" share 0.2 + 0.05 = 0.25. The leading "k" and the last
    // "aa" stand alone.
    const double expected[] = {0.1, 0.25, 0.25, 0.3};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(durations[i], expected[i], 1e-12);
    EXPECT_NEAR(o.db->make_unit(0, 2).group_duration(), 0.25, 1e-12);
    // Without the language environment no group durations are worked out, and a unit then reads
    // 0.0 instead of failing.
    const auto without = build(voice, false, false);
    EXPECT_TRUE(without.db->records[0].group_durations.empty());
    EXPECT_EQ(without.db->make_unit(0, 2).group_duration(), 0.0);
}

TEST(RuntimeDatabase, IncompleteVoicesSayWhatIsMissing)
{
    struct Case {
        const char* name;
        void (*damage)(synthvoice::standard_voice&);
        const char* problem;
        // The number of records present although the voice is incomplete. A sub-database that
        // cannot be listed ends the loading, so a fault in sub1 leaves the two records of sub0.
        // Faults inside items leave all 3 * 2 = 6.
        size_t records;
    };
    // Several label time cases look for the same words because one message covers times that are
    // not finite, negative or running backwards.
    const Case cases[] = {
        {"sub-database without items", [](auto& v) { v.subs[1].items.clear(); }, "lists no items", 2},
        {"sub-database without configuration", [](auto& v) { v.subs[1].write_config = false; }, "lists no items", 2},
        {"damaged sub-database configuration", [](auto& v) { v.raw_entries["sub1\x82\x93"] = "\xFF\xFE\0\0\x01\0\0\0"; }, "damaged", 2},
        {"item without labels", [](auto& v) { v.subs[0].items[1].labels = {}; }, "item 'item1' of sub-database 'sub0' has no labels", 6},
        {"missing thumbnail", [](auto& v) { v.subs[2].items[0].thumb_frames = 0; }, "no usable thumbnail", 6},
        {"label time not a number", [](auto& v) { v.subs[0].items[1].labels.ends[2] = std::nan(""); },
         "item 'item1' of sub-database 'sub0' has label times that are not finite, run backwards", 6},
        {"label times running backwards", [](auto& v) { v.subs[1].items[0].labels.ends[1] = 0.01; }, "run backwards", 6},
        {"negative first label time", [](auto& v) { v.subs[1].items[0].labels.ends[0] = -0.05; }, "run backwards", 6},
        {"infinite point label time", [](auto& v) { v.subs[2].items[1].point_labels.ends[1] = INFINITY; }, "run backwards", 6},
        {"last label time past an hour", [](auto& v) { v.subs[2].items[1].labels.ends.back() = 1e6; }, "run past an hour", 6},
        // Sung through the studio's table, an unknown name would be sung through no number.
        {"phoneme the language's table lacks", [](auto& v) { v.subs[1].items[0].labels.names[2] = "a"; },
         "the phoneme \"a\", which the english \"arpabet\" phoneme table lacks", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto voice = synthvoice::make_standard_voice(3, 2, 4, 2, 0);
        c.damage(voice);
        const auto o = build(voice);
        EXPECT_FALSE(o.db->complete());
        EXPECT_NE(o.db->problem().find(c.problem), std::string::npos) << o.db->problem();
        EXPECT_EQ(o.db->records.size(), c.records);
        // The index stays empty for an incomplete voice even when all its records are there, so no
        // unit can be found in it.
        EXPECT_TRUE(o.db->index.empty());
    }
}

TEST(RuntimeDatabase, SubDatabaseNamesAreTakenAsDeclared)
{
    auto voice = synthvoice::make_standard_voice(1, 1, 4, 2, 0);
    // With thumbnails declared absent, the null thumb checked at the end does not make the voice
    // incomplete.
    voice.config.m_acoustic.has_thumbs = false;
    add_sub(voice, "singing", 1);
    add_sub(voice, "Singing", 2);
    // subs[2] is "Singing", so its second item has no name. It becomes record 2, after sub0's item
    // and i0, and its key reads "2".
    voice.subs[2].items[1].name = "";
    register_phonemes();
    opened o;
    o.loader = open_standard(voice);
    // The declared order, with sub0 declared twice (listing the configuration keeps each once).
    o.loader->config.m_sub_database_names = {"sub0", "singing", "Singing", "sub0"};
    o.db = std::make_unique<database>(*o.loader, false, true);
    ASSERT_TRUE(o.db->complete()) << o.db->problem();
    ASSERT_EQ(o.db->records.size(), 4u) << "singing skipped, Singing loaded, sub0 twice";
    EXPECT_EQ(o.db->item_key(2), "2");
    EXPECT_EQ(o.db->records[2].labels.size(), 3);
    // Each item has one "aa". The item of sub0 counts twice because it is loaded twice, and the
    // two items of "Singing" add two more; these are also the two in group "soft".
    EXPECT_EQ(o.db->find_units("aa", "", false).size(), 2u + 2u);
    EXPECT_EQ(o.db->find_units("aa", "soft", false).size(), 2u);
    EXPECT_EQ(o.db->records[0].thumb, nullptr);
}

TEST(RuntimeDatabase, RecordsOnlyAndEmptyConfigurations)
{
    // With records_only set the items are still listed as records, but neither labels nor index
    // are filled.
    const auto names = build(synthvoice::make_standard_voice(1, 2, 4, 2, 0), true);
    ASSERT_EQ(names.db->records.size(), 2u);
    EXPECT_TRUE(names.db->records[0].labels.empty());
    EXPECT_TRUE(names.db->index.empty());
    const auto nothing = build(synthvoice::make_standard_voice(0, 0, 0, 0, 0));
    // A voice that declares no sub-databases counts as complete, not as faulty.
    EXPECT_TRUE(nothing.db->complete());
    EXPECT_TRUE(nothing.db->records.empty());
}

TEST(RuntimeDatabase, UnknownLanguagesRaiseTheFrontEndsError)
{
    auto voice = synthvoice::make_standard_voice(1, 1, 4, 2, 0);
    voice.config.m_language = "klingon";
    // The error leaves the database constructor as an exception; it is not turned into a problem()
    // text as the faults above are.
    EXPECT_THROW(build(voice), clf::environment::invalid_language_error);
}

TEST(SequenceCache, StoresFindsAndReplaces)
{
    const auto o = build(synthvoice::make_standard_voice(0, 0, 0, 0, 0));
    auto& cache = o.db->cache;
    std::vector<float> out {9};
    EXPECT_FALSE(cache.find({1, 2}, out));
    // A failed lookup must leave the caller's vector as it was.
    EXPECT_EQ(out, std::vector<float> {9});
    cache.store({1, 2}, {3});
    cache.store({2, 1}, {4});
    cache.store({1, 2}, {5});
    // {1, 2} and {2, 1} are different keys, and the third store replaced the first, so two entries
    // remain.
    EXPECT_EQ(cache.size(), 2);
    ASSERT_TRUE(cache.find({1, 2}, out));
    EXPECT_EQ(out, std::vector<float> {5});
}

TEST(UnitRef, NeighboursLabelsAndContexts)
{
    auto voice = synthvoice::make_standard_voice(1, 1, 0, 2, 0);
    qlx::label_list labels;
    labels.push_back("aa", true, 0.1);
    labels.push_back("b", true, 0.3);
    // "d" is the one label with its flag off, which the flagged_pair checks below depend on.
    labels.push_back("d", false, 0.4);
    voice.subs[0].items[0].labels = labels;
    voice.subs[0].items[0].point_labels = {};
    const auto o = build(voice);
    const unit_ref first = o.db->make_unit(0, 0);
    EXPECT_TRUE(first.is_first());
    // Stepping back from the first unit gives position -1, which reads as silence of no length, so
    // callers can look at neighbours without testing the ends.
    const unit_ref before = first.prev();
    EXPECT_EQ(before.unit_index, -1);
    EXPECT_EQ(before.phoneme(), "sil");
    EXPECT_EQ(before.label().name, "sil");
    EXPECT_EQ(before.duration(), 0.0);
    EXPECT_FALSE(before.flagged_pair(true));
    EXPECT_EQ(first.phoneme_parts(2), (std::vector<std::string> {"sil", "sil", "aa", "b", "d"}));
    EXPECT_EQ(o.db->make_unit(0, 2).phoneme_parts(1), (std::vector<std::string> {"b", "d", "sil"}));
    EXPECT_EQ(o.db->make_unit(0, 1).phoneme_parts(0), std::vector<std::string> {"b"});
    // Without point labels the point is the middle of the label, (0.1 + 0.3) / 2 = 0.2.
    EXPECT_NEAR(o.db->make_unit(0, 1).label().point, 0.2, 1e-12);
    // The argument picks the neighbour. Backwards, "aa" and "b" are both flagged; forwards, "d" is
    // not.
    EXPECT_TRUE(o.db->make_unit(0, 1).flagged_pair(false));
    EXPECT_FALSE(o.db->make_unit(0, 1).flagged_pair(true));
    EXPECT_TRUE(o.db->make_unit(0, 2).is_last());

    // A unit that points at no voice, or at a record the voice lacks, reads as silence.
    for (const unit_ref nowhere : {unit_ref(), o.db->make_unit(7, 0), o.db->make_unit(-1, 0)}) {
        EXPECT_EQ(nowhere.phoneme(), "sil");
        EXPECT_EQ(nowhere.duration(), 0.0);
        EXPECT_EQ(nowhere.group_duration(), 0.0);
        EXPECT_FALSE(nowhere.flagged_pair(true));
        EXPECT_TRUE(nowhere.is_last());
        EXPECT_EQ(nowhere.phoneme_parts(1), (std::vector<std::string> {"sil", "sil", "sil"}));
    }

    // Two points now serve three labels, so the third unit has none of its own.
    voice.subs[0].items[0].point_labels = synthvoice::make_labels(2);
    const auto pointed = build(voice);
    EXPECT_EQ(pointed.db->make_unit(0, 0).label().point, 0.0);
    EXPECT_NEAR(pointed.db->make_unit(0, 1).label().point, 0.05, 1e-12);
    EXPECT_NEAR(pointed.db->make_unit(0, 2).label().point, 0.05, 1e-12) << "clamped to the last point";
}

} // namespace
} // namespace qlx
