/*
 * Composes model nodes from seeded layers or from fixed weights, small blocks first and whole
 * networks out of them: wavenet, for instance, stacks gated_causal_conv and ends in
 * multi_categorical. Child order and payload words together form the layout, and optional children
 * are mirrored by a size or flag in the payload. The seeded builders draw their layers from the
 * shared seeded_layers, while the passthrough, condition and constant builders use hand-set
 * weights so that a test can predict the output.
 */
#include "tools/modelimage/zoo_nodes.h"

#include <cmath>

namespace modelimage::zoo {

node maxmin_normalizer(const std::vector<float>& minimum, const std::vector<float>& maximum, float low, float high)
{
    return make_node("cmpu0", {parameter_vector(minimum), parameter_vector(maximum), parameter_vector({low, high})});
}

node meanstd_normalizer(const std::vector<float>& mean, const std::vector<float>& deviation)
{
    return make_node("cmpu1", {parameter_vector(mean), parameter_vector(deviation)});
}

node identity_normalizer(int size)
{
    const auto n = static_cast<std::size_t>(size);
    return meanstd_normalizer(std::vector<float>(n, 0.0f), std::vector<float>(n, 1.0f));
}

// Arguments that a version has no field for are dropped silently: label in version 0, mapped_names
// in versions 0 and 1. The class names close the payload in each version.
node phoneset(int version, const std::string& label, const std::vector<std::string>& phonemes,
              const std::vector<std::string>& classes, const std::vector<std::string>& mapped_names,
              const std::vector<std::string>& class_names)
{
    writer w;
    if (version > 0)
        w.string(label);
    w.strings(phonemes).strings(classes);
    if (version == 2)
        w.strings(mapped_names);
    w.strings(class_names);
    return make_node("_psv" + std::to_string(version), {}, w.data);
}

node style_book(const std::vector<std::string>& names, node base, std::vector<node> styles)
{
    // The base keeps child 0 even when it is a none node, so style i is found at child i + 1 and
    // belongs to names[i].
    std::vector<node> children{std::move(base)};
    for (auto& s : styles)
        children.push_back(std::move(s));
    writer w;
    w.strings(names);
    return make_node("_stbkv0", std::move(children), w.data);
}

node dct_operator(seeded_layers& s, int size)
{
    return make_node("_dctov0", {s.runtime_matrix(size, size), s.runtime_matrix(size, size)});
}

node categorical(seeded_layers& s, int inputs, int classes)
{
    return make_node("_colv0", {s.linear(inputs, classes)});
}

node multi_categorical(seeded_layers& s, int groups, int inputs, int classes)
{
    std::vector<node> linears;
    for (int g = 0; g < groups; ++g)
        linears.push_back(s.linear(inputs, classes));
    return make_node("_mcolv0", {list(std::move(linears))});
}

// The linear yields two values per dimension, so 3 dimensions need 6 outputs. Only a negative
// floor selects the tag without a payload; a floor of 0 is still written.
node gaussian(seeded_layers& s, int inputs, int dimensions, float floor)
{
    if (floor < 0.0f)
        return make_node("_gaolv0", {s.linear(inputs, 2 * dimensions)});
    writer w;
    w.f32(floor);
    return make_node("_gaolv1", {s.linear(inputs, 2 * dimensions)}, w.data);
}

node diagonal_gmm(seeded_layers& s, int inputs, int dimensions, int components, bool per_dimension)
{
    // Mixture weights are either shared by the dimensions or separate for each. With 2 dimensions
    // and 3 components that is 3 or 6 outputs, while the other two linears have 6 in both cases.
    const int weights = per_dimension ? dimensions * components : components;
    return make_node("_dgmmv1",
                     {s.linear(inputs, weights), s.linear(inputs, dimensions * components),
                      s.linear(inputs, dimensions * components)},
                     words({0, dimensions, components, per_dimension ? 1 : 0}));
}

// The convolution gives 2 * c outputs because the tanh half and the sigmoid half of the gate need
// c each.
node gated_noncausal_conv(seeded_layers& s, int inputs, int c, int kernel, int dilation, int cond_size,
                          bool scaling)
{
    // This padding keeps the frame count: kernel 3 with dilation 2 spans 4 extra frames, 2 on
    // either side. (kernel - 1) * dilation has to be even for that.
    std::vector<node> children{s.conv1d(kernel, dilation, (kernel - 1) * dilation / 2, inputs, 2 * c)};
    if (cond_size > 0)
        children.push_back(s.conv1d(1, 1, 0, cond_size, 2 * c));
    if (scaling)
        children.push_back(s.scaling(2 * c));
    return make_node("_gnc1v1", std::move(children), words({7, c, cond_size, scaling ? 1 : 0}));
}

// The dilation grows by one per layer, not by doubling, and the odd layers carry a scaling child,
// so two layers already cover both forms of the gated layer.
node noncausal_wavenet(seeded_layers& s, int inputs, int c, int p, int layers, int cond_size)
{
    std::vector<node> gated;
    std::vector<node> skips;
    std::vector<node> residuals;
    for (int i = 0; i < layers; ++i) {
        // Only the first layer sees the stack's input width. The residual convolution reads the
        // layer's own input, so it maps x to c, and from the second layer on the width is c.
        const int x = i == 0 ? inputs : c;
        gated.push_back(gated_noncausal_conv(s, x, c, 3, i + 1, cond_size, i % 2 == 1));
        skips.push_back(s.conv1d(1, 1, 0, c, p));
        residuals.push_back(s.conv1d(1, 1, 0, x, c));
    }
    std::vector<node> children{list(std::move(gated)), list(std::move(skips)), list(std::move(residuals))};
    if (cond_size > 0)
        children.push_back(s.conv1d(1, 1, 0, cond_size, p));
    return make_node("_ncwnv0", std::move(children), words({0, p, cond_size}));
}

namespace {

// "modl1" of one tap: weights (row major, outputs × inputs) and bias.
node one_tap_conv(int inputs, int outputs, const std::vector<float>& weights, const std::vector<float>& bias)
{
    return make_node("modl1", {dense_matrix(outputs, inputs, weights), parameter_vector(bias)}, words({1, 1, 0, 1, 1}));
}

// Fills a child slot that the layout requires without adding anything to the sum.
node zero_conv(int inputs, int outputs)
{
    return one_tap_conv(inputs, outputs, std::vector<float>(static_cast<std::size_t>(inputs * outputs), 0.0f),
                        std::vector<float>(static_cast<std::size_t>(outputs), 0.0f));
}

} // namespace

// Needs p <= inputs, since output i copies input i. An input of 10 shrinks to about 0.00015, where
// tanh is off by less than one part in a hundred million; the gate multiplies by 1 and the skip
// weight of 65536 restores 10.
node passthrough_noncausal_wavenet(int inputs, int p, int cond_size)
{
    // A power of two keeps the scaling exact; tanh of values this small is the value itself.
    constexpr float down = 1.0f / 65536.0f;
    // The gate's sigmoid half saturates to exactly 1.
    constexpr float open_gate = 40.0f;
    const auto size = [](int n) { return static_cast<std::size_t>(n); };
    // Rows 0 to p - 1 feed tanh and rows p to 2p - 1 the sigmoid. With 3 inputs and p = 2 the
    // scaling weights sit at indices 0 and 4, and the open-gate biases at 2 and 3.
    std::vector<float> gate_weights(size(2 * p * inputs), 0.0f);
    std::vector<float> gate_bias(size(2 * p), 0.0f);
    std::vector<float> skip_weights(size(p * p), 0.0f);
    for (int i = 0; i < p; ++i) {
        gate_weights[size(i * inputs + i)] = down;
        gate_bias[size(p + i)] = open_gate;
        skip_weights[size(i * p + i)] = 1.0f / down;
    }
    std::vector<node> layer{one_tap_conv(inputs, 2 * p, gate_weights, gate_bias)};
    if (cond_size > 0)
        layer.push_back(zero_conv(cond_size, 2 * p));
    std::vector<node> children{
        list({make_node("_gnc1v0", std::move(layer), words({0, p, cond_size}))}),
        list({one_tap_conv(p, p, skip_weights, std::vector<float>(size(p), 0.0f))}),
        list({zero_conv(inputs, p)}),
    };
    if (cond_size > 0)
        children.push_back(zero_conv(cond_size, p));
    return make_node("_ncwnv0", std::move(children), words({0, p, cond_size}));
}

// The conditioning children are put in unconditionally here, so cond_size must be positive. The
// gated layer yields tanh(0) * sigmoid(0) = 0, which leaves the conditioning projection as the
// only term of the output.
node condition_noncausal_wavenet(int inputs, int p, int cond_size)
{
    std::vector<float> identity(static_cast<std::size_t>(p * cond_size), 0.0f);
    // Stops at the shorter side: with p = 3 and 2 conditioning values the third output stays 0.
    for (int i = 0; i < p && i < cond_size; ++i)
        identity[static_cast<std::size_t>(i * cond_size + i)] = 1.0f;
    std::vector<node> children{
        list({make_node("_gnc1v0", {zero_conv(inputs, 2 * p), zero_conv(cond_size, 2 * p)}, words({0, p, cond_size}))}),
        list({zero_conv(p, p)}),
        list({zero_conv(inputs, p)}),
        one_tap_conv(cond_size, p, identity, std::vector<float>(static_cast<std::size_t>(p), 0.0f)),
    };
    return make_node("_ncwnv0", std::move(children), words({0, p, cond_size}));
}

node residual_layer(seeded_layers& s, int size, int kernel)
{
    // The residual sum needs equal lengths, which this padding gives for odd kernels: kernel 5
    // pads 2 frames on each side, while an even kernel would lose a frame.
    node inner = make_node("modm0", {s.conv1d(kernel, 1, (kernel - 1) / 2, size, size), make_node("moda1")});
    return make_node("_resv0", {std::move(inner), s.linear(size, size)});
}

// A level halves the frame count on the way down and doubles it on the way up. Three levels take 8
// frames to 4, 2 and 1, so lengths should be multiples of 2 to the power of levels.
node unet(seeded_layers& s, int size, int levels)
{
    std::vector<node> downs;
    std::vector<node> ups;
    for (int i = 0; i < levels; ++i) {
        downs.push_back(s.conv1d(2, 1, 0, size, size, 2));
        ups.push_back(s.convtr1d(2, 2, size, size));
    }
    return make_node("_un1dv0",
                     {make_node("modm0", {s.linear(size, size)}), make_node("modm0", {s.linear(size, size)}),
                      make_node("modm0", {s.linear(size, size)}), list(std::move(downs)), list(std::move(ups)),
                      make_node("moda1")},
                     words({size}));
}

node gru_stack(seeded_layers& s, int inputs, const std::vector<int>& hidden)
{
    std::vector<node> cells;
    // Cells after the first read the stack's input beside the previous cell's output: 5 inputs
    // with hidden sizes 4 and 3 give cells of 5 to 4 and 9 to 3.
    for (std::size_t i = 0; i < hidden.size(); ++i)
        cells.push_back(s.grucell(i == 0 ? inputs : inputs + hidden[i - 1], hidden[i]));
    return make_node("_gstkv0", {list(std::move(cells))}, words({0}));
}

// The table counts are not in the payload; only the lengths of the two lists tell them.
node quantized_causal_conv(seeded_layers& s, int history, int values, int embedding, int classes, bool sum_mode,
                           int current_tables, int delayed_tables)
{
    std::vector<node> current;
    std::vector<node> delayed;
    for (int i = 0; i < current_tables; ++i)
        current.push_back(s.embedding(embedding, classes));
    for (int i = 0; i < delayed_tables; ++i)
        delayed.push_back(s.embedding(embedding, classes));
    return make_node("_cdcqv0", {list(std::move(current)), list(std::move(delayed))},
                     words({history, values, embedding, classes, sum_mode ? 1 : 0}));
}

node continuous_causal_conv(seeded_layers& s, int history, int inputs, int outputs)
{
    // The history length appears only in the payload; the weight shapes do not depend on it.
    return make_node("_cdccv0", {s.linear(inputs, outputs), s.linear(inputs, outputs)},
                     words({history, inputs, outputs}));
}

node gated_causal_conv(seeded_layers& s, int inputs, int g, int dilation, int cond_size)
{
    // Kernel 2 reaches back exactly one dilation, so the padding equals the dilation. Unlike the
    // non-causal layer, this one has its conditioning child in every case.
    return make_node("_cdc1v0", {s.conv1d(2, dilation, dilation, inputs, 2 * g), s.linear(cond_size, 2 * g)},
                     words({0, 0, g, 0}));
}

node quantized_input(seeded_layers& s, int tables, int dim, int count)
{
    std::vector<node> entries;
    for (int i = 0; i < tables; ++i)
        entries.push_back(s.embedding(dim, count));
    return make_node("_wrqv0", {list(std::move(entries))});
}

// Dilations double from 1, so three layers reach back 1 + 2 + 4 = 7 frames of embedded input. The
// input convolution's embedding width must be residual, because the first gated layer reads it.
node wavenet(seeded_layers& s, int classes, int residual, int gate, int skip, int cond_size, int layers,
             int residual_projections)
{
    std::vector<node> gated;
    std::vector<node> skips;
    std::vector<node> residuals;
    for (int i = 0; i < layers; ++i) {
        gated.push_back(gated_causal_conv(s, residual, gate, 1 << i, cond_size));
        skips.push_back(s.linear(gate, skip));
        // Residual projections may be fewer than layers: the last layer has no successor to read
        // its residual, so layers - 1 leaves just that one out.
        if (i < residual_projections)
            residuals.push_back(s.linear(gate, residual));
    }
    return make_node("_wnv0",
                     {list(std::move(gated)), list(std::move(skips)), list(std::move(residuals)),
                      quantized_causal_conv(s, 2, 1, residual, classes, true, 1, 1), s.linear(cond_size, skip),
                      multi_categorical(s, 1, skip, classes)},
                     words({0, 1, classes}));
}

node wavernn(seeded_layers& s, int classes, int hidden, int embedding, int cond_size)
{
    // The state and the input each map to 3 * hidden values, the two gates and the candidate of a
    // GRU step. Conditioning is projected to the embedding width so that it can be added to the
    // embedded sample.
    return make_node("_wrv0",
                     {quantized_input(s, 1, embedding, classes), s.linear(hidden, 3 * hidden),
                      s.linear(embedding, 3 * hidden), s.linear(cond_size, embedding),
                      multi_categorical(s, 1, hidden, classes)},
                     words({1, hidden, classes}));
}

node wavegru(seeded_layers& s, int hidden, int x_size, int cond_size)
{
    // The floor of 0 is not negative, so the Gaussian output takes the "_gaolv1" form with its
    // payload.
    return make_node("_wgv0",
                     {s.linear(1, x_size), s.linear(cond_size, x_size), gaussian(s, hidden, 1, 0.0f),
                      s.grucell(x_size, hidden)},
                     words({1, hidden, 0}));
}

node autoregressive_decoder(seeded_layers& s, int n, int e, int cond_size, int hidden)
{
    // The fed-back frame is first reduced from n to e values, then joined with the conditioning.
    // With n = 72, e = 2, 3 conditioning values and hidden 4, the GRU maps 5 values to 4 and the
    // output linear maps those to 72.
    return make_node("_ardev0",
                     {gru_stack(s, cond_size + e, {hidden}), make_node("modm0", {s.linear(n, e), make_node("moda1")}),
                      make_node("modm0", {s.linear(hidden, n)})},
                     words({e, n, 0, cond_size}));
}

node constant_linear(int inputs, const std::vector<float>& bias)
{
    const int outputs = static_cast<int>(bias.size());
    return make_node("modl0", {dense_matrix(outputs, inputs, std::vector<float>(static_cast<std::size_t>(outputs * inputs), 0.0f)),
                               parameter_vector(bias)});
}

node constant_notebend(const std::vector<float>& start_scores, const std::vector<float>& end_scores, float start_share,
                       float end_share)
{
    // The diagonal of a 4 × 4 row-major matrix lies at indices 0, 5, 10 and 15.
    std::vector<float> identity(16, 0.0f);
    for (int i = 0; i < 4; ++i)
        identity[static_cast<std::size_t>(i * 5)] = 1.0f;
    const node pass_through = make_node("modm0", {make_node("modl0", {dense_matrix(4, 4, identity)})});
    const node format = make_node("_nbfmv0", {meanstd_normalizer({0, 0, 0, 0}, {1, 1, 1, 1})});
    const node heads = make_node("_mcolv0", {list({constant_linear(2, start_scores), constant_linear(2, end_scores)})});
    // Shares are stored as logarithms, so they must be greater than 0; a share of 0.25 becomes
    // about -1.386.
    const node regression = make_node("modm0", {constant_linear(4, {std::log(start_share), std::log(end_share)})});
    return make_node("_nbcgv0", {format, pass_through, pass_through, pass_through, heads, regression});
}

} // namespace modelimage::zoo
