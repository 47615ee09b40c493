/*
 * Builds a tiny text-to-speech model image in two steps: format describes the token rows and the
 * 72-value frames, and network takes that node as its first child and adds the layers behind it.
 * The two functions share only the widths row_features and frame_size, which have to agree with
 * the symbol table and the normalizers.
 */
#include "tools/modelimage/tts_nodes.h"

#include "tools/modelimage/zoo_nodes.h"

namespace modelimage::tts {

namespace {

constexpr int frame_size = 72;

} // namespace

node format(seeded_layers& s, bool dct)
{
    writer symbols;
    symbols.strings({"a", "b", "c"});
    // One table for column 0, no flags, column 1 numeric.
    const node table = make_node("_taffv0", {zoo::identity_normalizer(1), make_node("_taltv0", {}, symbols.data)},
                                 words({1, 1, 0, 1, 0, 1}));
    writer w;
    w.i32(dct ? 1 : 0).f32(0.25f);
    return make_node(
        "_teefv0", {table, zoo::dct_operator(s, 64), zoo::identity_normalizer(frame_size), zoo::identity_normalizer(1)},
        w.data);
}

node network(seeded_layers& s, node format, const network_sizes& n)
{
    // Each width is the output of one layer and the input of a later one, so both sides change
    // together. With the default sizes joined is 4 + 2 = 6.
    constexpr int recurrent = 3;
    constexpr int stack_output = 4;
    constexpr int decoder_conditioning = 3;
    constexpr int decoder_hidden = 4;
    constexpr int postnet_skip = 5;
    const int joined = n.encoding + n.conditioning;
    // Kernel 3 with dilations 1 and 2 makes the first stack look 1 + 2 = 3 frames ahead; the
    // one-layer postnet looks 1 ahead.
    std::vector<node> children{
        std::move(format),
        s.vector(n.conditioning),
        make_node("modl6", {s.grucell(row_features, recurrent), s.grucell(row_features, recurrent)}),
        s.linear(2 * recurrent + n.style, n.encoding),
        s.linear(joined, 1),
        zoo::noncausal_wavenet(s, joined, 2, stack_output, 2, 0),
        s.linear(stack_output, decoder_conditioning),
        zoo::autoregressive_decoder(s, frame_size, 2, decoder_conditioning, decoder_hidden),
        s.linear(decoder_conditioning + decoder_hidden, decoder_conditioning),
        zoo::noncausal_wavenet(s, frame_size, 2, postnet_skip, 1, decoder_conditioning),
        s.linear(postnet_skip, frame_size),
    };
    return make_node("_tarpv0", std::move(children), words({0, n.encoding, 0, 0, 0, n.style}));
}

} // namespace modelimage::tts
