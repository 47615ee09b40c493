/*
 * Runs the unit planner on synthetic singing voices, from phoneme targets through candidates and
 * lattice costs to the chosen path. Some tests call plan_units as a whole; others run
 * make_targets, find_candidates, prepare_lattice and search_path by hand, in that order, to
 * inspect or overwrite what lies between. planning_fixture builds the database and planner from a
 * voice, while segment_of and names write the score in short form. A voice must be damaged before
 * the fixture is made from it, because the fixture's constructor is what loads the networks and
 * rules.
 */
#include "engine/standard/engine/unit_planner.h"

#include "engine/standard/engine/tests/singing_database.h"
#include "tools/synthvoice/standard_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace qlx {
namespace {

// A runtime database of a synthetic voice, its planner and the distance settings it points at.
struct planning_fixture : testing::singing_database {
    // The base loads the voice first, then distance is built from the loaded settings, and last
    // the planner is given its address.
    explicit planning_fixture(const synthvoice::standard_voice& voice)
        : singing_database(voice), distance(loader->config.m_acoustic),
          planner(load_unit_planner(*loader, db->environment, &distance))
    {
    }

    // Declared before planner, so it is built earlier and destroyed later than the planner that
    // points at it. The fixture must stay where it was built for the same reason.
    acoustic_distance distance;
    // Null when the voice's networks or rules cannot be used, so a test checks it before planning.
    std::unique_ptr<unit_planner> planner;
};

// Only the fields given here are set; the rest of the segment and of its source note keep their
// defaults.
note_segment segment_of(std::vector<std::string> phonemes, std::int32_t pitch, double duration = 0.4, std::int32_t borrowed = 0)
{
    note_segment s;
    s.source.pitch = pitch;
    s.source.duration = duration;
    s.phonemes = std::move(phonemes);
    s.borrowed = borrowed;
    return s;
}

// Wraps a braced list so that it can stand inside a gtest macro, where its bare commas would split
// the arguments.
std::vector<std::string> names(std::initializer_list<const char*> list)
{
    return {list.begin(), list.end()};
}

TEST(UnitPlanner, TargetsHoldTheirContextWindowsAndSubDatabases)
{
    planning_fixture f(synthvoice::make_singing_voice());
    ASSERT_TRUE(f.db->complete()) << f.db->problem();
    ASSERT_TRUE(f.planner);
    // The "k" of the second note is sung before it starts (borrowed by the first segment).
    const std::vector<note_segment> segments {segment_of(names({"sil", "s", "aa", "k"}), 50, 0.4, 1),
                                              segment_of({}, 60),
                                              segment_of(names({"aa", "br", "n"}), 80)};
    const auto targets = f.planner->make_targets(*f.db, segments);
    // 4 + 0 + 3 phonemes: the empty segment adds no target, so indexes 4 to 6 are the third
    // segment.
    ASSERT_EQ(targets.size(), 7u);
    // The window has two slots on each side of the phoneme; those before the start of the score
    // are filled with "sil".
    EXPECT_EQ(targets[0].context, names({"sil", "sil", "sil", "s", "aa"}));
    EXPECT_EQ(targets[3].context, names({"s", "aa", "k", "aa", "sil"})) << "across the empty segment, the breath read as silence";
    EXPECT_EQ(targets[5].phoneme, "br");
    EXPECT_EQ(targets[5].context_at(0), "sil");
    EXPECT_EQ(targets[6].context, names({"aa", "sil", "n", "sil", "sil"}));
    EXPECT_EQ(targets[6].next_phoneme, "sil");
    EXPECT_EQ(targets[1].subdb_name, "low");
    EXPECT_TRUE(targets[1].subdb_default);
    // The borrowed "k" belongs to the next note with a phoneme (pitch 60, "low"); "aa" of pitch 80
    // is "high"; silences are put 100 behind.
    EXPECT_EQ(targets[4].subdb_name, "high");
    EXPECT_EQ(targets[0].subdb_priority, 0) << "the follower, not the silent side, chooses";
    EXPECT_EQ(targets[5].subdb_name, "high");
    EXPECT_EQ(targets[5].subdb_priority, 0);
    EXPECT_DOUBLE_EQ(targets[4].note_duration, 0.4);

    // With three slots the centre is "b", so offset -1 is "a" and offset 2 lies outside the window
    // and reads as "sil". shifted(true) moves the window one phoneme on and shifted(false) one
    // back; the freed slot becomes "sil".
    phoneme_target t;
    t.context = names({"a", "b", "c"});
    EXPECT_EQ(t.context_at(-1), "a");
    EXPECT_EQ(t.context_at(2), "sil");
    EXPECT_EQ(t.shifted(true).context, names({"b", "c", "sil"}));
    EXPECT_EQ(t.shifted(false).context, names({"sil", "a", "b"}));
}

TEST(UnitPlanner, EveryPhonemeOfTheSungPartGetsAUnitOfItsOwn)
{
    planning_fixture f(synthvoice::make_singing_voice());
    ASSERT_TRUE(f.planner);
    const std::vector<note_segment> segments {segment_of(names({"sil"}), 0, 0.2), segment_of(names({"k", "aa", "s"}), 60),
                                              segment_of(names({"aa", "k", "iy"}), 76), segment_of(names({"sil"}), 0, 0.2)};
    // leading and trailing count segments, not phonemes. Of the 8 phonemes here, 2 and 2 leave out
    // 4 at each end, so nothing remains to be sung.
    struct Case {
        std::int32_t leading;
        std::int32_t trailing;
        std::vector<std::string> sung;
    };
    const Case cases[] = {
        {0, 0, names({"sil", "k", "aa", "s", "aa", "k", "iy", "sil"})},
        {1, 1, names({"k", "aa", "s", "aa", "k", "iy"})},
        {2, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leading);
        // Fresh for each case, since plan_units appends to what it is given.
        std::deque<unit_plan_entry> plan;
        std::deque<unit_lattice_node> trace;
        f.planner->plan_units(*f.db, segments, c.leading, c.trailing, plan, &trace);
        ASSERT_EQ(plan.size(), c.sung.size());
        EXPECT_EQ(trace.size(), plan.size());
        for (std::size_t i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(plan[i].target.phoneme, c.sung[i]);
            EXPECT_EQ(plan[i].unit.phoneme(), c.sung[i]) << i;
            // Only a silence may come back without an embedding.
            EXPECT_FALSE(plan[i].target.context_embedding.empty() && c.sung[i] != "sil");
        }
        // Notes at pitch 60 sing from "low", at 76 from "high".
        for (const auto& entry : plan) {
            if (entry.target.phoneme != "sil") {
                EXPECT_EQ(entry.unit.sub_record().sub_name, entry.target.subdb_name);
            }
        }
    }
    EXPECT_GT(f.db->cache.size(), 0) << "embeddings are shared through the database";
    // An empty score is no error: it gives no lattice node, so there is nothing to throw for and
    // nothing to append.
    std::deque<unit_plan_entry> plan;
    f.planner->plan_units(*f.db, {}, 0, 0, plan, nullptr);
    EXPECT_TRUE(plan.empty());
}

// A consonant is planned from its own recordings wherever it stands: in a cluster, held alone in
// a note between notes of it, and before a silence. The planner once took a recorded silence for
// a held "m" (which then sang nothing) and another consonant's unit for a "t" after an "s".
TEST(UnitPlanner, EveryConsonantIsPlannedFromItsOwnRecordings)
{
    planning_fixture f(synthvoice::make_singing_voice());
    ASSERT_TRUE(f.planner);
    const std::vector<std::vector<std::string>> phrases {
        names({"s", "t", "aa", "r"}), names({"k", "l", "aa", "k"}), names({"p", "r", "aa", "m"}),
        names({"m"}),                 names({"sh"}),                names({"hh", "m"}),
    };
    for (const auto& phonemes : phrases) {
        std::string phrase;
        for (const auto& name : phonemes)
            phrase += name + " ";
        SCOPED_TRACE(phrase);
        // The phrase three times over, legato, as notes of a phrase sing it.
        std::vector<note_segment> segments {segment_of(names({"sil"}), 0, 0.2)};
        // The middle copy has the phrase itself on both sides, so a lone "m" stands between two
        // others, while the outer copies touch the silences.
        for (int i = 0; i < 3; ++i)
            segments.push_back(segment_of(phonemes, 60));
        segments.push_back(segment_of(names({"sil"}), 0, 0.2));
        std::deque<unit_plan_entry> plan;
        // The two silence segments serve as context only, which leaves the phrase three times: 12
        // entries for "s t aa r".
        f.planner->plan_units(*f.db, segments, 1, 1, plan, nullptr);
        ASSERT_EQ(plan.size(), 3 * phonemes.size());
        for (std::size_t i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(plan[i].unit.phoneme(), plan[i].target.phoneme) << i;
        }
    }
}

// Runs the stages one at a time to look at the cost matrices between them. costs[i][j] is the cost
// of candidate i when candidate j of the node before it was chosen.
TEST(UnitPlanner, TheLatticeWeighsTransitions)
{
    planning_fixture f(synthvoice::make_singing_voice());
    ASSERT_TRUE(f.planner);
    auto targets = f.planner->make_targets(*f.db, {segment_of(names({"sil", "k", "aa", "sil"}), 60)});
    auto nodes = f.planner->find_candidates(*f.db, targets);
    ASSERT_EQ(nodes.size(), 4u);
    for (const auto& node : nodes) {
        ASSERT_FALSE(node.candidates.empty());
        EXPECT_LE(node.candidates.size(), 10u);
    }
    unit_planner::prepare_lattice(nodes);
    f.planner->compute_lattice_costs(nodes);
    // The first node has no predecessor, so its rows have a single column.
    EXPECT_EQ(nodes[0].costs.front().size(), 1u);
    EXPECT_EQ(nodes[2].costs.front().size(), nodes[1].candidates.size());
    // A unit followed in its own recording by the next candidate joins at its target cost alone;
    // a successor of a third phoneme costs exactly 50.
    for (std::size_t i = 0; i < nodes[2].candidates.size(); ++i)
        for (std::size_t j = 0; j < nodes[1].candidates.size(); ++j) {
            // The unit that follows candidate j in its own recording. The 50 is expected only when
            // that unit is neither the "aa" wanted here nor of candidate i's phoneme.
            const unit_ref after = nodes[1].candidates[j].next();
            if (after.phoneme() != "aa" && after.phoneme() != nodes[2].candidates[i].phoneme()) {
                EXPECT_EQ(nodes[2].costs[i][j], 50.0);
            }
        }
    const auto entries = f.planner->search_path(nodes);
    ASSERT_EQ(entries.size(), 4u);
    // Each entry costs its matrix entry given the unit chosen before it.
    const auto index_in = [](const unit_lattice_node& node, const unit_ref& unit) {
        // A unit that is not among the candidates gives their count, which the ASSERT_LT below
        // catches.
        return static_cast<std::size_t>(std::find(node.candidates.begin(), node.candidates.end(), unit) - node.candidates.begin());
    };
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::size_t i = index_in(nodes[k], entries[k].unit);
        ASSERT_LT(i, nodes[k].candidates.size());
        // The first node has only column 0; a later node's column is the row chosen one step
        // earlier, which the previous pass has already checked.
        const std::size_t j = k == 0 ? 0 : index_in(nodes[k - 1], entries[k - 1].unit);
        EXPECT_EQ(entries[k].cost, nodes[k].costs[i][j]) << k;
    }
}

