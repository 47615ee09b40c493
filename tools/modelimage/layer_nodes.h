#pragma once
// Layer nodes with weights from a seeded generator, for tests and benchmarks that need working
// networks rather than particular values: linear layers, convolutions, GRU cells, embeddings,
// scalings, and the payload of words most model-zoo tags carry.

#include "tools/modelimage/model_image.h"

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

namespace modelimage {

class seeded_layers {
public:
    explicit seeded_layers(unsigned int seed) : m_generator(seed) {}

    // Values uniform in [-scale, scale).
    std::vector<float> values(int count, float scale = 0.5f);

    // "prim1" of random values.
    node vector(int size, float scale = 0.5f);
    // "modl0": outputs × inputs weights and an optional bias.
    node linear(int inputs, int outputs, bool bias = true);
    // "modl1" of kernel 2 × frames + 1 whose centre tap holds what linear(inputs, outputs) would
    // draw and whose other taps are zero: the same values, released `frames` frames later.
    node lookahead_linear(int inputs, int outputs, int frames);
    // "modl1": one matrix per tap and a bias.
    node conv1d(int kernel, int dilation, int padding, int inputs, int outputs, int stride = 1);
    // "modl2".
    node convtr1d(int kernel, int stride, int inputs, int outputs);
    // "modl3": the twelve matrices and vectors of a GRU cell.
    node grucell(int inputs, int hidden);
    // "modl4": count embeddings of dim values.
    node embedding(int dim, int count);
    // "modl5": scale then offset.
    node scaling(int size);
    // "prim2".
    node runtime_matrix(int rows, int cols);

private:
    std::minstd_rand m_generator;
};

// "modl0" of given weights (row major, outputs × inputs) and bias, for networks whose output a
// test writes out by hand.
node fixed_linear(int inputs, int outputs, const std::vector<float>& weights, const std::vector<float>& bias);

// Little-endian i32 words, the payload of most zoo tags.
std::vector<std::uint8_t> words(std::initializer_list<std::int32_t> values);
// "cmpg1" holding the children.
node list(std::vector<node> children);
// "cmpno".
node none();

} // namespace modelimage
