// Any bytes as a float array read as a transformer chain and as each layer kind: reading must
// never crash or allocate beyond the data, and what reads whole must evaluate.

#include "engine/standard/conv_layers.h"
#include "engine/standard/nn_layers.h"
#include "engine/synth/voice_transformer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Runs the chain and then copies and writes it, which goes over its contents once more. A
// length_error while reading counts as a refusal, just like a false result.
void chain_from(const std::vector<float>& values)
{
    qlx::transformer_chain chain;
    try {
        if (!chain.read_data(values))
            return;
    } catch (const std::length_error&) {
        return;
    }
    const std::vector<float> input(4, 0.5f);
    for (float pitch : {0.0f, 150.0f, 1e6f})
        chain.apply(input, pitch);
    qlx::transformer_chain copy = chain;
    copy.write();
}

// A layer is stepped only if its read stopped exactly at the end of the data and left it some
// taps; the input takes its length from the first tap's columns. Repeated steps let later ones run
// on state left by earlier ones.
template <typename Layer>
void stream_through(Layer& layer, const float* begin, const float* end)
{
    if (layer.read(begin, end) != end || layer.taps.empty())
        return;
    const qlx::nn::vector x = qlx::nn::vector::Ones(layer.taps.front().cols());
    try {
        for (int t = 0; t < 3; ++t)
            layer.step(x);
    } catch (const std::logic_error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // The division drops up to three trailing bytes: 10 bytes give 2 floats.
    std::vector<float> values(size / sizeof(float));
    if (!values.empty())
        std::memcpy(values.data(), data, values.size() * sizeof(float));
    chain_from(values);

    const float* begin = values.data();
    const float* end = begin + values.size();
    qlx::nn::dense_layer dense;
    if (dense.read(begin, end) == end && dense.weights.size() != 0)
        dense.apply(qlx::nn::vector::Ones(dense.weights.cols()));
    qlx::nn::gru_layer recurrent;
    recurrent.read(begin, end);
    qlx::nn::conv_layer conv;
    stream_through(conv, begin, end);
    qlx::nn::dilated_conv_layer dilated;
    // The parity of the size picks the direction, so both get tried without spending a data byte
    // on it.
    dilated.reversed = size % 2 == 1;
    stream_through(dilated, begin, end);
    return 0;
}
