#pragma once
// The frame variation network a standard voice may carry: for every rendered frame it draws a
// random, smooth and bounded array from the frame's noise levels. Each engine owns its own model
// and with it its own random sequence, so that what one engine renders never depends on
// another; the sequence restarts with the engine. Used by the owning engine's thread only.

#include "engine/standard/c_range_random.h"
#include "engine/standard/nn_layers.h"
#include "engine/synth/synth_engine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qlx {

class frame_variation_model final : public synth_engine::output_state {
public:
    frame_variation_model() = default;

    // False unless the data hold exactly one model whose layers take n values to 3n.
    bool read(const std::vector<float>& data);
    bool load_file(const std::string& path);
    // upper := max(a, 0), lower := min(b, 0).
    void set_limits(float a, float b);
    // At least n input values; n values out. An odd n draws a last pair and keeps its first value.
    std::vector<float> generate(const std::vector<float>& input);
    // The same into result; nothing is allocated once the buffers have grown to n.
    void generate(const std::vector<float>& input, std::vector<float>& result);
    void evaluate(const std::vector<float>& levels, std::vector<float>& out) override { generate(levels, out); }
    void restart() override;

    float upper = 24.0f;
    float lower = 24.0f;
    std::vector<float> low;
    std::vector<float> high;
    std::vector<float> offset;
    std::vector<nn::dense_layer> layers;

private:
    c_range_random m_random;
    std::vector<float> m_cosines; // n × n, the inverse transform's table
    // Working buffers of generate.
    nn::vector m_x;
    nn::vector m_hidden;
    nn::vector m_o;
    std::vector<float> m_c;
};

} // namespace qlx
