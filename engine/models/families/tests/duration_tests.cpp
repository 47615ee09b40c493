/*
 * Checks how notes become phoneme durations, using small model images whose weights are chosen by
 * hand so that the expected numbers can be worked out. The helpers build a format node and wrap it
 * in a convolution model; each test loads the image and calls either the format directly or the
 * streaming model through push_note and flush. A kernel of 1 answers within the same push, while a
 * kernel of 3 holds a note back until a later frame or a flush. Broken images are expected to load
 * as a null root.
 */
#include "engine/models/families/duration/duration_format.h"
#include "engine/models/families/duration/phoneme_duration_cnn.h"
#include "engine/models/families/tests/families_test_support.h"

#include <gtest/gtest.h>

#include <numeric>

namespace duration_test {
namespace {

using families_test::loaded;
using modelimage::make_node;
using modelimage::node;
using modelimage::words;

// The row holds the four phoneme slots from index 0, and its last three values are position, count
// and log duration at 5, 6 and 7.
constexpr int width = 8;


// Phonemes a (vowel), k and t (consonants), sil; the rows pass the normalizer unchanged.
std::vector<node> format_children(std::vector<float> maximum, std::vector<float> minimum)
{
    // The order of the children matters: phone set, row normalizer, output normalizer, maxima,
    // minima. Zero mean and unit deviation make both normalizers pass values through.
    return {modelimage::zoo::phoneset(2, "ja", {"a", "k", "t", "sil"}, {"vowel", "consonant", "consonant", "silence"},
                                      {"a", "k", "t", "sil"}, {"vowel", "consonant", "silence"}),
            modelimage::zoo::meanstd_normalizer(std::vector<float>(width, 0.0f), std::vector<float>(width, 1.0f)),
            modelimage::zoo::meanstd_normalizer({0.0f}, {1.0f}), modelimage::parameter_vector(std::move(maximum)),
            modelimage::parameter_vector(std::move(minimum))};
}

node format_node(std::vector<float> maximum = {9, 0.05f, 0.05f, 9}, std::vector<float> minimum = {0, 0.02f, 0.02f, 0})
{
    return make_node("_durfv0", format_children(std::move(maximum), std::move(minimum)), words({width, 0}));
}

// The network's value for a row is the row's one-hot block read through weights w, so that
// each phoneme gets a log-duration of its own; a kernel of 3 adds one frame of look-ahead.
node duration_model(int kernel, node format = format_node())
{
    std::vector<float> weights(width, 0.0f);
    weights[0] = 1.0f;  // a
    weights[1] = -1.0f; // k
    std::vector<node> taps;
    // The weights sit on the centre tap and the others are zero, so a wider kernel delays the
    // output without changing its values.
    for (int k = 0; k < kernel; ++k)
        taps.push_back(modelimage::dense_matrix(1, width, k == kernel / 2 ? weights : std::vector<float>(width, 0.0f)));
    const node network = make_node("modl1", std::move(taps), [&] {
        modelimage::writer w;
        // The third number is the look-ahead that matches the centre tap: 0 for a kernel of 1, and
        // 1 for a kernel of 3.
        w.i32(kernel).i32(1).i32((kernel - 1) / 2).i32(1).i32(1);
        return w.data;
    }());
    return make_node("_pdcnv0", {std::move(format), network});
}

float sum(const std::vector<float>& v)
{
    return std::accumulate(v.begin(), v.end(), 0.0f);
}

// The middle one of three phonemes sits at position 1 / (3 - 1) = 0.5. The duration 1.99 is
// expected as log(2.0), so 0.01 is added before the logarithm, which also keeps a zero duration
// finite.
TEST(DurationFormat, RowsCarryIndexPositionCountAndLogDuration)
{
    const loaded m(duration_model(1));
    const auto& format = *m.as<qlslab::phoneme_duration_cnn>().m_format;
    hnni::sequence rows;
    std::vector<int> languages;
    format.make_features(&rows, languages, qlslab::note(60, {"k", "a", "zz"}, 1.99f), "");
    ASSERT_EQ(rows.frames.size(), 3u);
    const auto second = rows.frames[1]->to_floats();
    EXPECT_EQ(second[0], 1.0f);
    EXPECT_FLOAT_EQ(second[width - 3], 0.5f);
    EXPECT_EQ(second[width - 2], 3.0f);
    EXPECT_FLOAT_EQ(second[width - 1], std::log(2.0f));
    // An unlisted phoneme takes the row of "sil".
    EXPECT_EQ(rows.frames[2]->get(3), 1.0f);
    EXPECT_EQ(languages, (std::vector<int>{0, 0, 0}));

    // A lone phoneme must get position 0, where dividing by count minus one would divide by zero.
    format.make_features(&rows, languages, qlslab::note(60, {"a"}, 0.5f), "");
    ASSERT_EQ(rows.frames.size(), 1u);
    EXPECT_EQ(rows.frames[0]->get(width - 3), 0.0f);
    EXPECT_EQ(rows.frames[0]->get(width - 2), 1.0f);
}

// Equal log durations split 0.6 into 0.2 each and k is cut to 0.05, leaving a sum of 0.45. Scaling
// by 0.6 / 0.45 gives about 0.067, 0.267 and 0.267, so the bound fixes the ratio between phonemes
// rather than the final length of k.
TEST(DurationFormat, ConsonantsStayInTheirRangeAndVowelsTakeTheRest)
{
    const loaded m(duration_model(1));
    const auto& format = *m.as<qlslab::phoneme_duration_cnn>().m_format;
    std::vector<float> values{0.0f, 0.0f, 0.0f};
    const qlslab::note n(60, {"k", "a", "zz"}, 0.6f);
    format.make_durations(values, n, "");
    EXPECT_NEAR(sum(values), 0.6f, 1e-6f);
    // Equal shares of 0.2 each: k is held at 0.05 before the rescale, the others share the rest.
    EXPECT_NEAR(values[0] / values[1], 0.05f / 0.2f, 1e-5f);
    EXPECT_NEAR(values[1], values[2], 1e-6f);
}

// Without look-ahead the first push already returns the note, and the rescale makes the single
// share equal to the note's length.
TEST(PhonemeDurations, OneNoteOnePhonemeTakesTheWholeNote)
{
    const loaded m(duration_model(1));
    auto& model = m.as<qlslab::phoneme_duration_cnn>();
    std::vector<float> durations;
    EXPECT_TRUE(model.push_note(durations, qlslab::note(60, {"a"}, 0.75f)));
    ASSERT_EQ(durations.size(), 1u);
    EXPECT_FLOAT_EQ(durations[0], 0.75f);
}

// The second push adds no frame, so the first note still waits for its look-ahead until the third
// push supplies one. The flush must then report the empty note as a result with no durations;
// returning false for it would stop the loop below before the last note came out.
TEST(PhonemeDurations, ANoteWithoutPhonemesDoesNotEndTheFlush)
{
    const loaded m(duration_model(3));
    auto& model = m.as<qlslab::phoneme_duration_cnn>();
    std::vector<float> durations;
    EXPECT_FALSE(model.push_note(durations, qlslab::note(60, {"k", "a"}, 0.5f)));
    EXPECT_FALSE(model.push_note(durations, qlslab::note(62, std::vector<std::string>{}, 0.25f)));
    EXPECT_TRUE(model.push_note(durations, qlslab::note(64, {"a"}, 0.4f)));
    EXPECT_EQ(durations.size(), 2u);
    EXPECT_NEAR(sum(durations), 0.5f, 1e-6f);

    std::vector<std::vector<float>> flushed;
    while (model.flush(durations))
        flushed.push_back(durations);
    ASSERT_EQ(flushed.size(), 2u);
    EXPECT_TRUE(flushed[0].empty());
    ASSERT_EQ(flushed[1].size(), 1u);
    EXPECT_FLOAT_EQ(flushed[1][0], 0.4f);
}

// A clone takes the model but not the notes waiting in it, and a reset drops those notes, so the
// flush after it has nothing to return. The twin then behaves like a freshly loaded model.
TEST(PhonemeDurations, CloneAndResetStartAPhraseAfresh)
{
    const loaded m(duration_model(3));
    auto& model = m.as<qlslab::phoneme_duration_cnn>();
    std::vector<float> durations;
    model.push_note(durations, qlslab::note(60, {"k", "a"}, 0.5f));
    auto copy = model.clone(nullptr);
    auto& twin = dynamic_cast<qlslab::phoneme_duration_cnn&>(*copy);
    EXPECT_TRUE(twin.m_pending_notes.empty());
    model.reset();
    EXPECT_FALSE(model.flush(durations));
    EXPECT_FALSE(twin.push_note(durations, qlslab::note(60, {"k", "a"}, 0.5f)));
    EXPECT_TRUE(twin.flush(durations));
    EXPECT_EQ(durations.size(), 2u);
}

TEST(PhonemeDurations, ModelsWhoseIndicesPassTheRowsAreRefused)
{
    node narrow = format_node();
    // With six values per row the trailing features begin at index 3, which is also the slot of
    // sil.
    narrow.data = words({6, 0});
    narrow.children[1] = modelimage::zoo::meanstd_normalizer(std::vector<float>(6, 0.0f), std::vector<float>(6, 1.0f));
    node no_sil = format_node();
    no_sil.children[0] = modelimage::zoo::phoneset(0, "", {"a"}, {"vowel"}, {}, {"vowel"});
    struct Case {
        const char* name;
        node format;
    };
    // Each case would otherwise lead to a bad index: sil overwriting a trailing feature, an
    // unlisted phoneme with no row to take, or t and sil reading past two bounds. The last one has
    // three payload words where two are expected.
    const Case cases[] = {
        {"phoneme index reaching the trailing features", narrow},
        {"no \"sil\" to fall back on", no_sil},
        {"bounds shorter than the phone set", format_node({9, 9}, {0, 0})},
        {"payload of 12 bytes", make_node("_durfv0", format_children({9, 9, 9, 9}, {0, 0, 0, 0}), words({width, 0, 0}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loaded(duration_model(1, c.format)).root, nullptr);
    }
}

// In this format version a list of phone sets comes before the usual children. A phoneme is looked
// up in the set of its language, mapped to a primary phoneme for the row, and reported with the
// index of its language.
TEST(PhonemeDurations, LanguageTagsSelectPhoneSetsAndEmbeddings)
{
    modelimage::seeded_layers s(3);
    std::vector<node> children = format_children({9, 9, 9, 9}, {0, 0, 0, 0});
    // The English set maps "ah" onto the primary "a".
    const node languages = modelimage::list({modelimage::zoo::phoneset(2, "ja", {"a"}, {"vowel"}, {"a"}, {"vowel"}),
                                             modelimage::zoo::phoneset(2, "en", {"ah"}, {"vowel"}, {"a"}, {"vowel"})});
    children.insert(children.begin(), languages);
    const node format = make_node("_durfv1", children, words({width, 0}));
    const loaded m(format);
    auto& f = m.as<qlslab::duration_format>();
    hnni::sequence rows;
    std::vector<int> indices;
    qlslab::note n(60, {"ah", "ah"}, 0.5f);
    n.languages = {"en", ""};
    f.make_features(&rows, indices, n, "");
    // The English ah lands on the primary a at index 0; the second ah is not found and falls back
    // on sil at index 3.
    EXPECT_EQ(rows.frames[0]->get(0), 1.0f);
    EXPECT_EQ(rows.frames[1]->get(3), 1.0f);
    EXPECT_EQ(indices, (std::vector<int>{1, 0}));

    // The network input is the row of 8, the condition vector of 2 and the language embedding of
    // 3, 13 values together.
    const node network = make_node("modm0", {s.linear(width + 2 + 3, 1)});
    const node model = make_node("_pdcnv2", {format, network, s.vector(2), s.embedding(3, 2)});
    const loaded embedded(model);
    auto& cnn = embedded.as<qlslab::phoneme_duration_cnn>();
    EXPECT_EQ(cnn.condition_size(), 2);
    EXPECT_EQ(cnn.language_embedding_size(), 3);
    cnn.set_language("en");
    std::vector<float> durations;
    EXPECT_TRUE(cnn.push_note(durations, qlslab::note(60, {"ah", "k"}, 0.3f)));
    EXPECT_NEAR(sum(durations), 0.3f, 1e-6f);

    // One embedding for two languages would leave language index 1 without a row, so the model
    // must not load.
    node too_few_languages = model;
    too_few_languages.children[3] = s.embedding(3, 1);
    EXPECT_EQ(loaded(too_few_languages).root, nullptr);
}

} // namespace
} // namespace duration_test
