#pragma once
// Float arrays of the standard engine's models for synthetic voices, in their stored forms, with
// weights made by formula so that different contexts give different embeddings.

#include <vector>

namespace synthvoice {

// A plain unit-context network: a table of `phonemes` rows of `width` values, three layers
// (window × width → 8 → 6 → width) and a distance layer that weighs the squared differences.
std::vector<float> context_network(int phonemes, int width, int window);

// A frame variation network over n noise levels (ranges -60 .. 0 dB): a hidden layer of 6 and an
// output layer of 3n, with formula weights.
std::vector<float> frame_variation_network(int n);

// A statistical frame model of `inputs` input values and `outputs` predicted values with a
// conditioning vector of `conditions`: two convolutions (delay 2), one residual layer of gates
// 2 wide, formula weights.
std::vector<float> stat_model_network(int inputs, int outputs, int conditions);

} // namespace synthvoice
