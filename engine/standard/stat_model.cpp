/*
 * Turns a flat array of floats into a statistical model that can predict, and holds the copy, the
 * delay and the forcing of the state. parse moves one position through the array in stored order
 * and compares each count with what is left before using it. It ends in layers_fit, so that the
 * prediction can combine the matrices without checking sizes again. A parse that fails leaves the
 * members filled so far, so that model has to be dropped rather than used.
 */
#include "engine/standard/stat_model.h"

#include "engine/synth/types/engine_files.h"
#include "engine/synth/types/flat_array.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace qlx {

namespace {

// Takes one value without looking at the end: the caller must know that one is left. Anything
// negative becomes -1 and anything too large INT32_MAX, so callers need to test only for below
// zero and for more than the data holds.
std::int32_t take_count(const float*& position)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(stored_count(*position++), -1, INT32_MAX));
}

// Needs 0 <= n <= the values left; parse compares n with left() before each call.
std::vector<float> take_values(const float*& position, std::int64_t n)
{
    std::vector<float> values(position, position + n);
    position += n;
    return values;
}

// The first 40 entries are fixed, the last five are 0.01 and those between are 0.7. 60 outputs
// give 40 fixed, 15 of 0.7 and 5 of 0.01; 42 outputs give 40 fixed and 2 of 0.01. Below 40 outputs
// the list is longer than needed and its tail goes unread.
std::vector<float> sampling_temperatures(std::int32_t outputs)
{
    std::vector<float> t;
    t.insert(t.end(), 6, 0.05f);
    t.insert(t.end(), 4, 0.2f);
    t.insert(t.end(), 10, 0.3f);
    t.insert(t.end(), 20, 0.4f);
    // Signed arithmetic matters here: with fewer than five outputs the bound is negative, which an
    // unsigned type would turn into a huge count.
    while (static_cast<std::int64_t>(t.size()) < static_cast<std::int64_t>(outputs) - 5)
        t.push_back(0.7f);
    while (static_cast<std::int64_t>(t.size()) < outputs)
        t.push_back(0.01f);
    return t;
}

} // namespace

// Members are listed by hand, so a new one must be added here or copies get its default. As the
// input history is left out, a copy's first prediction passes through values of the very frame it
// is given.
stat_model::stat_model(const stat_model& other)
    : input_size(other.input_size), gate_width(other.gate_width), reserved_width(other.reserved_width),
      output_size(other.output_size), condition_take(other.condition_take), condition_size(other.condition_size),
      layer_list(other.layer_list), range_min(other.range_min), range_max(other.range_max), condition(other.condition),
      conv_layers(other.conv_layers), input_layer(other.input_layer), gate_layers(other.gate_layers),
      condition_layers(other.condition_layers), skip_layers(other.skip_layers), residual_layers(other.residual_layers),
      projection(other.projection), output_layers(other.output_layers), temperatures(other.temperatures), state(other.state),
      m_stored_condition(other.m_stored_condition), m_random(other.m_random)
{
}

// The model must be fresh because layer_list is appended to: a second parse would add blocks to
// those of the first.
bool stat_model::parse(const std::vector<float>& data)
{
    // Seven header counts follow, taken without further checks.
    if (data.size() < 7)
        return false;
    const float* position = data.data();
    const float* end = position + data.size();
    const auto left = [&] { return end - position; };
    input_size = take_count(position);
    gate_width = take_count(position);
    reserved_width = take_count(position);
    output_size = take_count(position);
    condition_take = take_count(position);
    condition_size = take_count(position);
    const std::int32_t listed = take_count(position);
    // Only counts that size the next reads are tested here; layers_fit judges input_size,
    // gate_width and condition_take.
    if (listed < 0 || output_size < 0 || condition_size < 0 || listed > left())
        return false;
    for (std::int32_t i = 0; i < listed; ++i)
        layer_list.push_back(take_count(position));
    // Entries 0 and 1 are the ranges of the last two input values, the outputs' follow from 2. The
    // sum is 64 bits wide because output_size can be INT32_MAX.
    const std::int64_t ranged = static_cast<std::int64_t>(output_size) + 2;
    if (2 * ranged > left())
        return false;
    range_min = take_values(position, ranged);
    range_max = take_values(position, ranged);
    if (condition_size > left())
        return false;
    condition = take_values(position, condition_size);
    if (left() < 1)
        return false;
    const std::int32_t convolutions = take_count(position);
    // Each convolution takes at least its four header values.
    if (convolutions < 0 || convolutions > left() / 4)
        return false;
    conv_layers.resize(static_cast<std::size_t>(convolutions));
    for (auto& layer : conv_layers)
        if (!nn::read_whole_layer(layer, position, end))
            return false;
    // In this order the second stored matrix weighs the current frame and the first the earlier
    // one, the opposite of the gate layers.
    input_layer.reversed = true;
    if (!nn::read_whole_layer(input_layer, position, end))
        return false;
    // One block fewer than the list has entries: five entries give four blocks. Without the test,
    // an empty list would wrap around to a huge size.
    const std::size_t residuals = layer_list.size() >= 2 ? layer_list.size() - 1 : 0;
    gate_layers.resize(residuals);
    condition_layers.resize(residuals);
    skip_layers.resize(residuals);
    residual_layers.resize(residuals);
    // The four layers of a block are stored together, so the order of these reads is part of the
    // format.
    for (std::size_t k = 0; k < residuals; ++k) {
        if (!nn::read_whole_layer(gate_layers[k], position, end) || !nn::read_whole_layer(condition_layers[k], position, end)
            || !nn::read_whole_layer(skip_layers[k], position, end) || !nn::read_whole_layer(residual_layers[k], position, end))
            return false;
    }
    output_layers.resize(2);
    if (!nn::read_whole_layer(projection, position, end) || !nn::read_whole_layer(output_layers[0], position, end)
        || !nn::read_whole_layer(output_layers[1], position, end))
        return false;
    state.assign(static_cast<std::size_t>(output_size), 0.0f);
    temperatures = sampling_temperatures(output_size);
    // Kept apart from condition, which set_condition may replace: restart returns to this copy,
    // and predict takes the vector's length from it.
    m_stored_condition = condition;
    return layers_fit();
}

