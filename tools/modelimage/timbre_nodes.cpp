/*
 * Builds the nodes of timbre models: a format, and the decoder, predictor and autoregressive
 * models that take a format as their first child. The same shape must go to format() and to the
 * model around it, since both derive widths from it. The caller's seeded_layers is shared between
 * calls, so their order affects the weights. Options change the tag's version, the child list and
 * the payload together.
 */
#include "tools/modelimage/timbre_nodes.h"

#include "tools/modelimage/zoo_nodes.h"

namespace modelimage::timbre {

namespace {

// Parallel lists: the class at an index belongs to the phoneme at that index.
const std::vector<std::string> phonemes{"a", "k", "sil"};
const std::vector<std::string> classes{"vowel", "consonant", "silence"};

node phones(const std::string& label, const std::vector<std::string>& names, const std::vector<std::string>& kinds,
            const std::vector<std::string>& mapped)
{
    return zoo::phoneset(2, label, names, kinds, mapped, {"vowel", "consonant", "silence"});
}

node encoder(seeded_layers& s, int inputs, int outputs, int lookahead)
{
    // Both choices draw the same number of values in the same order, so changing the lookahead
    // leaves the weights of later layers as they were.
    return lookahead > 0 ? s.lookahead_linear(inputs, outputs, lookahead) : s.linear(inputs, outputs);
}

} // namespace

node format(seeded_layers& s, int version, const shape& f, bool postfilter)
{
    std::vector<node> children;
    // Version 2 puts this list first and so moves the other children up by one. The second set
    // maps "a" to "k".
    if (version == 2)
        children.push_back(list({phones("jpn", phonemes, classes, phonemes),
                                 phones("jpn-eng", phonemes, classes, {"k", "k", "sil"})}));
    children.push_back(phones(f.label, f.phonemes, f.classes, f.phonemes));
    // Without a DCT an empty node holds the place, so the normalisers after it keep their
    // positions.
    children.push_back(f.dct ? zoo::dct_operator(s, f.coef_end - f.coef_begin) : none());
    children.push_back(zoo::identity_normalizer(f.phoneme_features));
    children.push_back(zoo::identity_normalizer(f.frame_features));
    children.push_back(zoo::identity_normalizer(f.output_size));
    if (postfilter)
        children.push_back(make_node("modm0", {s.linear(f.output_size, f.output_size)}));
    writer w;
    w.i32(f.phoneme_features).i32(f.frame_features).i32(f.output_size).i32(f.coef_begin).i32(f.coef_end);
    w.i32(f.dct ? 1 : 0).f32(f.frame_period);
    // Version 0 ends after the frame period, at 28 bytes; the others add this flag and reach 32.
    if (version != 0)
        w.i32(postfilter ? 1 : 0);
    return make_node("_ftmfv" + std::to_string(version), std::move(children), w.data);
}

node decoder(seeded_layers& s, node format, const shape& f, int embedding, int taps, int style)
{
    // With embedding 4, style 2, taps 3 and 5 frame features the layer takes 14 inputs. The style
    // width is not in the payload; a positive one adds a vector and selects "_ftmdv1".
    const int inputs = embedding + style + taps + f.frame_features;
    std::vector<node> children{std::move(format), s.linear(inputs, f.output_size)};
    if (style > 0)
        children.push_back(s.vector(style));
    return make_node(style > 0 ? "_ftmdv1" : "_ftmdv0", std::move(children), words({embedding, taps}));
}

node predictor(seeded_layers& s, node format, const shape& f, const predictor_sizes& p)
{
    // The encoder's output, an embedding and the style together form the GRU cell's input. The
    // last layer takes the hidden state plus noise and ends in the embedding width again.
    std::vector<node> children{std::move(format),
                               encoder(s, f.phoneme_features + f.frame_features, p.encoding, p.lookahead),
                               s.grucell(p.encoding + p.embedding + p.style, p.hidden),
                               s.linear(p.hidden + p.noise, p.embedding)};
    if (p.style > 0)
        children.push_back(s.vector(p.style));
    writer w;
    w.i32(p.embedding).i32(p.noise).i32(p.encoding).i32(p.hidden).f32(p.hidden_scale);
    return make_node(p.style > 0 ? "_ftagv1" : "_ftagv0", std::move(children), w.data);
}

node autoregressive(seeded_layers& s, node format, const shape& f, const autoregressive_sizes& a)
{
    constexpr int frame_encoding = 5;
    constexpr int decoder_conditioning = 3;
    constexpr int feedback = 2;
    const int language = a.version == 2 ? a.language_dim : 0;
    const int style = a.version == 0 ? 0 : a.style_count;
    // For encoding 6, conditioning 2, language 3 and style 4 this gives 16 in version 0, 20 in
    // version 1 and 23 in version 2, as the lines above zero the parts a version lacks.
    const int frame_input = a.encoding + 8 + a.conditioning + language + style;
    const int postnet_input = decoder_conditioning + a.hidden;
    std::vector<node> children{std::move(format), s.vector(a.conditioning)};
    if (a.version == 2)
        children.push_back(s.embedding(a.language_dim, 2));
    children.push_back(encoder(s, f.phoneme_features, a.encoding, a.lookahead));
    children.push_back(s.linear(frame_input, frame_encoding));
    children.push_back(s.linear(frame_encoding, decoder_conditioning));
    children.push_back(zoo::autoregressive_decoder(s, f.output_size, feedback, decoder_conditioning, a.hidden));
    if (a.postnet) {
        constexpr int skip = 4;
        children.push_back(s.linear(postnet_input, decoder_conditioning));
        children.push_back(zoo::noncausal_wavenet(s, f.output_size, 2, skip, 2, decoder_conditioning));
        children.push_back(s.linear(skip, f.output_size));
    } else {
        // Three empty nodes stand in for the three postnet layers, so the number of children does
        // not depend on a.postnet.
        children.push_back(none());
        children.push_back(none());
        children.push_back(none());
    }
    writer w;
    // The computed widths are stored too, so the payload stays in step with the layers when a
    // formula above changes.
    w.i32(0).i32(frame_input).i32(postnet_input);
    if (a.version != 0)
        w.i32(a.style_count);
    return make_node("_ftarv" + std::to_string(a.version), std::move(children), w.data);
}

} // namespace modelimage::timbre
