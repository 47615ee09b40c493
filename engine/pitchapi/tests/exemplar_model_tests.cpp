/*
 * Checks the exemplar pitch model and its first-generation adapter on small synthetic models. A
 * fixture builds a node tree from a chosen table and fixed attribute outputs, a host loads it, and
 * the tests compare predictions, table lookups and curves with values worked out by hand, or check
 * that they stay finite. Two notes of equal pitch are the recurring probe: their query is all
 * zeros, which leaves the table's contents to decide the curve.
 */
#include "engine/pitchapi/f0_exemplar_model.h"
#include "engine/pitchapi/f0model_gen1.h"
#include "engine/pitchapi/note_baseline.h"
#include "engine/pitchapi/tests/pitch_models.h"
#include "engine/pitchapi/tests/pitch_notes.h"
#include "tools/modelimage/layer_nodes.h"
#include "tools/modelimage/pitch_model_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pitchapi_test {
namespace {

namespace pitch_nodes = modelimage::pitch;
using qlx::f0_exemplar_model;

constexpr float exemplar_period = 0.005f;
// Outputs in model units (semitones / 100): no shift, release depth 0.5, attack depth 0.25.
const std::vector<float> attr_outputs{0.0f, 0.005f, 0.0f, 0.0025f, 0.0f};

// Gives null when the model refuses its data, which the damaged-table cases rely on; the other
// tests assert on the result before using it.
std::unique_ptr<f0_exemplar_model> load_exemplars(model_host& host, const modelimage::node& n)
{
    return host.load<f0_exemplar_model>(n, qlx::f0_note_attr_model::attach, f0_exemplar_model::attach);
}

modelimage::node exemplar_node(const pitch_nodes::exemplar_table& table = {})
{
    return pitch_nodes::exemplar_model(table, pitch_nodes::note_attr_model(exemplar_period, attr_outputs));
}

TEST(NoteAttributeModel, DepthsFlipAgainstTheStepExceptAcrossPlainRests)
{
    model_host host;
    auto model = load_exemplars(host, exemplar_node());
    ASSERT_NE(model, nullptr);
    struct Case {
        const char* name;
        qlx::api::f0_note first;
        qlx::api::f0_note second;
        double release;
        double attack;
    };
    // The fixed outputs make the unflipped depths 0.5 and 0.25. A rising step negates the release,
    // a falling or level one the attack, and a plain rest on either side leaves both alone. A
    // leading rest does not count as plain here, so it flips like a sung note.
    const Case cases[] = {
        {"rising", make_note(0.3, 60), make_note(0.3, 64), -0.5, 0.25},
        {"falling", make_note(0.3, 64), make_note(0.3, 60), 0.5, -0.25},
        {"level", make_note(0.3, 60), make_note(0.3, 60), 0.5, -0.25},
        {"into a rest", make_note(0.3, 60), rest(0.3, 64), 0.5, 0.25},
        {"after a trailing rest", make_note(0.3, 60, qlx::trailing_rest), make_note(0.3, 64), 0.5, 0.25},
        {"after a leading rest", make_note(0.3, 60, qlx::leading_rest), make_note(0.3, 64), -0.5, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qlx::api::f0_note> notes{c.first, c.second};
        model->attributes().predict_attributes(notes);
        EXPECT_NEAR(notes[0].depth_right, c.release, 1e-6);
        EXPECT_NEAR(notes[1].depth_left, c.attack, 1e-6);
        // 0.005 × 20 × 3.3333333 is 0.3333 s; the factor 0.3 in note_baseline_curve turns that
        // back into a bump width of 0.1 s, or 20 frames.
        EXPECT_NEAR(notes[0].time_right, exemplar_period * 20.0 * 3.3333333, 1e-6);
        EXPECT_EQ(notes[1].transition_offset, 0.0);
        EXPECT_EQ(notes[0].depth_left, 0.8) << "the first note's attack is left alone";
    }
    std::vector<qlx::api::f0_note> none;
    model->attributes().predict_attributes(none);
}

TEST(NoteAttributeModel, NoteFeaturesReadKindsLyricsAndSyllables)
{
    // With sung set, the third and fourth features are expected to be 0 and 5, following voiced
    // and phoneme_count; the same text without it gives 1 and 2.
    auto sung = make_note(0.5, 62, qlx::phoneme_text, "k aa");
    sung.sung = true;
    sung.voiced = false;
    sung.phoneme_count = 5;
    struct Case {
        const char* name;
        qlx::api::f0_note note;
        qlx::f0_features expected;
    };
    // The duration feature is the logarithm of the length plus 0.001 s, hence 0.501 for these
    // half-second notes.
    const float ln_half = std::log(0.501f);
    const Case cases[] = {
        {"phonemes", make_note(0.5, 62, qlx::phoneme_text, "k aa"), {0, 0, 1, 2, 62, ln_half}},
        {"lyric", make_note(0.5, 62, qlx::lyric_text, "la"), {0, 0, 1, 2, 62, ln_half}},
        {"continuation", make_note(0.5, 62, qlx::extension, "-"), {0, 1, 0, 1, 62, ln_half}},
        {"leading rest", make_note(0.5, 62, qlx::leading_rest), {1, 0, 0, 1, 62, ln_half}},
        {"syllable given", sung, {0, 0, 0, 5, 62, ln_half}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = qlx::f0_note_attr_model::note_features(c.note);
        for (std::size_t j = 0; j < got.size(); ++j)
            EXPECT_FLOAT_EQ(got[j], c.expected[j]) << j;
    }
    // The rest's pitch of 70 must not leak in: the interval slot stays 0 and the level slot takes
    // the sung note's pitch alone.
    const auto t = qlx::f0_note_attr_model::transition_features(make_note(0.5, 60), rest(0.5, 70));
    EXPECT_EQ(t[2], 0.0f);
    EXPECT_EQ(t[3], 60.0f);
    EXPECT_EQ(qlx::f0_note_attr_model::transition_features(make_note(0.5, 60), make_note(0.5, 64))[3], 2.0f);
    EXPECT_EQ(qlx::f0_note_attr_model::transition_features(rest(0.5), make_note(0.5, 64))[3], 64.0f);
}

TEST(ExemplarModel, NearestRowsWeighFeaturesAndRefuseOppositeIntervals)
{
    pitch_nodes::exemplar_table table;
    table.rows = 6;
    table.keys = {
        0, 0, -0.5f,    0, 0, 0, // the interval points the other way
        0, 0, 0.5f,     0, 1, 0, // a rest flag away: 5
        0, 0, 0.5f,     0, 0, 0, // exact
        0, 0, 0.5f,     0, 0, 0, // exact again, listed after
        0, 0, 0.5f,     4, 0, 0, // level off by 4: 1
        0, 0, 0.0004f,  0, 0, 0, // just above 0
    };
    model_host host;
    auto model = load_exemplars(host, exemplar_node(table));
    ASSERT_NE(model, nullptr);
    const auto nearest = model->nearest_exemplars({0, 0, 0.5f, 0, 0, 0}, 50);
    ASSERT_EQ(nearest.size(), 6u) << "a small table gives every row";
    // The distances behind this order are 0, 0, 0.4996, 1, 5 and 100. The two exact rows tie and
    // keep their table order, and row 5 precedes row 4 because its interval is off by only 0.4996.
    const std::vector<std::int32_t> order{2, 3, 5, 4, 1, 0};
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(nearest[i].first, order[i]) << i;
    EXPECT_FLOAT_EQ(nearest[3].second, 1.0f);
    EXPECT_FLOAT_EQ(nearest[4].second, 5.0f);
    EXPECT_FLOAT_EQ(nearest[5].second, 100.0f);
    // Opposite signs closer than 0.001 are weighed as usual.
    const auto near_zero = model->nearest_exemplars({0, 0, -0.0004f, 0, 0, 0}, 1);
    // Row 5 is 0.0008 away despite its opposite sign. Without the tolerance it would cost 100, and
    // row 0, 0.4996 away, would win.
    ASSERT_EQ(near_zero.size(), 1u);
    EXPECT_EQ(near_zero.front().first, 5);
    EXPECT_NEAR(near_zero.front().second, 0.0008f, 1e-6f);
}

// Two notes of one pitch, 40 frames each: the query is all zeros and every distance 0.
std::vector<float> level_pair_deviation(f0_exemplar_model& model)
{
    // Zero frames takes the notes' total length: 0.4 s, so 80 frames with the boundary at frame
    // 40.
    return model.deviation_curve({make_note(0.2, 60), make_note(0.2, 60)}, 0);
}

TEST(ExemplarModel, SnippetsFadeInAndOutAroundTheTransitionCentre)
{
    model_host host;
    auto model = load_exemplars(host, exemplar_node());
    ASSERT_NE(model, nullptr);
    const auto d = level_pair_deviation(*model);
    ASSERT_EQ(d.size(), 80u);
    // Anchor 10 of 20 rows: int(10 × 0.65) = 6 frames on each side of frame 40, 1 semitone deep.
    std::vector<float> expected(80, 0.0f);
    // The fade climbs from 0 to 5/6 over frames 34 to 39, peaks at 1 on frame 40 and falls to 1/6
    // at frame 45; the frames outside stay at zero.
    for (int k = 0; k < 6; ++k) {
        expected[static_cast<std::size_t>(34 + k)] = static_cast<float>(k) / 6.0f;
        expected[static_cast<std::size_t>(40 + k)] = 1.0f - static_cast<float>(k) / 6.0f;
    }
    for (std::size_t k = 0; k < d.size(); ++k)
        EXPECT_NEAR(d[k], expected[k], 1e-5f) << k;
    EXPECT_EQ(model->deviation_curve({make_note(0.2, 60)}, 0), std::vector<float>(40, 0.0f)) << "no transition";
}

TEST(ExemplarModel, AScoreOfExactlyOneHalfIsTheWorstAccepted)
{
    struct Case {
        float fit;
        bool accepted;
    };
    // With every distance 0, the table's fit decides alone. 0.4999999 lies just below the
    // threshold in float, which pins the comparison as inclusive at 0.5.
    for (const Case c : {Case{0.5f, true}, Case{0.4999999f, false}, Case{1.5f, true}}) {
        SCOPED_TRACE(c.fit);
        pitch_nodes::exemplar_table table;
        table.fit = c.fit;
        model_host host;
        auto model = load_exemplars(host, exemplar_node(table));
        ASSERT_NE(model, nullptr);
        // Frame 40 carries the snippet's peak, so a zero there means no exemplar was used.
        EXPECT_EQ(level_pair_deviation(*model)[40] != 0.0f, c.accepted);
    }
}

TEST(ExemplarModel, DamagedTablesLoadSafelyOrNotAtAll)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        modelimage::node model;
        bool loads;
    };
    pitch_nodes::exemplar_table few;
    few.rows = 3;
    pitch_nodes::exemplar_table wild = few;
    wild.anchors = {nan, -5.0f, 1e9f};
    pitch_nodes::exemplar_table past_end = few;
    past_end.anchors = {25.0f, 20.0f, 19.5f};
    // The edits below go by child position: 0 holds the frame period's bytes, 1 the snippets, 2
    // the keys and 3 the anchors.
    modelimage::node missing_snippet = exemplar_node(few);
    missing_snippet.children[1].children.pop_back();
    modelimage::node one_column = exemplar_node(few);
    one_column.children[1].children[0] = modelimage::dense_matrix(20, 1, std::vector<float>(20, 0.01f));
    modelimage::node five_key_columns = exemplar_node(few);
    five_key_columns.children[2] = modelimage::dense_matrix(3, 5, std::vector<float>(15, 0.0f));
    modelimage::node short_anchors = exemplar_node(few);
    short_anchors.children[3] = modelimage::parameter_vector({10.0f, 10.0f});
    modelimage::node bad_period = exemplar_node(few);
    bad_period.children[0].data.pop_back();
    const auto with_period = [&few](float period) {
        return pitch_nodes::exemplar_model(few, pitch_nodes::note_attr_model(period, attr_outputs));
    };
    // Damaged snippets and odd anchor values are tolerated at load, while keys of the wrong width,
    // too few anchors or an unusable period refuse the model. The period is a divisor and sets the
    // curve's length: 0.4 s at 1e-7 s per frame would be 4 million frames, and at 3600 s none.
    const Case cases[] = {
        {"fewer than 50 rows", exemplar_node(few), true},
        {"NaN, negative and huge anchors", exemplar_node(wild), true},
        {"anchors at or past the snippet end", exemplar_node(past_end), true},
        {"a missing snippet", missing_snippet, true},
        {"a snippet of one column", one_column, true},
        {"too few outputs", pitch_nodes::exemplar_model(few, pitch_nodes::note_attr_model(exemplar_period, {0.0f, 0.0f})), true},
        {"keys of five columns", five_key_columns, false},
        {"fewer anchors than keys", short_anchors, false},
        {"a frame period of 3 bytes", bad_period, false},
        {"a frame period of 0", with_period(0.0f), false},
        {"a negative frame period", with_period(-0.005f), false},
        {"a frame period that is not a number", with_period(nan), false},
        {"a frame period of 0.1 microseconds", with_period(1e-7f), false},
        {"a frame period of an hour", with_period(3600.0f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model_host host;
        auto model = load_exemplars(host, c.model);
        ASSERT_EQ(model != nullptr, c.loads);
        if (!model)
            continue;
        // Loading alone proves little: both the phrase and the level pair must still give finite
        // values, so that tolerated damage does not spread into a curve.
        auto notes = phrase16();
        for (float v : model->generate(notes, true, 0))
            ASSERT_TRUE(std::isfinite(v));
        for (float v : level_pair_deviation(*model))
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(Gen1PitchAdapter, DrawsThePhraseFromItsOwnPredictionsAndIgnoresRequests)
{
    model_host host;
    qlx::api::f0model_gen1 adapter(load_exemplars(host, exemplar_node()));
    EXPECT_DOUBLE_EQ(adapter.get_frame_period(), exemplar_period);
    for (std::int32_t feature = -1; feature < 9; ++feature)
        EXPECT_FALSE(adapter.is_supported(feature));
    auto notes = phrase16();
    adapter.prepare_notes(notes);
    // A release of -0.5 is what a rising step gets, so this shows that prepare_notes wrote its
    // predictions into the caller's notes.
    EXPECT_NEAR(notes[2].depth_right, -0.5, 1e-6);
    const auto curve = adapter.generate(notes, {}, 0);
    ASSERT_EQ(curve.size(), qlx::note_baseline_curve(notes, true, 0, exemplar_period).size());
    for (float v : curve)
        ASSERT_TRUE(std::isfinite(v));
    // The curve must come out exactly equal after this request, which also requires generate to
    // repeat itself on notes it has already processed.
    qlx::api::f0_request request;
    request.seed = 77;
    request.expressiveness = 1.0f;
    adapter.evaluate_note(request);
    EXPECT_EQ(adapter.generate(notes, {}, 0), curve);
    // An explicit frame count overrides the notes' total length.
    EXPECT_EQ(adapter.generate_curve(notes, {}, 30).size(), 30u);
}

} // namespace
} // namespace pitchapi_test
