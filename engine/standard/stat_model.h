#pragma once
// A statistical frame model of a standard voice: a small autoregressive network over a stack of
// streaming convolutions that predicts one acoustic frame per step from a per-frame feature
// vector, drawing from a random sequence of its own. A model changes with every prediction, so
// each engine uses its own copy on its own thread.

#include "engine/standard/c_range_random.h"
#include "engine/standard/conv_layers.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qlx {

class stat_model {
public:
    stat_model() = default;
    // Layers are copied deeply; the copy's input history starts empty.
    stat_model(const stat_model& other);
    stat_model& operator=(const stat_model&) = delete;

    // Fills a fresh model; false when the header parts do not fit, any layer is cut short or
    // damaged, or the layers' sizes do not fit together (such a model could not predict).
    bool parse(const std::vector<float>& data);
    // One frame: two pass-through values of an earlier input, then W predicted values. The input
    // holds at least input_size values (std::invalid_argument otherwise).
    std::vector<float> predict(const std::vector<float>& input);
    // Back to the state right after parsing: zero histories and state, the stored conditioning
    // vector, the random sequence from its start.
    void restart();
    bool load_file(const std::string& path);
    // The steps by which a prediction lags its input: the sum of the convolutions' half widths.
    std::int32_t delay() const;
    void set_condition(const std::vector<float>& v) { condition = v; }
    // The normalised output values of a recorded frame as the autoregressive state; throws
    // std::invalid_argument for a frame of fewer than W + 2 values.
    void force_state(const std::vector<float>& frame);

    std::int32_t input_size = 0;
    std::int32_t gate_width = 0;
    std::int32_t reserved_width = 0;
    std::int32_t output_size = 0;
    std::int32_t condition_take = 0;
    std::int32_t condition_size = 0;
    std::vector<std::int32_t> layer_list;
    std::vector<float> range_min;
    std::vector<float> range_max;
    std::vector<float> condition;
    std::vector<nn::conv_layer> conv_layers;
    nn::dilated_conv_layer input_layer;
    std::vector<nn::dilated_conv_layer> gate_layers;
    std::vector<nn::dense_layer> condition_layers;
    std::vector<nn::dense_layer> skip_layers;
    std::vector<nn::dense_layer> residual_layers;
    nn::dense_layer projection;
    std::vector<nn::dense_layer> output_layers;
    std::vector<float> temperatures;
    std::vector<float> state;
    std::deque<std::vector<float>> input_history;

private:
    bool layers_fit() const;

    std::vector<float> m_stored_condition;
    c_range_random m_random;
};

} // namespace qlx