// A lattice of one node with costs written by hand shows how the choice is settled. The rank
// counts from 0 in order of cost, and a rank outside the candidates leaves the cheapest.
TEST(UnitPlanner, RevisionHonoursVariantRanksAndKeepsChoicesItCannotCost)
{
    planning_fixture f(synthvoice::make_singing_voice());
    ASSERT_TRUE(f.planner);
    struct Case {
        const char* name;
        std::int32_t rank;
        double duration;
        std::size_t chosen;
    };
    const Case cases[] = {
        {"cheapest", 0, 0.4, 0},
        {"third cheapest by rank", 2, 0.4, 2},
        {"rank beyond the candidates", 50, 0.4, 0},
        {"a note of no duration keeps the search's choice", 0, 0.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto targets = f.planner->make_targets(*f.db, {segment_of(names({"aa"}), 60, c.duration)});
        targets[0].variant_rank = c.rank;
        auto nodes = f.planner->find_candidates(*f.db, targets);
        // Rank 2 needs a third candidate to pick.
        ASSERT_GE(nodes[0].candidates.size(), 3u);
        // Makes room for the costs written by hand below. compute_lattice_costs is not called, so
        // they stay as the search's only matrix costs.
        unit_planner::prepare_lattice(nodes);
        // Matrix costs far apart, so that the duration fit never reorders them.
        for (std::size_t i = 0; i < nodes[0].candidates.size(); ++i)
            nodes[0].costs[i][0] = 100.0 * static_cast<double>(i);
        const auto entries = f.planner->search_path(nodes);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].unit, nodes[0].candidates[c.chosen]);
        // The entry reports the matrix cost alone, without the duration fit: 200 for rank 2.
        EXPECT_EQ(entries[0].cost, 100.0 * static_cast<double>(c.chosen));
    }
}

