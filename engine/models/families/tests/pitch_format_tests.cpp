/*
 * Checks how the folded pitch format turns notes into normalized feature rows and frame counts,
 * decodes model output back to pitch, and switches between phoneme sets by language. A single node
 * builder serves all the cases, with its margin, language count and normalizer length varied to
 * get either a working format or one that must be refused. The selected phoneme set is state held
 * in the format, so a failed selection must leave it as it was.
 */
#include "engine/models/blocks/features/phoneset.h"
#include "engine/models/families/pitch/foldedf0_format.h"
#include "engine/models/families/tests/families_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pitch_format_test {
namespace {

using families_test::loaded;
using modelimage::make_node;
using modelimage::node;

// Defaults match the two phoneme sets and the six feature columns below; other values for
// languages or features give a node that does not load.
node pitch_format(float margin, float languages = 2.0f, int features = 6)
{
    modelimage::writer w;
    w.i32(6).f32(0.005f).f32(margin).f32(languages);
    std::vector<float> low(static_cast<std::size_t>(features), 0.0f);
    std::vector<float> high(static_cast<std::size_t>(features), 10.0f);
    // Column 4 holds the pitch and gets the range 40 to 80. The guard keeps the four-column
    // variant from writing past the end of its vectors.
    if (features > 4) {
        low[4] = 40.0f;
        high[4] = 80.0f;
    }
    return make_node("_ff0fv1",
                     {modelimage::zoo::phoneset(1, "ja", {"a", "k", "br", "sil"}, {"vowel", "consonant", "breath", "silence"}, {},
                                                {"vowel", "consonant", "breath", "silence"}),
                      modelimage::zoo::phoneset(1, "en,us", {"ah"}, {"diphthong"}, {}, {"diphthong"}),
                      modelimage::zoo::maxmin_normalizer(low, high, 0.0f, 1.0f)},
                     w.data);
}

TEST(FoldedPitchFormat, NoteRowsByKindAndPhonemeClasses)
{
    const loaded m(pitch_format(0.0f));
    const auto& set = *m.as<qlslab::foldedf0_format>().m_current;
    struct Case {
        const char* name;
        qlslab::note n;
        std::vector<float> head; // the first four values
    };
    qlslab::note kind_one(60, 1, 0.5f);
    qlslab::note breaths(60, {"br", "br"}, 0.5f);
    qlslab::note unknown(60, {"zz"}, 0.5f);
    qlslab::note consonant(60, {"k"}, 0.5f);
    // The first value marks rests, breaths and unlisted phonemes, the second kind 1, and the third
    // a vowel anywhere in the note. The fourth is the phoneme count, 2 for "k", "a", yet still 1
    // for the kind 1 note that has no phonemes.
    const Case cases[] = {
        {"rest with silence", qlslab::note(60, 0, 0.5f), {1, 0, 0, 1}},
        {"kind 1 without phonemes", kind_one, {0, 1, 0, 1}},
        {"only breaths", breaths, {1, 0, 0, 2}},
        {"unlisted phoneme counts as silence", unknown, {1, 0, 0, 1}},
        {"consonant", consonant, {0, 0, 0, 1}},
        {"vowel", qlslab::note(60, {"k", "a"}, 0.5f), {0, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seven stale nines show that the call both resizes the row to six and overwrites what was
        // there.
        std::vector<float> row{9, 9, 9, 9, 9, 9, 9};
        qlslab::f0_note_features(set, row, c.n);
        ASSERT_EQ(row.size(), 6u);
        EXPECT_EQ(std::vector<float>(row.begin(), row.begin() + 4), c.head);
        EXPECT_EQ(row[4], 60.0f);
        // The added 0.001 keeps the logarithm finite for a note of zero length.
        EXPECT_FLOAT_EQ(row[5], static_cast<float>(std::log(0.5 + 0.001)));
    }
}

TEST(FoldedPitchFormat, FrameCountsStartAtTheFirstNotesDuration)
{
    loaded m(pitch_format(0.25f));
    auto& format = m.as<qlslab::foldedf0_format>();
    hnni::sequence features;
    std::vector<int> counts;
    format.make_features(&features, counts, {qlslab::note(60, {"a"}, 0.5f), qlslab::note(80, {"a"}, 0.25f),
                                             qlslab::note(30, {"a"}, 0.001f)});
    // At 0.005 s per frame, 0.5 s gives 100 frames and 0.25 s gives 50. The 0.001 s note is a
    // fifth of a frame and gets none, though it still has a feature row.
    EXPECT_EQ(counts, (std::vector<int>{100, 50, 0}));
    // The margin widens [40, 80] to [30, 90]; 60 sits in the middle, 30 at the bottom.
    EXPECT_FLOAT_EQ(features.frames[0]->get(4), 0.5f);
    EXPECT_FLOAT_EQ(features.frames[2]->get(4), 0.0f);

    std::vector<std::unique_ptr<hnni::vector>> values;
    // Input and output are the same vectors, so decoding has to work in place. Nothing sets the
    // first value here; the expected 30 needs it to start at 0. Decoding maps 0 to 30 and 1 to 90,
    // the range widened by the margin.
    values.push_back(m.backend.new_vector(1, true, false));
    values.push_back(m.backend.new_vector(1, false, false));
    values[1]->set(0, 1.0f);
    format.decode(values, values);
    EXPECT_FLOAT_EQ(values[0]->get(0), 30.0f);
    EXPECT_FLOAT_EQ(values[1]->get(0), 90.0f);

    // An empty phrase must clear the rows and counts left by the call above, not merely add
    // nothing.
    format.make_features(&features, counts, {});
    EXPECT_TRUE(counts.empty());
    EXPECT_TRUE(features.frames.empty());
}

TEST(FoldedPitchFormat, LanguagesAndRefusedNodes)
{
    loaded m(pitch_format(0.0f));
    auto& format = m.as<qlslab::foldedf0_format>();
    EXPECT_TRUE(format.select_language("en", "us"));
    EXPECT_EQ(format.m_current->label, "en,us");
    // No set is labelled with "gb", so the call returns false and the earlier choice stays in
    // force.
    EXPECT_FALSE(format.select_language("en", "gb"));
    EXPECT_EQ(format.m_current->label, "en,us");

    // The refused nodes are a count of one language beside two phoneme sets, a NaN count, and a
    // normalizer of four columns where the rows have six.
    for (const node& n : {pitch_format(0.0f, 1.0f), pitch_format(0.0f, std::numeric_limits<float>::quiet_NaN()),
                          pitch_format(0.0f, 2.0f, 4)})
        EXPECT_EQ(loaded(n).root, nullptr);
}

} // namespace
} // namespace pitch_format_test
