/*
 * Builds layer nodes whose weights come from one random generator held by seeded_layers. The layer
 * builders draw through values() and wrap the numbers as child matrices and vectors, in the order
 * a layer stores them. Since the generator advances with each draw, a weight depends on the seed
 * and on the calls made before it, so reordering calls changes the network.
 */
#include "tools/modelimage/layer_nodes.h"

namespace modelimage {

namespace {

std::vector<std::uint8_t> conv_settings(int kernel, int stride, int padding, int dilation)
{
    writer w;
    w.i32(kernel).i32(stride).i32(padding).i32(dilation).i32(1);
    return w.data;
}

} // namespace

std::vector<float> seeded_layers::values(int count, float scale)
{
    // The distribution is rebuilt on each call, so only m_generator carries state from one call to
    // the next.
    std::uniform_real_distribution<float> uniform(-scale, scale);
    std::vector<float> v(static_cast<std::size_t>(count));
    for (float& x : v)
        x = uniform(m_generator);
    return v;
}

node seeded_layers::vector(int size, float scale)
{
    return parameter_vector(values(size, scale));
}

node seeded_layers::linear(int inputs, int outputs, bool bias)
{
    // Weights are drawn before the bias, so leaving out the bias keeps this layer's weights but
    // shifts the draws of later layers.
    std::vector<node> children{dense_matrix(outputs, inputs, values(outputs * inputs))};
    if (bias)
        children.push_back(vector(outputs));
    return make_node("modl0", std::move(children));
}

node fixed_linear(int inputs, int outputs, const std::vector<float>& weights, const std::vector<float>& bias)
{
    return make_node("modl0", {dense_matrix(outputs, inputs, weights), parameter_vector(bias)});
}

node seeded_layers::lookahead_linear(int inputs, int outputs, int frames)
{
    const int kernel = 2 * frames + 1;
    const std::vector<float> zeros(static_cast<std::size_t>(outputs * inputs), 0.0f);
    std::vector<node> children;
    // Zero taps draw nothing, so the generator moves exactly as in linear(). With frames = 2 there
    // are 5 taps, and k = 2 holds the weights.
    for (int k = 0; k < kernel; ++k)
        children.push_back(dense_matrix(outputs, inputs, k == frames ? values(outputs * inputs) : zeros));
    children.push_back(vector(outputs));
    return make_node("modl1", std::move(children), conv_settings(kernel, 1, frames, 1));
}

node seeded_layers::conv1d(int kernel, int dilation, int padding, int inputs, int outputs, int stride)
{
    std::vector<node> children;
    for (int k = 0; k < kernel; ++k)
        children.push_back(dense_matrix(outputs, inputs, values(outputs * inputs)));
    children.push_back(vector(outputs));
    return make_node("modl1", std::move(children), conv_settings(kernel, stride, padding, dilation));
}

node seeded_layers::convtr1d(int kernel, int stride, int inputs, int outputs)
{
    std::vector<node> children;
    for (int k = 0; k < kernel; ++k)
        children.push_back(dense_matrix(outputs, inputs, values(outputs * inputs)));
    children.push_back(vector(outputs));
    return make_node("modl2", std::move(children), conv_settings(kernel, stride, 0, 1));
}

node seeded_layers::grucell(int inputs, int hidden)
{
    std::vector<node> children;
    for (int gate = 0; gate < 6; ++gate) {
        // Gates 0 to 2 take the input and 3 to 5 the hidden state: grucell(3, 4) makes three 4 × 3
        // matrices, then three 4 × 4.
        const int cols = gate < 3 ? inputs : hidden;
        children.push_back(dense_matrix(hidden, cols, values(hidden * cols)));
        children.push_back(vector(hidden));
    }
    return make_node("modl3", std::move(children));
}

node seeded_layers::embedding(int dim, int count)
{
    return make_node("modl4", {dense_matrix(dim, count, values(dim * count))});
}

node seeded_layers::scaling(int size)
{
    return make_node("modl5", {vector(size), vector(size)});
}

node seeded_layers::runtime_matrix(int rows, int cols)
{
    // The qualified name reaches the free function, which this member's name would otherwise hide.
    return modelimage::runtime_matrix(rows, cols, values(rows * cols));
}

std::vector<std::uint8_t> words(std::initializer_list<std::int32_t> values)
{
    writer w;
    for (std::int32_t v : values)
        w.i32(v);
    return w.data;
}

node list(std::vector<node> children)
{
    return make_node("cmpg1", std::move(children));
}

node none()
{
    return make_node("cmpno");
}

} // namespace modelimage
