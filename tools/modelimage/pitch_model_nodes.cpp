/*
 * Assembles small pitch models from layer nodes, phone sets, normalisers and payload words.
 * Builders with random weights each create their own seeded_layers with a fixed seed, so repeated
 * calls return the same model and one builder cannot disturb another. The duration and
 * note-attribute networks use weights set by hand instead, which makes their answers predictable.
 * Layer widths come largely from the shared constants below, because one layer's output must fit
 * the next one's input.
 */
#include "tools/modelimage/pitch_model_nodes.h"

#include "tools/modelimage/layer_nodes.h"
#include "tools/modelimage/zoo_nodes.h"

namespace modelimage::pitch {

namespace {

constexpr int style_size = 2;
constexpr int code_size = 4;
constexpr int position_size = 3;
// guided_frame_network() takes this width as input, so the layer that feeds it in joint_vae() and
// gen4_model() must produce it.
constexpr int condition_size = 5;
constexpr int hidden_size = 4;
constexpr int embedding_size = 3;
constexpr int context_size = 2;
constexpr int decoder_hidden = 2;
constexpr int latent_size = 2;

node ja_phoneset()
{
    return zoo::phoneset(1, "ja", {"a", "sil"}, {"vowel", "silence"}, {}, {"vowel", "silence"});
}

node folded_format()
{
    writer w;
    // The leading 6 matches the six bounds of the normaliser below and the 6 in the input widths
    // of joint_vae() and gen4_model().
    w.i32(6).f32(0.005f).f32(0.0f).f32(1.0f);
    return make_node("_ff0fv1", {ja_phoneset(), zoo::maxmin_normalizer({0, 0, 0, 0, 40, -7}, {1, 1, 1, 9, 80, 1}, 0.0f, 1.0f)},
                     w.data);
}

node note_format()
{
    constexpr int row_features = 18;
    std::vector<float> lo(row_features, 0.0f);
    std::vector<float> hi(row_features, 1.0f);
    // The 18 features form three groups of six, starting at 0, 6 and 12. In each group slot 3
    // spans 0..9, slot 4 spans 0..100 and slot 5 spans -10..10, while the rest keep 0..1. The last
    // group ends at index 17, inside the vectors.
    for (std::size_t j = 0; j + 5 < lo.size(); j += 6) {
        hi[j + 3] = 9.0f;
        hi[j + 4] = 100.0f;
        lo[j + 5] = -10.0f;
        hi[j + 5] = 10.0f;
    }
    writer w;
    w.i32(12).i32(0).i32(4).i32(0).f32(0.005f);
    return make_node("_nf0fv0",
                     {ja_phoneset(), zoo::maxmin_normalizer(lo, hi, 0.0f, 1.0f),
                      zoo::maxmin_normalizer({0, -12}, {1, 12}, 0.0f, 1.0f)},
                     w.data);
}

// A WaveGRU frame network drawing through the guided pitch distribution.
node guided_frame_network(seeded_layers& s)
{
    // Built ahead of the list below, so its linear layer draws first. Moving it into the list
    // would change the weights for a given seed.
    const node pdf = make_node("_fpolv0", {make_node("modm0", {s.linear(hidden_size, 2)}), zoo::gaussian(s, 2, 1, 0.0f)},
                               words({0}));
    // Both linear layers end in 3 values, the input width of the GRU cell. Its hidden size is
    // repeated in the payload and is also the input width of the distribution's layer.
    return make_node("_wgv0", {s.linear(1, 3), s.linear(condition_size, 3), pdf, s.grucell(3, hidden_size)},
                     words({1, hidden_size, 0}));
}

} // namespace

node gru_decoder()
{
    seeded_layers s(59);
    // Each of the two cells has 2 hidden values, and the linear layers use twice that: 3 to 4,
    // then 4 to 1.
    return make_node("_f0gdv0",
                     {note_format(),
                      make_node("_gdbiv0", {s.grucell(1, decoder_hidden), s.grucell(1, decoder_hidden)}, words({decoder_hidden})),
                      make_node("modm0", {s.linear(embedding_size, 2 * decoder_hidden)}),
                      make_node("modm0", {s.linear(2 * decoder_hidden, 1)})},
                     words({0}));
}

node embedding_predictor()
{
    seeded_layers s(53);
    // The widths chain: 12 + 3 = 15 inputs give 2 context values, and 3 + 2 + 1 = 6 inputs give 3
    // embedding values.
    return make_node("_f0env0",
                     {note_format(), parameter_vector({1.0f, 0.5f, 0.1f}),
                      make_node("modm0", {s.linear(12 + embedding_size, context_size)}),
                      make_node("modm0", {s.linear(embedding_size + context_size + 1, embedding_size)}), s.embedding(1, 3)},
                     words({embedding_size, context_size}));
}

node joint_vae()
{
    seeded_layers s(41);
    // Braced lists are evaluated left to right, so the draws follow the order of the children. The
    // first layer yields 2 × 2 = 4 values, twice the latent size; later 2 + 1 = 3 inputs become a
    // code of 4, and 4 + 3 = 7 become the condition of 5.
    return make_node("_fjvav0",
                     {folded_format(), make_node("modm0", {s.linear(6, 2 * latent_size)}), guided_frame_network(s),
                      make_node("_cysev0", {}, words({position_size})),
                      make_node("modm0", {s.linear(latent_size + 1, code_size)}),
                      make_node("modm0", {s.linear(code_size + position_size, condition_size)}), parameter_vector({0.25f})},
                     words({latent_size}));
}

namespace {

node gen4_model()
{
    seeded_layers s(37);
    return make_node(
        "_f0g4v1",
        {folded_format(), make_node("modm0", {s.linear(6 + style_size, code_size), make_node("moda1")}),
         guided_frame_network(s), make_node("_cysev0", {}, words({position_size})),
         make_node("modm0", {s.linear(code_size + position_size, condition_size)}), zoo::gaussian(s, condition_size, 1, 0.0f)},
        words({0, style_size, 0, 1}));
}

} // namespace

node gen4_generator()
{
    // Both overloads wrap a model built from the same seed, so a styled and an unstyled generator
    // share their weights.
    return make_node("_g4fgv0", {gen4_model()});
}

node gen4_generator(node style)
{
    return make_node("_g4fgv1", {gen4_model(), std::move(style)});
}

node gen4_style_book(const std::vector<std::string>& names, bool with_base)
{
    std::vector<node> styles;
    float level = 1.0f;
    // Style i holds {i + 1, -(i + 1)}: {1, -1}, then {2, -2}. The vectors differ from one another
    // and have style_size entries.
    for (std::size_t i = 0; i < names.size(); ++i, level += 1.0f)
        styles.push_back(parameter_vector({level, -level}));
    return zoo::style_book(names, with_base ? parameter_vector({0.25f, 0.25f}) : none(), std::move(styles));
}

node duration_network()
{
    constexpr int width = 8;
    const std::vector<std::string> phonemes{"a", "k", "t", "sil"};
    const node format = make_node(
        "_durfv0",
        {zoo::phoneset(2, "ja", phonemes, {"vowel", "consonant", "consonant", "silence"}, phonemes,
                       {"vowel", "consonant", "silence"}),
         zoo::meanstd_normalizer(std::vector<float>(width, 0.0f), std::vector<float>(width, 1.0f)),
         zoo::meanstd_normalizer({0.0f}, {1.0f}), parameter_vector({9, 0.05f, 0.05f, 9}), parameter_vector({0, 0.02f, 0.02f, 0})},
        words({width, 0}));
    std::vector<float> weights(width, 0.0f);
    // With the other weights zero and no bias child, the output is the first input minus the
    // second: 1 when just the first is 1, and -1 when just the second is.
    weights[0] = 1.0f;
    weights[1] = -1.0f;
    writer w;
    // Same word order as conv_settings() in layer_nodes.cpp, which is local to that file: kernel
    // 1, stride 1, padding 0, dilation 1, then 1.
    w.i32(1).i32(1).i32(0).i32(1).i32(1);
    return make_node("_pdcnv0", {format, make_node("modl1", {dense_matrix(1, width, weights)}, w.data)});
}

node note_attr_model(float frame_period, const std::vector<float>& outputs)
{
    writer w;
    w.f32(frame_period);
    const int count = static_cast<int>(outputs.size());
    // Zero weights cancel the six inputs, so the bias alone, a copy of outputs, is the answer.
    const node network = make_node("modm0", {fixed_linear(6, count, std::vector<float>(6 * outputs.size(), 0.0f), outputs)});
    return make_node("_f0mov1",
                     {network, zoo::maxmin_normalizer({0, 0, 0, 0, 0, -7}, {1, 1, 1, 9, 100, 1}, 0.0f, 1.0f),
                      zoo::maxmin_normalizer(std::vector<float>(6, 0.0f), std::vector<float>(6, 1e6f), 0.0f, 1.0f)},
                     w.data);
}

node exemplar_model(const exemplar_table& table, node attributes)
{
    std::vector<node> snippets;
    std::vector<float> snippet;
    // Rows alternate deviation and fit, so 20 rows give 40 values for a 20 × 2 matrix that the
    // exemplars share.
    for (int r = 0; r < table.snippet_rows; ++r) {
        snippet.push_back(table.deviation);
        snippet.push_back(table.fit);
    }
    for (int e = 0; e < table.rows; ++e)
        snippets.push_back(dense_matrix(table.snippet_rows, 2, snippet));
    // Empty keys mean zeros, 6 × 50 = 300 of them for the default table. Given keys are used as
    // they are and must have that length.
    const std::vector<float> keys =
        table.keys.empty() ? std::vector<float>(static_cast<std::size_t>(6 * table.rows), 0.0f) : table.keys;
    const std::vector<float> anchors =
        table.anchors.empty() ? std::vector<float>(static_cast<std::size_t>(table.rows), table.anchor) : table.anchors;
    return make_node("_f0ebv1",
                     {std::move(attributes), list(std::move(snippets)), dense_matrix(table.rows, 6, keys),
                      parameter_vector(anchors)});
}

} // namespace modelimage::pitch
