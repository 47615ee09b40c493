#include "engine/standard/conv_layers.h"

#include "engine/synth/types/flat_array.h"

#include <optional>
#include <stdexcept>

namespace qlx::nn {

namespace {

// Longer windows are damage: their zero history alone could exhaust memory.
constexpr std::int64_t longest_window = 1 << 16;
// A dilated layer's history is not bounded by its weights (two taps whatever the distance), so
// its size is bounded on its own: 4 M values, far beyond any real model.
constexpr std::int64_t largest_history = 1 << 22;

struct conv_header {
    std::int64_t rows;
    std::int64_t columns;
    std::int64_t count; // taps, or the dilation distance
    std::int64_t bias_length;
    std::int64_t matrix_values; // rows × columns
};

// The four header values, when they are sizes a layer can have: at least one row and one column
// (a layer without either would keep a history that nothing in the data bounds), a window no
// longer than the longest, a bias of 0 or R values, and one matrix that fits in the data left.
std::optional<conv_header> conv_sizes(const float* position, const float* end)
{
    const conv_header h {stored_count(position[0]), stored_count(position[1]), stored_count(position[2]),
                         stored_count(position[3]), 0};
    const std::int64_t left = end - position - 4;
    if (h.rows < 1 || h.columns < 1 || h.count < 0 || h.count > longest_window)
        return std::nullopt;
    if (h.bias_length != 0 && h.bias_length != h.rows)
        return std::nullopt;
    if (h.columns > left || h.rows > left / h.columns)
        return std::nullopt;
    return conv_header {h.rows, h.columns, h.count, h.bias_length, h.rows * h.columns};
}

// A causal layer's header, when it has at least one tap and all its taps are in the data. Its
// bias is checked by the reader, which stops after the taps when the bias is cut short.
std::optional<conv_header> causal_header(const float* position, const float* end)
{
    const auto h = conv_sizes(position, end);
    if (!h || h->count < 1 || h->count * h->matrix_values > end - position - 4)
        return std::nullopt;
    return h;
}

// A dilated layer's header, when both (matrix, bias) pairs are in the data and the history of
// n inputs stays within bounds.
std::optional<conv_header> dilated_header(const float* position, const float* end)
{
    const auto h = conv_sizes(position, end);
    if (!h || 2 * (h->matrix_values + h->bias_length) > end - position - 4)
        return std::nullopt;
    if (h->count > largest_history / h->columns)
        return std::nullopt;
    return h;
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
    const auto h = causal_header(position, end);
    position += 4;
    // Taps are made only when they fit, so a damaged count allocates nothing, and they stay
    // empty until the whole layer is read, so that a layer cut short cannot step.
    taps.clear();
    if (!h)
        return position;
    std::vector<matrix> read_taps;
    read_taps.reserve(static_cast<std::size_t>(h->count));
    for (std::int64_t k = 0; k < h->count; ++k) {
        read_taps.emplace_back(h->rows, h->columns);
        take_floats(read_taps.back().data(), position, h->matrix_values);
    }
    if (end - position < h->bias_length)
        return position;
    bias.resize(h->bias_length);
    take_floats(bias.data(), position, h->bias_length);
    taps = std::move(read_taps);
    fill_history(history, h->count - 1, h->columns);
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
    const auto h = dilated_header(position, end);
    position += 4;
    taps.clear();
    biases.clear();
    history.clear();
    if (!h)
        return position;
    taps.assign(2, matrix(h->rows, h->columns));
    if (h->bias_length > 0)
        biases.assign(2, vector(h->bias_length));
    fill_history(history, h->count, h->columns);
    for (int pair = 0; pair < 2; ++pair) {
        const auto target = static_cast<std::size_t>(reversed ? 1 - pair : pair);
        take_floats(taps[target].data(), position, h->matrix_values);
        if (!biases.empty())
            take_floats(biases[target].data(), position, h->bias_length);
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

bool read_whole_layer(conv_layer& layer, const float*& position, const float* end)
{
    const float* start = position;
    position = layer.read(position, end);
    if (layer.taps.empty())
        return false;
    const auto values = static_cast<std::int64_t>(layer.taps.size()) * layer.taps.front().size() + layer.bias.size();
    return position - start == 4 + values;
}

bool read_whole_layer(dilated_conv_layer& layer, const float*& position, const float* end)
{
    const float* start = position;
    position = layer.read(position, end);
    if (layer.taps.size() != 2)
        return false;
    const std::int64_t bias = layer.biases.empty() ? 0 : layer.biases.front().size();
    return position - start == 4 + 2 * (layer.taps.front().size() + bias);
}

} // namespace qlx::nn
