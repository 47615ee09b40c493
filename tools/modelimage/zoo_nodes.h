#pragma once
// Nodes of the model zoo's building-block tags, with working shapes and seeded weights: the
// payload layouts live here once, for every test and benchmark that loads a zoo model.

#include "tools/modelimage/layer_nodes.h"

#include <string>
#include <vector>

namespace modelimage::zoo {

// "cmpu0": per-feature minimum and maximum onto [low, high].
node maxmin_normalizer(const std::vector<float>& minimum, const std::vector<float>& maximum, float low, float high);
// "cmpu1".
node meanstd_normalizer(const std::vector<float>& mean, const std::vector<float>& deviation);
// "cmpu1" with means 0 and deviations 1: size features pass unchanged.
node identity_normalizer(int size);
// "_psv0" (no label or mapped names), "_psv1" (label) or "_psv2" (label and mapped names).
node phoneset(int version, const std::string& label, const std::vector<std::string>& phonemes,
              const std::vector<std::string>& classes, const std::vector<std::string>& mapped_names,
              const std::vector<std::string>& class_names);
// "_dctov0": a random first matrix and a second one of size × size.
node dct_operator(seeded_layers& s, int size);
// "_stbkv0": base (or none), then one vector per name.
node style_book(const std::vector<std::string>& names, node base, std::vector<node> styles);

// "_colv0" over inputs → classes.
node categorical(seeded_layers& s, int inputs, int classes);
// "_mcolv0": one linear per group, inputs each.
node multi_categorical(seeded_layers& s, int groups, int inputs, int classes);
// "_gaolv1" (or "_gaolv0" when floor is negative) over inputs → dimensions.
node gaussian(seeded_layers& s, int inputs, int dimensions, float floor = -1.0f);
// "_dgmmv1".
node diagonal_gmm(seeded_layers& s, int inputs, int dimensions, int components, bool per_dimension);

// "_gnc1v1" of gate size c over inputs, with a conditioning convolution when cond_size > 0.
node gated_noncausal_conv(seeded_layers& s, int inputs, int c, int kernel, int dilation, int cond_size,
                          bool scaling);
// "_ncwnv0": layers of gate size c, output size p, conditioning of cond_size values (0: none).
node noncausal_wavenet(seeded_layers& s, int inputs, int c, int p, int layers, int cond_size);
// "_ncwnv0" whose output frame is the first p values of its input frame (to float rounding):
// one layer that gates a scaled-down copy through tanh's linear range, a skip projection that
// scales it back, and zero weights everywhere else, the conditioning included.
node passthrough_noncausal_wavenet(int inputs, int p, int cond_size);
// "_ncwnv0" whose output frame is the first p values of its conditioning frame, exactly: every
// layer weight is zero, and the conditioning projection is an identity.
node condition_noncausal_wavenet(int inputs, int p, int cond_size);
// "_resv0" around a centred convolution of the given kernel.
node residual_layer(seeded_layers& s, int size, int kernel);
// "_un1dv0" with the given number of stride-2 levels over frames of size values.
node unet(seeded_layers& s, int size, int levels);
// "_gstkv0" of the given hidden sizes over inputs.
node gru_stack(seeded_layers& s, int inputs, const std::vector<int>& hidden);

// "_cdcqv0" over frames of `values` class values, tables of count columns.
node quantized_causal_conv(seeded_layers& s, int history, int values, int embedding, int classes, bool sum_mode,
                           int current_tables, int delayed_tables);
// "_cdccv0".
node continuous_causal_conv(seeded_layers& s, int history, int inputs, int outputs);
// "_cdc1v0": a causal convolution of kernel 2 and the dilation, gate size g over inputs.
node gated_causal_conv(seeded_layers& s, int inputs, int g, int dilation, int cond_size);
// "_wrqv0": tables of dim rows and count columns.
node quantized_input(seeded_layers& s, int tables, int dim, int count);

// "_wnv0" over a quantized input with one class value per sample (classes classes).
node wavenet(seeded_layers& s, int classes, int residual, int gate, int skip, int cond_size, int layers,
             int residual_projections);
// "_wrv0" with a quantized input of one table and a multi-categorical output of one group.
node wavernn(seeded_layers& s, int classes, int hidden, int embedding, int cond_size);
// "_wgv0" with a linear input over a continuous Gaussian output of one dimension.
node wavegru(seeded_layers& s, int hidden, int x_size, int cond_size);
// "_ardev0": feedback linear N → e, one GRU layer of hidden size, output linear hidden → N.
node autoregressive_decoder(seeded_layers& s, int n, int e, int cond_size, int hidden);

// "modl0" whose output ignores its input: the bias is the answer.
node constant_linear(int inputs, const std::vector<float>& bias);
// "_nbcgv0" (the note-bend network) whose answer is the same for every note: 25 start and 25 end
// class scores (log-probabilities; class 12 is no ornament) and the two shares of the note.
node constant_notebend(const std::vector<float>& start_scores, const std::vector<float>& end_scores, float start_share,
                       float end_share);

} // namespace modelimage::zoo
