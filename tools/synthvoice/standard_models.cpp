/*
 * Builds flat float arrays that hold small networks: sizes first, then weights made from sines.
 * Each builder appends its parts to one vector through the shared helpers, so the order of the
 * calls is the stored layout, and moving one call shifts the values after it. Nothing is random:
 * equal arguments give equal arrays. A layer's columns have to match the number of values that
 * feed it.
 */
#include "tools/synthvoice/standard_models.h"

#include <cmath>

namespace synthvoice {
namespace {

// The sine keeps each weight between -0.5 and 0.5. k runs on through the whole matrix, so its rows
// differ, and callers pass different phases so that matrices of equal shape do not come out alike.
void append_formula_values(std::vector<float>& out, int rows, int columns, float phase)
{
    for (int k = 0; k < rows * columns; ++k)
        out.push_back(0.5f * std::sin(phase + 0.7f * static_cast<float>(k)));
}

void append_formula_layer(std::vector<float>& out, int rows, int columns, float phase)
{
    // The third number is the bias length, equal to the rows because each row gets one bias. A 6 ×
    // 8 layer takes 3 + 48 + 6 = 57 floats.
    out.insert(out.end(), {static_cast<float>(rows), static_cast<float>(columns), static_cast<float>(rows)});
    append_formula_values(out, rows, columns, phase);
    for (int r = 0; r < rows; ++r)
        out.push_back(0.01f * static_cast<float>(r));
}

// A streaming layer: rows, columns, taps or distance, bias length, then `blocks` matrices.
void append_formula_stream(std::vector<float>& out, int rows, int columns, int count, int blocks, float phase)
{
    out.insert(out.end(), {static_cast<float>(rows), static_cast<float>(columns), static_cast<float>(count), 0.0f});
    for (int b = 0; b < blocks; ++b)
        append_formula_values(out, rows, columns, phase + static_cast<float>(b));
}

} // namespace

std::vector<float> context_network(int phonemes, int width, int window)
{
    std::vector<float> out {static_cast<float>(phonemes), static_cast<float>(width)};
    append_formula_values(out, phonemes, width, 0.3f);
    append_formula_layer(out, 8, window * width, 1.1f);
    append_formula_layer(out, 6, 8, 2.3f);
    append_formula_layer(out, width, 6, 0.9f);
    // One row, no bias, and a weight of 1 per column: each squared difference counts the same.
    out.insert(out.end(), {1.0f, static_cast<float>(width), 0.0f});
    out.insert(out.end(), static_cast<std::size_t>(width), 1.0f);
    return out;
}

std::vector<float> frame_variation_network(int n)
{
    std::vector<float> out {static_cast<float>(n)};
    out.insert(out.end(), static_cast<std::size_t>(n), -60.0f);
    out.insert(out.end(), static_cast<std::size_t>(n), 0.0f);
    out.insert(out.end(), static_cast<std::size_t>(n), 0.01f);
    append_formula_layer(out, 6, n, 0.4f);
    append_formula_layer(out, 3 * n, 6, 1.7f);
    return out;
}

std::vector<float> stat_model_network(int inputs, int outputs, int conditions)
{
    constexpr int taken = 2;
    constexpr int hidden = 4;
    constexpr int skips = 6;
    std::vector<float> out {static_cast<float>(inputs), 2, 0, static_cast<float>(outputs), taken, static_cast<float>(conditions), 2, 0, 0};
    out.insert(out.end(), static_cast<std::size_t>(outputs + 2), -50.0f);
    out.insert(out.end(), static_cast<std::size_t>(outputs + 2), 50.0f);
    out.insert(out.end(), static_cast<std::size_t>(conditions), 0.5f);
    out.push_back(2.0f);
    append_formula_stream(out, 8, inputs, 3, 3, 0.2f);
    append_formula_stream(out, 4, 8, 2, 2, 0.5f);
    append_formula_stream(out, hidden, outputs, 1, 2, 0.8f); // the input layer
    append_formula_stream(out, 4, hidden, 1, 2, 1.3f);       // the residual layer's gate
    append_formula_layer(out, 4, taken + conditions, 1.9f);
    append_formula_layer(out, skips, hidden, 2.1f);
    append_formula_layer(out, hidden, hidden, 2.6f);
    append_formula_layer(out, skips, taken + conditions, 3.1f); // projection
    append_formula_layer(out, skips, skips, 3.7f);
    append_formula_layer(out, 4 * outputs, skips, 4.3f);
    return out;
}

} // namespace synthvoice
