/*
 * Checks how joint-sequence models are learned from a pronouncing dictionary. train_graphones
 * estimates how letters pair with phonemes over a number of epochs, align picks the best pairing
 * for one word, and estimate_bigrams counts which graphone follows which. train returns a complete
 * model, and the last test covers how prune thins out a table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "engine/language/jsm_training.h"

namespace {

using strings = std::vector<std::string>;

TEST(JsmTraining, OneToOneGraphonesGetTheirShareOfAllPairs)
{
    // One-to-one pairing leaves a single alignment per word: a-x and b-y for "ab", a-x for "a". Of
    // these three pairs a-x makes up two and b-y one.
    const clf::multidictionary_entries dictionary = {{"ab", {{"x", "y"}}}, {"a", {{"x"}}}};
    const clf::jsm_settings one_to_one{false, false, 1, 1};
    std::ostringstream progress;
    const auto table = clf::train_graphones(dictionary, 1, one_to_one, progress);
    EXPECT_DOUBLE_EQ(table.probability("a", "x"), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(table.probability("b", "y"), 1.0 / 3.0);
    EXPECT_EQ(table.probability("b", "x"), 0.0) << "an edge of a lattice that no alignment uses";
    EXPECT_EQ(table.probability("c", "z"), 1e-12);
    EXPECT_NE(progress.str().find("Epoch 1\n  Total likelihood = "), std::string::npos);
    EXPECT_NE(progress.str().find("  Delta = "), std::string::npos);

    // Without an epoch nothing is estimated, and the table stays empty.
    EXPECT_TRUE(clf::train_graphones(dictionary, 0, one_to_one, progress).entries.empty());
}

TEST(JsmTraining, TrainedModelPronouncesItsWords)
{
    const clf::multidictionary_entries dictionary = {
        {"cat", {{"k", "ae1", "t"}}}, {"at", {{"ae1", "t"}}}, {"tack", {{"t", "ae1", "k"}}},
        {"act", {{"ae1", "k", "t"}}}, {"knack", {{"n", "ae1", "k"}}},
    };
    std::ostringstream progress;
    const auto model = clf::train(dictionary, 5, clf::jsm_settings{}, progress);
    EXPECT_FALSE(model->is_loaded());
    // train leaves the model marked as not loaded, so the flag is set by hand before it is asked
    // for pronunciations.
    model->set_loaded(true);
    EXPECT_EQ(model->pronounce_word("cat"), (strings{"k", "ae1", "t"}));
    EXPECT_EQ(model->pronounce_word("tack"), (strings{"t", "ae1", "k"}));
}

TEST(JsmTraining, AlignmentKeepsASilentFirstLetter)
{
    clf::jsm_table table;
    table.floor = 1e-12;
    table.entries = {{"k", {{"#", 0.5}}}, {"n", {{"n", 0.5}}}};
    double probability = 0;
    // Two letters share one phoneme, so one letter has to be silent. Pairing k with nothing and n
    // with n gives 0.5 times 0.5, returned through the last argument.
    const auto units = clf::align({"k", "n"}, {"n"}, clf::jsm_settings{false, true, 1, 1}, table, probability);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].graphemes, strings{"k"});
    EXPECT_TRUE(units[0].phonemes.empty());
    EXPECT_EQ(units[1].phonemes, strings{"n"});
    EXPECT_DOUBLE_EQ(probability, 0.25);
}

TEST(JsmTraining, BigramsAreNormalisedPerHistory)
{
    // The second sequence is empty and adds no count: otherwise "#" would also lead to "#", and
    // the first probability would fall below 1.
    const std::vector<std::vector<clf::graphone>> sequences = {{{{"x"}, {"1"}}, {{"y"}, {}}}, {}};
    const auto bigrams = clf::estimate_bigrams(sequences);
    EXPECT_DOUBLE_EQ(bigrams.probability("#", "x,1"), 1.0);
    EXPECT_DOUBLE_EQ(bigrams.probability("x,1", "y,#"), 1.0);
    EXPECT_DOUBLE_EQ(bigrams.probability("y,#", "#"), 1.0);
    EXPECT_EQ(bigrams.entries.size(), 3u);
}

TEST(JsmTable, PruneKeepsTheLargestValuesUpToTheMass)
{
    clf::jsm_table table;
    table.entries = {{"a", {{"p", 0.5}, {"q", 0.3}}}, {"b", {{"r", 0.15}}}, {"c", {{"s", 0.05}}}};
    // From the largest down, 0.5 and 0.3 reach 0.8, and 0.15 brings the sum to 0.95, past the
    // requested 0.9. Three of the four entries stay, which gives 0.75, and the smallest one kept
    // becomes the floor for whatever was removed.
    EXPECT_DOUBLE_EQ(table.prune(0.9), 0.75);
    EXPECT_EQ(table.floor, 0.15);
    EXPECT_EQ(table.entries.count("c"), 0u);
    EXPECT_EQ(table.probability("c", "s"), 0.15);

    clf::jsm_table empty;
    // An empty table has no share to report, so the result is not a number.
    EXPECT_TRUE(std::isnan(empty.prune(0.9)));
}

} // namespace
