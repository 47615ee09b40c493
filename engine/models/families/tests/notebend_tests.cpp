/*
 * Checks the note-bend model and its feature rows on small models built in memory. head_scores
 * makes the log-probabilities for one head, notebend_model puts a start head and an end head into
 * a node, and loaded turns the node into a live model, with a null root when the node is refused.
 * The scores are constant, so the predicted offsets follow from the picked classes, the bias and
 * the note's duration alone.
 */
#include "engine/models/families/notebend/notebend_model.h"
#include "engine/models/families/tests/families_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace notebend_test {
namespace {

using families_test::loaded;
using modelimage::make_node;
using modelimage::node;

// Class k stands for an offset of k - 12: class 13 is +1, class 9 is -3, and class 12 is no
// ornament.
constexpr int classes = 25;

// Log-probabilities: p at the given classes, the rest shared evenly.
std::vector<float> head_scores(const std::vector<std::pair<int, float>>& picks)
{
    float rest = 1.0f;
    for (const auto& pick : picks)
        rest -= pick.second;
    // For {13, 0.9} the other 24 classes get log(0.1 / 24). The picks must sum to less than 1 and
    // leave at least one class free, or the logarithm has no finite value.
    std::vector<float> scores(classes, std::log(rest / static_cast<float>(classes - static_cast<int>(picks.size()))));
    for (const auto& pick : picks)
        scores[static_cast<std::size_t>(pick.first)] = std::log(pick.second);
    return scores;
}

node notebend_model(const std::vector<float>& start, const std::vector<float>& end)
{
    // The constants 0.25 and 0.5 come back as the start and end fractions of the predicted bends.
    return modelimage::zoo::constant_notebend(start, end, 0.25f, 0.5f);
}

TEST(NoteBend, OffsetsOfNotesLongerThanTwoSecondsShrinkTowardZero)
{
    loaded m(notebend_model(head_scores({{13, 0.9f}}), head_scores({{9, 0.9f}})));
    ASSERT_NE(m.root, nullptr);
    auto& model = m.as<qlslab::centralized_notebend_gru>();
    // Both notes pick the same classes, +1 and -3. The one-second note keeps them, while the
    // three-second note has them scaled by 2 / 3 and truncated.
    const auto bends = model.predict({qlslab::note(60, 2, 1.0f), qlslab::note(62, 2, 3.0f)});
    ASSERT_EQ(bends.size(), 2u);
    EXPECT_EQ(bends[0].start_offset, 1);
    EXPECT_EQ(bends[0].end_offset, -3);
    EXPECT_EQ(bends[1].start_offset, 0) << "trunc(2/3)";
    EXPECT_EQ(bends[1].end_offset, -2) << "trunc(-6/3)";
    EXPECT_NEAR(bends[1].start_fraction, 0.25f, 1e-6f);
    EXPECT_NEAR(bends[1].end_fraction, 0.5f, 1e-6f);
    EXPECT_TRUE(model.predict({}).empty());
}

TEST(NoteBend, TheBiasDividesNoOrnamentAndTiesGoToTheLowerClass)
{
    // Start scores favour class 12 at 0.5 over class 14 at 0.3. The end head ties classes 3 and
    // 20, and the lower one wins: 3 - 12 = -9.
    loaded m(notebend_model(head_scores({{12, 0.5f}, {14, 0.3f}}), head_scores({{3, 0.4f}, {20, 0.4f}})));
    ASSERT_NE(m.root, nullptr);
    auto& model = m.as<qlslab::centralized_notebend_gru>();
    const std::vector<qlslab::note> one{qlslab::note(60, 2, 1.0f)};
    EXPECT_EQ(model.predict(one)[0].start_offset, 0);
    EXPECT_EQ(model.predict(one)[0].end_offset, -9);
    // Halving class 12 gives 0.5 / 2 = 0.25, which falls below the 0.3 of class 14, so the offset
    // becomes 14 - 12 = 2.
    model.m_start_bias = 2.0f;
    EXPECT_EQ(model.predict(one)[0].start_offset, 2);
}

TEST(NoteBend, RowsCarryIntervalLogDurationAndKind)
{
    // Mean 0 and deviation 1 leave the rows unscaled, so raw feature values can be compared.
    loaded m(make_node("_nbfmv0", {modelimage::zoo::meanstd_normalizer({0, 0, 0, 0}, {1, 1, 1, 1})}));
    ASSERT_NE(m.root, nullptr);
    hnni::sequence rows;
    m.as<qlslab::notebend_format>().make_features(
        &rows, {qlslab::note(67, 0, 0.5f), qlslab::note(60, 1, -1.0f), qlslab::note(64, 2, 1.0f)});
    ASSERT_EQ(rows.frames.size(), 3u);
    // The first row has no earlier note and gets interval 0; the next are 60 - 67 = -7 and 64 - 60
    // = 4. The duration column is log(duration + 0.001), with the negative duration taken as 0.
    // Kind 0 sets the third column, kind 1 the fourth, kind 2 neither.
    const std::vector<std::vector<float>> expected{{0.0f, std::log(0.501f), 1.0f, 0.0f},
                                                   {-7.0f, std::log(0.001f), 0.0f, 1.0f},
                                                   {4.0f, std::log(1.001f), 0.0f, 0.0f}};
    for (std::size_t i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(rows.frames[i]->get(j), expected[i][static_cast<std::size_t>(j)], 1e-6f) << i << ", " << j;
}

TEST(NoteBend, HeadsThatCannotFillBothDistributionsAreRefused)
{
    const std::vector<float> scores(classes, 0.0f);
    node one_head = notebend_model(scores, scores);
    // Swaps in a layer with 25 scores, enough for one head but not for the two that are needed.
    one_head.children[4] = make_node("_mcolv0", {modelimage::list({modelimage::zoo::constant_linear(2, scores)})});
    const node cases[] = {notebend_model(std::vector<float>(24, 0.0f), std::vector<float>(24, 0.0f)), one_head};
    for (const node& n : cases)
        EXPECT_EQ(loaded(n).root, nullptr);
}

} // namespace
} // namespace notebend_test
