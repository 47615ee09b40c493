/*
 * Checks the blocks that turn symbols, scalars, styles and table rows into numbers. Each test
 * builds a node by hand, loads it through the same loader path as a model file and compares
 * lookups or vectors with values small enough to work out on paper. Nodes with a damaged payload
 * or wrong children must give a null root. Where a class can be cloned with its own state, the
 * copy is checked as well.
 */
#include "engine/inference/data_components.h"
#include "engine/models/blocks/features/dct_operator.h"
#include "engine/models/blocks/features/note.h"
#include "engine/models/blocks/features/phoneset.h"
#include "engine/models/blocks/features/scalar_encoders.h"
#include "engine/models/blocks/features/style_book.h"
#include "engine/models/blocks/features/tabular_feature_format.h"
#include "engine/models/blocks/tests/blocks_test_support.h"

#include <cmath>
#include <stdexcept>

namespace blocks_test {
namespace {

using namespace modelimage::zoo;

TEST(ScalarCodes, HandComputedValues)
{
    std::vector<float> cyclical(4);
    qlslab::cyclical_encoding(cyclical, 0.0f);
    // These are the values of (1 + sin) / 2 at four quarter turns: 0.5, 1, 0.5, 0.
    const float expected[] = {0.5f, 1.0f, 0.5f, 0.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(cyclical[static_cast<std::size_t>(i)], expected[i], 1e-6f) << i;

    // A code of length zero must be accepted and left empty.
    std::vector<float> empty;
    qlslab::cyclical_encoding(empty, 0.3f);
    EXPECT_TRUE(empty.empty());

    qlslab::coarse_scalar_encoder coarse(nullptr);
    std::vector<float> code(3);
    coarse.encode(code, 0.5f);
    // The value 0.5 is shared evenly between the first two of three slots.
    EXPECT_EQ(code, (std::vector<float>{0.5f, 0.5f, 0.0f}));

    // The ends of the range compress to 255.5 and 0.5, so cutting off the fraction gives codes 255
    // and 0, which expand back to exactly 1 and -1.
    EXPECT_FLOAT_EQ(qlslab::mulaw_compress(256, 1.0f), 255.5f);
    EXPECT_FLOAT_EQ(qlslab::mulaw_compress(256, -1.0f), 0.5f);
    EXPECT_FLOAT_EQ(qlslab::mulaw_expand(256, 255.0f), 1.0f);
    EXPECT_FLOAT_EQ(qlslab::mulaw_expand(256, 0.0f), -1.0f);
    // The midpoint expands to negative zero. Since -0.0 == 0.0, the equality check cannot see the
    // sign, so signbit checks it separately.
    const float middle = qlslab::mulaw_expand(256, 127.5f);
    EXPECT_EQ(middle, 0.0f);
    EXPECT_TRUE(std::signbit(middle));
}

TEST(Notes, ConstructorsSetFrequencyKindAndPhonemes)
{
    // Key 60 is nine semitones below 440 Hz: 440 * 2^(-9/12) is about 261.63. Kind 0 also fills in
    // the phoneme "sil".
    const qlslab::note rest(60, 0, 0.5f);
    EXPECT_EQ(rest.phonemes, std::vector<std::string>{"sil"});
    EXPECT_NEAR(rest.frequency, 261.63f, 0.01f);
    EXPECT_TRUE(rest.is_silent());
    const qlslab::note a4(69, 1, 1.0f);
    EXPECT_EQ(a4.frequency, 440.0f);
    EXPECT_TRUE(a4.phonemes.empty());
    const qlslab::note ka(62, {"k", "a"}, 0.25f);
    EXPECT_EQ(ka.kind, 2);
    // Phonemes given without languages get one empty language each, so the two lists keep the same
    // length.
    EXPECT_EQ(ka.languages, (std::vector<std::string>{"", ""}));
    EXPECT_FALSE(ka.is_silent());
    EXPECT_TRUE(qlslab::note(62, {"pau"}, 0.1f).is_silent());
    // One silent phoneme is not enough: a note that also holds "a" counts as sounding.
    EXPECT_FALSE(qlslab::note(62, {"sil", "a"}, 0.1f).is_silent());
    EXPECT_FLOAT_EQ(qlslab::total_duration({rest, a4, ka}), 1.75f);
}

TEST(Phonesets, LookupsWithFallbacksAcrossVersions)
{
    // The phoneme "a" appears twice with different classes; lookups must settle on the first,
    // index 0.
    const std::vector<std::string> ph{"a", "i", "sil", "a"};
    const std::vector<std::string> cl{"vowel", "vowel", "silence", "silence"};
    const loaded v0 = load(phoneset(0, "", ph, cl, {}, {"vowel", "silence"}));
    const auto& set = v0.as<qlslab::phoneset>();
    EXPECT_EQ(set.index_of("i", "sil"), 1);
    // An unknown name falls back to the second argument, here "sil" at index 2; when neither is
    // known, as with "x" and "y" below, the answer is -1.
    EXPECT_EQ(set.index_of("x", "sil"), 2);
    EXPECT_EQ(set.index_of("a", "sil"), 0);
    EXPECT_EQ(set.mapped_name("a"), "a");
    EXPECT_EQ(set.phoneme_class("x", "silence"), "silence");
    EXPECT_EQ(set.class_index_of("sil", "silence"), 1);
    EXPECT_EQ(set.index_of("x", "y"), -1);

    const loaded v2 = load(phoneset(2, "ja,en", {"a", "i", "sil"}, {"vowel", "vowel", "silence"}, {"A", "I", "pau"},
                                    {"vowel", "silence"}));
    const auto& mapped = v2.as<qlslab::phoneset>();
    EXPECT_EQ(mapped.label, "ja,en");
    EXPECT_EQ(mapped.mapped_name("i"), "I");
    // A name without a mapping comes back unchanged, so callers always have a name to use.
    EXPECT_EQ(mapped.mapped_name("x"), "x");
    auto copy = hnni::clone_as(static_cast<const hnni::component&>(mapped), nullptr);
    // Asking for "sil" with fallback "a" tells a working copy, which gives 2, from one whose
    // lookup was lost, which could at best give the fallback's 0.
    EXPECT_EQ(dynamic_cast<qlslab::phoneset&>(*copy).index_of("sil", "a"), 2);
}

TEST(Phonesets, DamagedNodesAreRefused)
{
    // Fifteen zero bytes hold three whole words and end inside the fourth.
    node fifteen = make_node("_psv1", {}, std::vector<std::uint8_t>(15, 0));
    modelimage::writer long_label;
    // The label claims 100 bytes, but only the 12 bytes of three empty list counts follow.
    long_label.i32(100).strings({}).strings({}).strings({});
    node with_child = phoneset(0, "", {"a"}, {"v"}, {}, {"v"});
    // The payload is valid here; the extra child alone, even an empty one, must get the node
    // refused.
    with_child.children.push_back(modelimage::none());
    for (const node& n : {fifteen, make_node("_psv1", {}, long_label.data), with_child}) {
        SCOPED_TRACE(n.tag);
        EXPECT_EQ(load(n).root, nullptr);
    }
}

TEST(StyleBooks, MixAndDefaultWithAndWithoutBase)
{
    const node p = modelimage::parameter_vector({1, 2});
    const node q = modelimage::parameter_vector({3, -2});
    const loaded plain = load(style_book({"a", "b"}, modelimage::none(), {p, q}));
    const auto& book = plain.as<qlslab::style_book>();
    EXPECT_EQ(book.style_size(), 2);
    // Without a base the first style is the default. Mixing half of each gives 0.5 * (1, 2) + 0.5
    // * (3, -2) = (2, 0), and a book without scalars mixes them to 0.
    EXPECT_EQ(book.default_style()->to_floats(), (std::vector<float>{1, 2}));
    EXPECT_EQ(book.mix_styles({0.5f, 0.5f})->to_floats(), (std::vector<float>{2, 0}));
    EXPECT_EQ(book.mix_scalar({1, 1}), 0.0f);
    EXPECT_EQ(book.find_style("b")->to_floats(), (std::vector<float>{3, -2}));

    // With a base the styles are offsets: weights (1, 0) give (10, 10) + (1, 2) = (11, 12), and
    // the base itself is the default.
    const loaded based = load(style_book({"a", "b"}, modelimage::parameter_vector({10, 10}), {p, q}));
    const auto& offsets = based.as<qlslab::style_book>();
    EXPECT_EQ(offsets.mix_styles({1, 0})->to_floats(), (std::vector<float>{11, 12}));
    EXPECT_EQ(offsets.default_style()->to_floats(), (std::vector<float>{10, 10}));
    EXPECT_EQ(offsets.style_at(0), nullptr);

    const loaded empty = load(style_book({}, modelimage::none(), {}));
    EXPECT_EQ(empty.as<qlslab::style_book>().default_style(), nullptr);
    EXPECT_EQ(empty.as<qlslab::style_book>().mix_styles({})->size(), 0);

    modelimage::writer names;
    names.strings({"a"});
    // The nested form keeps the base slot and the styles in one list, with the scalars in a second
    // child; weight 2 times 0.5 gives 1.
    const loaded nested = load(make_node("_stbkv1", {modelimage::list({modelimage::none(), p}), modelimage::parameter_vector({0.5f})}, names.data));
    EXPECT_FLOAT_EQ(nested.as<qlslab::style_book>().mix_scalar({2}), 1.0f);
}

TEST(StyleBooks, WrongArrangementsAreRefused)
{
    const node p = modelimage::parameter_vector({1, 2});
    modelimage::writer names;
    names.strings({"a"});
    // In turn: two names for one style, a list that lacks the leading base slot, and an absent
    // scalar vector.
    const node cases[] = {
        style_book({"a", "b"}, modelimage::none(), {p}),
        make_node("_stbkv1", {modelimage::list({p}), modelimage::parameter_vector({1})}, names.data),
        make_node("_stbkv1", {modelimage::list({modelimage::none(), p}), modelimage::none()}, names.data),
    };
    for (const node& n : cases)
        EXPECT_EQ(load(n).root, nullptr);
}

TEST(DctOperator, AppliesInPlaceAsIntoASeparateVectorAndClonesConfigured)
{
    // One matrix is the identity, so the result is the other applied to (1, -1): 1 - 2 = -1 and 3
    // - 4 = -1.
    const node op = make_node("_dctov0", {modelimage::runtime_matrix(2, 2, {1, 0, 0, 1}),
                                          modelimage::runtime_matrix(2, 2, {1, 2, 3, 4})});
    const loaded m = load(op);
    auto& dct = m.as<qlslab::dct_operator>();
    auto in = make_vector(*m.backend, {1, -1});
    auto out = m.backend->new_vector(2, true, false);
    dct.apply(out.get(), in.get());
    EXPECT_EQ(out->to_floats(), (std::vector<float>{-1, -1}));
    // With the same vector as input and output, writing results straight into it would spoil
    // values still to be read; the answer must match the separate output.
    dct.apply(in.get(), in.get());
    EXPECT_EQ(in->to_floats(), out->to_floats());
    auto copy = hnni::clone_as(static_cast<const hnni::component&>(dct), nullptr);
    auto& twin = dynamic_cast<qlslab::dct_operator&>(*copy);
    // The work vector must exist in the copy and be its own, or two clones in use would overwrite
    // each other's intermediate values.
    ASSERT_NE(twin.m_work, nullptr);
    EXPECT_NE(twin.m_work.get(), dct.m_work.get());

    // One node has a single matrix, the other a second child of the wrong matrix type.
    for (const node& n : {make_node("_dctov0", {modelimage::runtime_matrix(2, 2, {1, 0, 0, 1})}),
                          make_node("_dctov0", {modelimage::runtime_matrix(1, 1, {1}), modelimage::dense_matrix(1, 1, {1})})})
        EXPECT_EQ(load(n).root, nullptr);
}

TEST(TabularFeatures, EncodesOneHotFlagsAndNumbers)
{
    modelimage::writer three;
    three.strings({"a", "b", "a"});
    modelimage::writer five;
    five.strings({"p", "q", "r", "s", "t"});
    const node format = make_node("_taffv0",
                                  {meanstd_normalizer({1.0f}, {2.0f}), make_node("_taltv0", {}, three.data),
                                   make_node("_taltv0", {}, five.data)},
                                  words({2, 2, 2, 1, 0, 1, 2, 3, 4}));
    const loaded m = load(format);
    const auto& f = m.as<qlslab::tabular_feature_format>();
    // Index 0 is kept for unknown text, so entries start at 1, and the repeated "a" answers with
    // its first place.
    EXPECT_EQ(f.tables[0]->index_of("a"), 1);
    EXPECT_EQ(f.tables[0]->index_of("b"), 2);
    EXPECT_EQ(f.tables[0]->index_of(""), 0);
    // Three entries plus the unknown slot make 4, five make 6, then two flags and one number: 4 +
    // 6 + 2 + 1 = 13.
    ASSERT_EQ(f.feature_size(), 13);
    auto out = m.backend->new_vector(13, false, false);
    // "b" sets slot 2 and the unknown "zz" slot 0 of its group. "True" counts as set but "TRUE"
    // does not. The number is read as 5 despite the spaces and trailing letters, then normalized:
    // (5 - 1) / 2 = 2.
    f.encode_row(out.get(), {"b", "zz", "True", "TRUE", "  5xyz"});
    const std::vector<float> expected{0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 2};
    EXPECT_EQ(out->to_floats(), expected);

    // Text without a number, a number too large for float and a row with too few columns each
    // throw rather than encode a made-up value.
    EXPECT_THROW(f.encode_row(out.get(), {"a", "p", "1", "0", "abc"}), std::invalid_argument);
    EXPECT_THROW(f.encode_row(out.get(), {"a", "p", "1", "0", "1e99"}), std::out_of_range);
    EXPECT_THROW(f.encode_row(out.get(), {"a", "p", "1"}), std::out_of_range);
}

TEST(TabularFeatures, ShortPayloadsAndMissingTablesAreRefused)
{
    node short_header = make_node("_taffv0", {meanstd_normalizer({0}, {1})}, words({0, 2, 0, 0, 0}));
    // Only one lookup table follows the normalizer here, where the accepted format in the test
    // above has two.
    node tables_missing = make_node("_taffv0", {meanstd_normalizer({0}, {1}), make_node("_taltv0", {}, words({0}))},
                                    words({2, 2, 0, 0, 0, 1}));
    EXPECT_EQ(load(short_header).root, nullptr);
    EXPECT_EQ(load(tables_missing).root, nullptr);
}

} // namespace
} // namespace blocks_test
