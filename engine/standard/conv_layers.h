#pragma once
// Streaming convolution layers of the frame model: a causal convolution over the last K inputs
// and a two-tap convolution over the current input and the one n frames back. Each keeps the
// past inputs it still needs, so a frame is processed as soon as it arrives. A step changes the
// history: one thread per layer; concurrent streams use their own copies.

#include "engine/standard/nn_layers.h"

#include <deque>

namespace qlx::nn {

class conv_layer {
public:
    conv_layer() = default;
    conv_layer(int columns, int rows, int taps, bool with_bias);

    // Rows, columns, tap count, bias length (0 or rows), the taps oldest first, the bias. A read
    // that completes restarts the stream with zero inputs.
    const float* read(const float* position, const float* end);
    // x holds the layer's column count of values. Throws std::logic_error on a layer whose
    // read did not complete.
    vector step(const vector& x);

    std::deque<vector> history; // oldest first
    std::vector<matrix> taps;   // taps[0] weighs the oldest input
    vector bias;
};

class dilated_conv_layer {
public:
    dilated_conv_layer() = default;
    dilated_conv_layer(int columns, int rows, int distance, bool with_bias, bool reversed_pairs);

    // Rows, columns, distance, bias length, then two (matrix, bias) pairs: (current, past)
    // pairs, or (past, current) when reversed is set.
    const float* read(const float* position, const float* end);
    vector step(const vector& x);

    std::deque<vector> history;
    std::vector<matrix> taps;   // taps[0] weighs x(t), taps[1] x(t - n)
    std::vector<vector> biases; // empty, or one per tap
    bool reversed = false;
};

// True when the layer was read whole; the position moves past what was read either way.
bool read_whole_layer(conv_layer& layer, const float*& position, const float* end);
bool read_whole_layer(dilated_conv_layer& layer, const float*& position, const float* end);

} // namespace qlx::nn
