#pragma once
// Nodes of the text-to-speech tags, tiny and with seeded weights: token rows of a symbol
// ("a", "b" or "c") and a number; acoustic frames of 72 values.

#include "tools/modelimage/layer_nodes.h"

namespace modelimage::tts {

// Values of a token row's features: a one-hot symbol (with a slot for unknown ones) and the number.
constexpr int row_features = 5;

// "_teefv0" with identity normalizers and a 64 × 64 DCT operator.
node format(seeded_layers& s, bool dct);

struct network_sizes {
    int encoding = 4;
    int style = 2;
    int conditioning = 2;
};
// "_tarpv0" whose WaveNet stacks look ahead over several frames.
node network(seeded_layers& s, node format, const network_sizes& n = {});

} // namespace modelimage::tts
