/*
 * Exercises the word tokenizer from its hashing primitives up to training. Most tests start from a
 * very small model, whose few slots make features share weights, and compare segmentations, loaded
 * weights or the text form with written-out results. A separate dense version of the training
 * update serves as a reference, and its results must equal the model's weights and variances bit
 * for bit. The remaining tests cover refused models, tiny corpora and a round trip through the
 * text form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <utf8.h>

#include "engine/language/strutil.h"
#include "engine/language/tokenizer.h"

namespace {

using rows = std::vector<std::vector<std::string>>;

// With 3 bits a section has 16 slots, so windows of 2 give 5 * 16 + 4 * 16 = 144 weights. The
// window of 2 also fixes the two padding entries per side that the dense reference relies on.
clf::tokenizer small_tokenizer()
{
    // Tiny sections, so features collide and the training has to add them up.
    return clf::tokenizer(3, 3, 2, 2, 2, 2, 0.9, 0.1);
}

// The tokenizer takes one string per character, so the text is split into UTF-8 characters first.
std::vector<std::string> words_of(const clf::tokenizer& model, const std::string& text)
{
    return model.tokenize(strutil::split_utf8(text, false));
}

// Every feature counts +1, so every character but a small kana starts a word.
class eager_tokenizer : public clf::tokenizer {
public:
    // Windows of 1 give 3 character, 3 type, 2 character bigram and 2 type bigram features, so an
    // ordinary position scores 10. The weights are ignored, which isolates the splitting logic
    // from the model.
    eager_tokenizer() : clf::tokenizer(1, 1, 1, 1, 1, 1, 0.9, 0.1) {}
    void score_feature(const std::string&, std::int32_t, const double*, double& score) const override { score += 1.0; }
};

TEST(Tokenizer, TagsHashesAndSigns)
{
    const auto model = small_tokenizer();
    struct Case {
        const char* character;
        const char* tag;
    };
    const Case cases[] = {
        {"a", " A "},      {"\u3042", " H "}, {"\u30A2", " H "}, {"\u30C3", " H "}, {"\u30FC", " H "},
        {"\u6F22", " K "}, {"\u3005", " K "}, {"1", " O "},      {"\u3001", " O "}, {" ", " X "},
        {"\u3000", " X "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.character);
        EXPECT_EQ(model.type_tag(c.character), c.tag);
    }
    // Built with an explicit length, because a plain "\0" literal would convert to an empty
    // string, and that is the throwing case on the next line.
    EXPECT_EQ(model.type_tag(std::string(1, '\0')), " X ");
    EXPECT_THROW(model.type_tag(""), utf8::not_enough_room);
    // These bytes encode the surrogate U+D800, which is well-formed in shape but not a valid code
    // point.
    EXPECT_THROW(model.type_tag("\xED\xA0\x80"), utf8::invalid_code_point);

    // "abc" contains two odd bytes and "a" one, which is what flips the sign between them; the
    // empty string shows the sign of the starting value.
    EXPECT_TRUE(model.feature_sign("abc"));
    EXPECT_FALSE(model.feature_sign("a"));
    EXPECT_TRUE(model.feature_sign(""));
    EXPECT_EQ(model.feature_hash(""), 0u);
    EXPECT_EQ(model.feature_hash("123456789"), 0xCBF43926u) << "the CRC-32 check value";
}

TEST(Tokenizer, SegmentsByBoundaryScore)
{
    // Zero weights score every position 0, and a word starts only above 0, so the whole text stays
    // one word.
    const auto zero = small_tokenizer();
    EXPECT_TRUE(words_of(zero, "").empty());
    EXPECT_EQ(words_of(zero, "\u3042"), (std::vector<std::string>{"\u3042"}));
    EXPECT_EQ(words_of(zero, "\u3042\u3044\u3046"), (std::vector<std::string>{"\u3042\u3044\u3046"}));

    const eager_tokenizer eager;
    // きゃく: the small ゃ never starts a word.
    EXPECT_EQ(words_of(eager, "\u304D\u3083\u304F"), (std::vector<std::string>{"\u304D\u3083", "\u304F"}));
    EXPECT_THROW(words_of(eager, "a\xED\xA0\x80"), utf8::invalid_code_point);
}

TEST(Tokenizer, LoadsBothFormsAndRefusesDamagedModels)
{
    clf::tokenizer model = small_tokenizer();
    // Zero bits and zero windows leave one section of two slots, so the two values after the
    // header fill the model completely.
    ASSERT_TRUE(model.load_floats({0, 0, 0, 0, 0, 0, 1.5f, -2.0f}));
    EXPECT_TRUE(model.is_loaded());
    EXPECT_EQ(model.weights(), (std::vector<double>{1.5, -2.0}));
    // One bit gives four slots. The two rows fill the first two from their first column, and the
    // slots without a row must read 0.
    ASSERT_TRUE(model.load_table({{"1", "0", "0", "0", "0", "0"}, {"0.25", "ignored"}, {"-1e-3"}}));
    EXPECT_EQ(model.weights(), (std::vector<double>{0.25, -1e-3, 0.0, 0.0}));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each list breaks one rule and is otherwise plausible. For the size limit, 29 bits and
    // windows of 8 would ask for 17 * 2^30 + 16 * 2^30 weights, against a maximum of 2^26.
    const std::vector<float> bad_floats[] = {
        {0, 0, 0, 0, 0, 0, 1},          // seven values
        {0, 0, 0, 0, 0, 0, 1, 2, 3},    // more weights than the header holds
        {30, 0, 0, 0, 0, 0, 1, 2},      // bits beyond 29
        {0, -1, 0, 0, 0, 0, 1, 2},      // negative bits
        {0, 0, 1, 0, 2, 0, 1, 2},       // type window wider than the character window
        {0, 0, 1, 2, 0, 0, 1, 2},       // bigram window wider than the unigram window
        {0, 0, 1, 1, 0, 2, 1, 2},       // type bigrams wider than character bigrams
        {0, 0, -1, 0, 0, 0, 1, 2},      // negative window
        {29, 29, 8, 8, 0, 0, 1, 2},     // arrays of gigabytes
        {nan, 0, 0, 0, 0, 0, 1, 2},     // a header value that is no number
        {3e9f, 0, 0, 0, 0, 0, 1, 2},    // a header value beyond 32 bits
    };
    for (const auto& values : bad_floats) {
        SCOPED_TRACE(testing::PrintToString(values));
        EXPECT_FALSE(model.load_floats(values));
    }
    // In order: five header columns, seven header columns, no weight row, three weights for two
    // slots, an empty weight row, and bits above the limit.
    const rows bad_tables[] = {
        {{"0", "1", "0", "0", "0"}, {"1"}},
        {{"0", "1", "0", "0", "0", "0", "0"}, {"1"}},
        {{"0", "1", "0", "0", "0", "0"}},
        {{"0", "0", "0", "0", "0", "0"}, {"1"}, {"2"}, {"3"}},
        {{"0", "0", "0", "0", "0", "0"}, {}},
        {{"31", "0", "0", "0", "0", "0"}, {"1"}},
    };
    for (const auto& table : bad_tables) {
        SCOPED_TRACE(testing::PrintToString(table));
        EXPECT_FALSE(model.load_table(table));
    }
    // Every refused load left the last good model in place, header included.
    EXPECT_TRUE(model.is_loaded());
    EXPECT_EQ(model.weights(), (std::vector<double>{0.25, -1e-3, 0.0, 0.0}));
    EXPECT_EQ(model.to_table().front(), (std::vector<std::string>{"1", "0", "0", "0", "0", "0"}));
    // The constructor applies the same header rules but throws; here the bigram window of 2
    // exceeds the unigram window of 1.
    EXPECT_THROW(clf::tokenizer(0, 0, 1, 2, 0, 0, 0.9, 0.1), std::invalid_argument);
}

// One training pass written out densely, as the update's equations state it: every weight is
// visited, and φ comes from the single-precision inverse error function of the confidence.
void dense_pass(const clf::tokenizer& features, std::vector<double>& mu, std::vector<double>& sigma,
                const std::vector<std::string>& sequence, const std::vector<double>& labels)
{
    // For a confidence of 0.9 the argument is 1.8 * 0.2 = 0.36. The casts to float are part of the
    // reference: the results are compared exactly, so computing these steps in double could shift
    // φ, about 1.28, and break the match.
    const float l = std::log(static_cast<float>((1.0 + (2.0 * 0.9 - 1.0)) * (1.0 - (2.0 * 0.9 - 1.0))));
    const auto b = static_cast<float>(l / 2.0f + 4.330746686822499);
    const auto q = static_cast<float>(l * 6.802721088435375);
    const double phi = 1.4142135623730951 * std::sqrt(std::sqrt(b * b - q) - b);
    const double psi = 1.0 + phi * phi / 2.0, zeta = 1.0 + phi * phi;
    // Skips the two padding entries at each end, so this pass only fits a model whose character
    // window is 2. The 0.9 and 0.1 written into the formulas must likewise equal the settings of
    // small_tokenizer().
    for (std::size_t j = 2; j + 2 < sequence.size(); ++j) {
        const auto x = features.feature_vector(sequence, j);
        const double y = labels[j];
        // First sums the score m and the variance v over all features, then multiplies m by the
        // label, so a positive m means the current weights already agree with it.
        double m = 0.0, v = 0.0;
        for (std::size_t k = 0; k < x.size(); ++k)
            m += mu[k] * x[k];
        for (std::size_t k = 0; k < x.size(); ++k)
            v += x[k] * x[k] * sigma[k];
        m *= y;
        const double alpha = std::max((std::sqrt(v * phi * phi * zeta + m * m * phi * phi * phi * phi / 4.0) - m * psi) / (v * zeta), 0.1);
        const double sqrt_u = (std::sqrt(v * (alpha * alpha * phi * phi * v + 4.0)) - alpha * v * phi) / 2.0;
        const double beta = alpha * phi / (sqrt_u + alpha * v * phi);
        for (std::size_t k = 0; k < x.size(); ++k) {
            // Both updates need the variance from before this step, so it is saved first. Where
            // x[k] is 0 neither value changes, which is why an update restricted to the non-zero
            // features can give the same result.
            const double old = sigma[k];
            mu[k] += alpha * y * old * x[k];
            sigma[k] = old - beta * (x[k] * old) * (x[k] * old);
        }
    }
}

TEST(TokenizerTraining, SparseUpdateMatchesTheDenseOneExactly)
{
    const std::vector<std::string> corpus = {"\u306D\u3053", "\u304C", "\u3044\u308B", "\u732B", "\u306F",
                                             "\u304B\u308F\u3044\u3044", "ab"};
    auto model = small_tokenizer();
    // Two passes, so the second starts from weights and variances that are no longer uniform.
    model.train(corpus);
    model.train(corpus);

    const auto reference = small_tokenizer();
    std::vector<double> mu = reference.weights();
    std::vector<double> sigma = reference.variances();
    // Rebuilds the training sequence by hand: two spaces in front, the characters of the words,
    // then two "_" entries. The labels given to the padding are never used by dense_pass() and
    // only keep both lists aligned.
    std::vector<std::string> sequence = {" ", " "};
    std::vector<double> labels = {-1, -1};
    for (const auto& word : corpus) {
        const auto characters = strutil::split_utf8(word, false);
        for (std::size_t i = 0; i < characters.size(); ++i) {
            sequence.push_back(characters[i]);
            // The first character of a word is labelled 1 and the others -1, so "ab" adds 1 and
            // -1.
            labels.push_back(i == 0 ? 1.0 : -1.0);
        }
    }
    // The end is padded with "_", unlike the spaces tokenize() adds on both sides. The last two
    // characters see these entries in their windows, so another filler would change their
    // features.
    sequence.insert(sequence.end(), {"_", "_"});
    labels.insert(labels.end(), {-1, -1});
    dense_pass(reference, mu, sigma, sequence, labels);
    dense_pass(reference, mu, sigma, sequence, labels);

    // Exact equality of doubles is intended, so even a different order of summation can make this
    // fail.
    EXPECT_EQ(model.weights(), mu);
    EXPECT_EQ(model.variances(), sigma);
    EXPECT_NE(mu, reference.weights()) << "the pass moved the weights";
}

TEST(TokenizerTraining, EdgesOfAPass)
{
    auto model = small_tokenizer();
    // An empty corpus has no position to learn from, so the accuracy stays 0 and the weights keep
    // their starting values.
    EXPECT_EQ(model.train({}), 0.0);
    EXPECT_EQ(model.weights(), small_tokenizer().weights());
    // One word of one character: one position, labelled as a word start; its margin was 0.
    EXPECT_EQ(model.train({"\u3042"}), 0.0);
    EXPECT_NE(model.weights(), small_tokenizer().weights());
    EXPECT_FALSE(model.is_loaded()) << "training does not make a model loaded";
}

TEST(TokenizerTraining, LearnsBoundariesAndWritesTheTextForm)
{
    auto model = small_tokenizer();
    const auto fresh = model.to_table();
    // One header row plus one row per weight, which makes 145 rows for this model.
    ASSERT_EQ(fresh.size(), model.weights().size() + 1);
    EXPECT_EQ(fresh[0], (std::vector<std::string>{"3", "3", "2", "2", "2", "2"}));
    EXPECT_EQ(fresh[1], std::vector<std::string>{"0"});

    // ねこ (cat), が, いる (is) and いぬ (dog) in varying order.
    const std::vector<std::string> words = {"\u306D\u3053", "\u304C", "\u3044\u308B", "\u3044\u306C",
                                            "\u304C", "\u306D\u3053", "\u3044\u308B"};
    // Sections of 512 slots replace the 16 of the small model, which leaves far fewer collisions
    // between features.
    clf::tokenizer trained(8, 8, 2, 2, 2, 2, 0.9, 0.1);
    for (int pass = 0; pass < 20; ++pass)
        trained.train(words);
    EXPECT_GT(trained.accuracy(), 0.0);
    const std::vector<std::string> expected = {"\u3044\u306C", "\u304C", "\u3044\u308B"};
    // This exact sequence does not occur in the training text, where が after いぬ is followed by ねこ,
    // so the boundaries must come from local context.
    EXPECT_EQ(words_of(trained, "\u3044\u306C\u304C\u3044\u308B"), expected);

    // Read back from its text form, the model segments the same way.
    auto table = trained.to_table();
    // Starts with a different header on purpose: loading has to replace the bits too and grow the
    // arrays from 144 to 4608 weights, or the features would hash to the wrong slots.
    clf::tokenizer reloaded = small_tokenizer();
    ASSERT_TRUE(reloaded.load_table(table));
    EXPECT_EQ(words_of(reloaded, "\u3044\u306C\u304C\u3044\u308B"), expected);
}

TEST(TokenizerTraining, TextFormRoundsAndDropsTinyWeights)
{
    // The smallest possible model has two weights, so the table has three rows. A weight of 0.5 is
    // written with six decimals, while -0.00005 becomes a plain "0" and is lost when the table is
    // read back.
    clf::tokenizer model(0, 0, 0, 0, 0, 0, 0.9, 0.1);
    ASSERT_TRUE(model.load_floats({0, 0, 0, 0, 0, 0, 0.5f, -0.00005f}));
    const auto table = model.to_table();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[1], std::vector<std::string>{"0.500000"});
    EXPECT_EQ(table[2], std::vector<std::string>{"0"});
}

} // namespace