// Follows the vectors through predict and compares each matrix with what it will be multiplied by
// or added to.
bool stat_model::layers_fit() const
{
    const auto rows = [](const auto& layer) { return layer.weights.rows(); };
    const auto columns = [](const auto& layer) { return layer.weights.cols(); };
    if (conv_layers.empty())
        return true; // such a model only hands its state back
    Eigen::Index features = input_size;
    // predict normalises the last two inputs separately, so there must be two.
    if (input_size < 2)
        return false;
    for (const auto& layer : conv_layers) {
        if (layer.taps.front().cols() != features)
            return false;
        features = layer.taps.front().rows();
    }
    const Eigen::Index conditions = condition_take + static_cast<Eigen::Index>(condition.size());
    const Eigen::Index skips = rows(projection);
    const Eigen::Index hidden = input_layer.taps.front().rows();
    // Each gated channel takes two gate rows, one for tanh and one for the logistic factor: width
    // 8 needs at least 16 rows. More rows are allowed and ignored.
    const Eigen::Index gates = 2 * static_cast<Eigen::Index>(std::max(gate_width, 0));
    if (condition_take < 0 || condition_take > features || columns(projection) != conditions)
        return false;
    // The input layer reads the previous output frame. The gated values overwrite the head of a
    // copy of the hidden vector, hence gate_width <= hidden.
    if (input_layer.taps.front().cols() != output_size || gate_width > hidden)
        return false;
    for (std::size_t k = 0; k < gate_layers.size(); ++k) {
        const auto& gate = gate_layers[k].taps.front();
        if (gate.cols() != hidden || gate.rows() < gates || rows(condition_layers[k]) != gate.rows()
            || columns(condition_layers[k]) != conditions || columns(skip_layers[k]) != hidden
            || rows(skip_layers[k]) != skips || columns(residual_layers[k]) != hidden || rows(residual_layers[k]) != hidden)
            return false;
    }
    // Four distribution parameters per output: 60 outputs need 240 rows.
    return columns(output_layers[0]) == skips && columns(output_layers[1]) == rows(output_layers[0])
           && rows(output_layers[1]) == 4 * static_cast<Eigen::Index>(output_size);
}

bool stat_model::load_file(const std::string& path)
{
    return parse(read_float_file(path));
}

// Halves are rounded down per layer: 3, 3 and 5 taps give 1 + 1 + 2 = 4, and a single tap adds
// nothing.
std::int32_t stat_model::delay() const
{
    std::int32_t total = 0;
    for (const auto& layer : conv_layers)
        total += static_cast<std::int32_t>(layer.taps.size() / 2);
    return total;
}

// The inverse of the scaling at the end of predict: in a range of 0 to 10, 2.5 becomes -0.5. The
// frame's first two values are skipped as pass-through. The size test comes first, so a throw
// leaves the state as it was.
void stat_model::force_state(const std::vector<float>& frame)
{
    const auto outputs = static_cast<std::size_t>(output_size);
    if (frame.size() < outputs + 2 || range_min.size() < outputs + 2 || range_max.size() < outputs + 2)
        throw std::invalid_argument("a recorded frame shorter than the model's outputs");
    state.resize(outputs);
    for (std::size_t j = 0; j < outputs; ++j) {
        const double low = range_min[j + 2];
        const double high = range_max[j + 2];
        state[j] = static_cast<float>(2.0 * (static_cast<double>(frame[j + 2]) - low) / (high - low) - 1.0);
    }
}

} // namespace qlx