// Damage shows at one of two points: no planner is built at all, or one is built and planning
// throws before it appends anything.
TEST(UnitPlanner, DamagedVoicesFailCleanly)
{
    struct Case {
        const char* name;
        std::function<void(synthvoice::standard_voice&)> damage;
        bool planner;                       // a planner is still built
        std::vector<std::string> phonemes; // sung when a planner is built; must then throw
    };
    const Case cases[] = {
        {"no context networks", [](auto& v) { v.config.m_unit_model_names.clear(); }, false, {}},
        {"a network cut short", [](auto& v) { v.unit_models["context"].pop_back(); }, false, {}},
        {"a context window of one phoneme", [](auto& v) { v.unit_models["context"] = synthvoice::context_network(8, 4, 1); }, false, {}},
        {"a damaged rule set", [](auto& v) {
             // On a little-endian machine the first four bytes read as 0xFDFD, so the loader picks
             // the binary reader, which must then refuse the data. The explicit length keeps the
             // zero bytes in the string.
             v.raw_entries[synthvoice::entry_of(v.config, "ruleset-data", "")] = std::string("\xFD\xFD\0\0\x05", 5);
         }, false, {}},
        {"a table too small for the phoneme set", [](auto& v) { v.unit_models["context"] = synthvoice::context_network(3, 4, 5); },
         true, names({"sil", "s", "aa", "sil"})},
        {"a phoneme without units and no silence", [](auto&) {}, true, names({"i", "x", "a"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto voice = synthvoice::make_singing_voice();
        c.damage(voice);
        planning_fixture f(voice);
        ASSERT_EQ(static_cast<bool>(f.planner), c.planner);
        if (!f.planner)
            continue;
        std::deque<unit_plan_entry> plan;
        EXPECT_THROW(f.planner->plan_units(*f.db, {segment_of(c.phonemes, 60)}, 0, 0, plan, nullptr), unit_planning_error);
        EXPECT_TRUE(plan.empty());
    }
}

} // namespace
} // namespace qlx
