// Every tag with a payload, loaded as built, then with the payload one byte short and one byte
// long; and nodes whose payload numbers disagree with their children, refused at load.

#include "engine/models/blocks/tests/blocks_test_support.h"

#include <climits>

namespace blocks_test {
namespace {

using namespace modelimage::zoo;

// A node that loads as built, together with how strictly its payload length is checked.
struct payload_case {
    node n;
    bool exact; // false: "at least", bytes after the fields are ignored
};

// Builds a table node from raw payload words, so that a test can write counts that disagree with
// the children. The first word is the number of tables; the column numbers come last. The children
// are one normalizer and one list of two names.
node table_format(std::vector<std::int32_t> header_and_columns)
{
    modelimage::writer w;
    for (std::int32_t v : header_and_columns)
        w.i32(v);
    modelimage::writer names;
    names.strings({"a", "b"});
    return make_node("_taffv0", {meanstd_normalizer({0.5f}, {2.0f}), make_node("_taltv0", {}, names.data)}, w.data);
}

// Each node listed here must load as it stands and must carry at least one payload byte, because
// the test below removes the last one. A new tag with a payload belongs in this list, with exact
// set by whether its reader accepts trailing bytes.
std::vector<payload_case> every_payload_tag()
{
    modelimage::seeded_layers s(11);
    modelimage::writer names;
    names.strings({"a"});
    const std::vector<std::string> ph{"a", "sil"};
    const std::vector<std::string> cl{"vowel", "silence"};
    return {
        {make_node("_cysev0", {}, words({4})), true},
        {phoneset(0, "", ph, cl, ph, cl), false},
        {phoneset(1, "ja", ph, cl, ph, cl), false},
        {phoneset(2, "ja", ph, cl, ph, cl), false},
        {make_node("_taltv0", {}, names.data), false},
        {table_format({1, 1, 1, 1, 0, 1, 2}), false},
        {style_book({"a"}, modelimage::none(), {s.vector(3)}), false},
        {make_node("_stbkv1", {modelimage::list({modelimage::none(), s.vector(3)}), s.vector(1)}, names.data), false},
        {gaussian(s, 3, 2, 0.1f), true},
        {diagonal_gmm(s, 3, 2, 3, true), true},
        {make_node("_bc1dv0", {make_node("modm0", {s.linear(2, 2)})}, words({1, 2})), true},
        {unet(s, 2, 1), true},
        {make_node("_gnc1v0", {s.conv1d(3, 1, 1, 2, 4)}, words({0, 2, 0})), true},
        {gated_noncausal_conv(s, 2, 2, 3, 1, 2, true), true},
        {noncausal_wavenet(s, 2, 3, 2, 2, 0), true},
        {make_node("_gdbiv0", {s.grucell(1, 3), s.grucell(1, 3)}, words({3})), true},
        {gru_stack(s, 2, {3, 2}), true},
        {continuous_causal_conv(s, 2, 2, 3), true},
        {quantized_causal_conv(s, 2, 1, 3, 8, true, 1, 1), true},
        {gated_causal_conv(s, 3, 2, 2, 2), true},
        {autoregressive_decoder(s, 2, 3, 2, 4), true},
        {wavenet(s, 8, 3, 2, 4, 2, 2, 1), true},
        {wavernn(s, 8, 4, 3, 2), true},
        {wavegru(s, 4, 3, 2), true},
    };
}

// Loads each node three times: as built, one byte short and one byte long. The first load must
// succeed, otherwise the refusals after it would say nothing about size.
TEST(PayloadSizes, EveryTagRefusesAPayloadOfTheWrongSize)
{
    for (const payload_case& c : every_payload_tag()) {
        SCOPED_TRACE(c.n.tag);
        ASSERT_NE(load(c.n).root, nullptr) << "the well-formed node must load";
        node short_one = c.n;
        // Losing one byte cuts the last field, which is refused for exact and inexact tags alike.
        short_one.data.pop_back();
        const loaded refused = load(short_one);
        EXPECT_EQ(refused.root, nullptr);
        EXPECT_EQ(refused.error, hnni::loader::error_refused);
        node long_one = c.n;
        long_one.data.push_back(0);
        // One extra byte separates the two groups: exact tags refuse it, the others ignore it and
        // still load.
        EXPECT_EQ(load(long_one).root == nullptr, c.exact);
    }
}

// The payloads here have a plausible form, but their numbers contradict the children or cannot be
// valid. Most nodes start from a working builder and get one contradiction, so that the named
// check is the one that refuses them.
TEST(PayloadSizes, NumbersThatDisagreeWithTheChildrenFailTheLoad)
{
    modelimage::seeded_layers s(5);
    node dangling_column = table_format({1, 1, 1, 1, 0, -1, 2});
    node two_tables_one_column = table_format({1, 1, 1, 1, 0, 1, 2});
    // Adds a second table and raises the table count to 2, but leaves the column numbers as they
    // were, so one table has no column of its own.
    two_tables_one_column.children.push_back(two_tables_one_column.children[1]);
    two_tables_one_column.data = words({2, 1, 1, 1, 0, 1, 2});
    node wavenet_without_layers = noncausal_wavenet(s, 2, 3, 2, 1, 0);
    wavenet_without_layers.children[0].children.clear();
    node wavenet_missing_skip = noncausal_wavenet(s, 2, 3, 2, 2, 0);
    // Two layers remain with only one skip, so the two lists can no longer be paired.
    wavenet_missing_skip.children[1].children.pop_back();
    node wide_tables = quantized_causal_conv(s, 2, 1, 3, 8, true, 1, 1);
    // The payload gives a height of 3, while this delayed table has columns of 4 values.
    wide_tables.children[1].children[0] = s.embedding(4, 8);
    node decoder_misfit = autoregressive_decoder(s, 2, 3, 2, 4);
    decoder_misfit.data = words({3, 2, 0, 3});
    // Five outputs cannot be split into two halves of equal size.
    node odd_gaussian = make_node("_gaolv0", {s.linear(3, 5)});
    node mixture_misfit = diagonal_gmm(s, 3, 2, 3, true);
    // The payload claims 3 dimensions, while the layers were built for 2.
    mixture_misfit.data = words({0, 3, 3, 1});
    node shared_mixture_as_per_dimension = diagonal_gmm(s, 3, 2, 3, false);
    // The layers were built with weights shared between dimensions, but the last word, 1, says
    // each dimension has its own.
    shared_mixture_as_per_dimension.data = words({0, 2, 3, 1});
    node gate_misfit = gated_noncausal_conv(s, 2, 2, 3, 1, 0, false);
    // Claims a gate size of 3 for a convolution built for 2.
    gate_misfit.data = words({0, 3, 0, 0});
    node lookahead_in_causal_layer = gated_causal_conv(s, 3, 2, 1, 2);
    lookahead_in_causal_layer.children[0] = s.conv1d(2, 1, 0, 3, 4);
    node decoder_hidden_misfit = make_node("_gdbiv0", {s.grucell(1, 3), s.grucell(1, 3)}, words({4}));
    node wavernn_gates_misfit = wavernn(s, 8, 4, 3, 2);
    // With a hidden size of 4 the recurrent projection must give 3 * 4 = 12 values; 11 is one
    // short.
    wavernn_gates_misfit.children[1] = s.linear(4, 11);
    node styles_of_two_lengths = style_book({"a", "b"}, modelimage::none(), {s.vector(3), s.vector(4)});
    // Two phonemes need two classes, and only one is listed.
    node short_class_list = phoneset(0, "", {"a", "i"}, {"vowel"}, {}, {"vowel"});

    struct Case {
        const char* name;
        node n;
    };
    // The first two cases aim at the size arithmetic. INT_MAX + INT_MAX + 2 is 2^32, which wraps
    // to 0 in 32 bits and would match a payload without columns. Twice 0x40000000 is 2^31, and at
    // four bytes each that is 2^33, again 0 modulo 2^32. Sums and products of counts therefore
    // need a wider type before they are compared with the bytes left.
    const Case cases[] = {
        {"table column count overflowing 32 bits", table_format({1, INT_MAX, INT_MAX, 2, 0})},
        {"table counts wrapping to a small product", table_format({1, 0x40000000, 0x40000000, 0, 0})},
        {"negative table column", dangling_column},
        {"one-hot columns fewer than tables", two_tables_one_column},
        {"negative column count", table_format({1, -1, 1, 1, 0, 1, 2})},
        {"non-causal WaveNet without layers", wavenet_without_layers},
        {"non-causal WaveNet with fewer skips than layers", wavenet_missing_skip},
        {"embedding height unlike the payload's", wide_tables},
        {"quantized history beyond any model", quantized_causal_conv(s, INT_MAX, 1, 3, 8, true, 1, 1)},
        {"quantized frame of fewer values than tables", quantized_causal_conv(s, 2, 1, 3, 8, false, 2, 1)},
        {"decoder stack input unlike C + E", decoder_misfit},
        {"Gaussian with an odd number of outputs", odd_gaussian},
        {"mixture dimensions unlike its layers", mixture_misfit},
        {"mixture weight count of the other mode", shared_mixture_as_per_dimension},
        {"gate size unlike the convolution's", gate_misfit},
        {"causal layer with look-ahead", lookahead_in_causal_layer},
        {"bidirectional decoder of another hidden size", decoder_hidden_misfit},
        {"WaveRNN recurrent projection not 3H", wavernn_gates_misfit},
        {"styles of two lengths", styles_of_two_lengths},
        {"fewer classes than phonemes", short_class_list},
        {"negative encoder width", make_node("_cysev0", {}, words({-3}))},
        {"negative U-Net skip size", make_node("_un1dv0", {}, words({-1}))},
        {"multi-categorical without linears", make_node("_mcolv0", {modelimage::list({})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const loaded m = load(c.n);
        EXPECT_EQ(m.root, nullptr);
        // The error code is checked as well as the null root, so a load that fails for another
        // reason does not pass as a refusal.
        EXPECT_EQ(m.error, hnni::loader::error_refused);
    }
}

} // namespace
} // namespace blocks_test
