#include "engine/standard/conv_layers.h"

#include "engine/synth/types/flat_array.h"

#include <stdexcept>

namespace qlx::nn {

namespace {

// Longer windows are damage: their zero history alone could exhaust memory.
constexpr std::int64_t longest_window = 1 << 16;

struct conv_header {
    std::int64_t rows;
    std::int64_t columns;
    std::int64_t count; // taps, or the dilation distance
    std::int64_t bias_length;
};

// The four header values, when they describe a layer whose bias length is 0 or the row count
// and whose `blocks` matrices and `biases` bias vectors fit in the data after the header.
bool read_header(const float* position, const float* end, int blocks_per_count, int fixed_blocks, int biases,
                 conv_header& header)
{
    header = {stored_count(position[0]), stored_count(position[1]), stored_count(position[2]),
              stored_count(position[3])};
    const std::int64_t left = end - position - 4;
    if (header.rows < 0 || header.columns < 0 || header.count < 0 || header.count > longest_window)
        return false;
    if (header.bias_length != 0 && header.bias_length != header.rows)
        return false;
    // Columns size the history and rows the outputs, so both are bounded by the data even
    // when the other is 0.
    if (header.rows > left || header.columns > left || (header.columns != 0 && header.rows > left / header.columns))
        return false;
    const std::int64_t blocks = blocks_per_count * header.count + fixed_blocks;
    return header.rows * header.columns * blocks + biases * header.bias_length <= left;
}

void fill_history(std::deque<vector>& history, std::int64_t count, Eigen::Index columns)
{
    history.assign(static_cast<std::size_t>(count), vector::Zero(columns));
}

} // namespace

conv_layer::conv_layer(int columns, int rows, int tap_count, bool with_bias)
    : taps(static_cast<std::size_t>(tap_count), matrix::Zero(rows, columns)), bias(with_bias ? rows : 0)
{
    fill_history(history, std::max(tap_count - 1, 0), columns);
}

const float* conv_layer::read(const float* position, const float* end)
{
    if (end - position < 4)
        return position;
    conv_header h {};
    const bool fits = read_header(position, end, 1, 0, 0, h) && h.count >= 1;
    position += 4;
    taps.clear();
    // Taps are made only when they fit, so a damaged count allocates nothing.
    if (!fits)
        return position;
    bias.resize(h.bias_length);
    for (std::int64_t k = 0; k < h.count; ++k) {
        taps.emplace_back(h.rows, h.columns);
        take_floats(taps.back().data(), position, h.rows * h.columns);
    }
    if (end - position < h.bias_length)
        return position;
    take_floats(bias.data(), position, h.bias_length);
    fill_history(history, h.count - 1, h.columns);
    return position;
}

vector conv_layer::step(const vector& x)
{
    if (taps.empty() || history.size() + 1 != taps.size())
        throw std::logic_error("convolution layer used without a complete read");
    history.push_back(x);
    vector y = bias.size() != 0 ? bias : vector::Zero(taps.front().rows());
    for (std::size_t i = 0; i < taps.size(); ++i)
        y.noalias() += taps[i] * history[i];
    history.pop_front();
    return y;
}

dilated_conv_layer::dilated_conv_layer(int columns, int rows, int distance, bool with_bias, bool reversed_pairs)
    : taps(2, matrix::Zero(rows, columns)), reversed(reversed_pairs)
{
    if (with_bias)
        biases.assign(2, vector::Zero(rows));
    fill_history(history, distance, columns);
}

const float* dilated_conv_layer::read(const float* position, const float* end)
{
    if (end - position < 4)
        return position;
    conv_header h {};
    const bool fits = read_header(position, end, 0, 2, 2, h);
    position += 4;
    taps.clear();
    biases.clear();
    history.clear();
    if (!fits)
        return position;
    taps.assign(2, matrix(h.rows, h.columns));
    if (h.bias_length > 0)
        biases.assign(2, vector(h.bias_length));
    fill_history(history, h.count, h.columns);
    for (int pair = 0; pair < 2; ++pair) {
        const auto target = static_cast<std::size_t>(reversed ? 1 - pair : pair);
        take_floats(taps[target].data(), position, h.rows * h.columns);
        if (!biases.empty())
            take_floats(biases[target].data(), position, h.bias_length);
    }
    return position;
}

vector dilated_conv_layer::step(const vector& x)
{
    if (taps.size() != 2)
        throw std::logic_error("dilated convolution layer used without a complete read");
    history.push_back(x);
    vector y = vector::Zero(taps[0].rows());
    y.noalias() += taps[0] * x;
    if (!biases.empty())
        y += biases[0];
    y.noalias() += taps[1] * history.front();
    if (!biases.empty())
        y += biases[1];
    history.pop_front();
    return y;
}

} // namespace qlx::nn
