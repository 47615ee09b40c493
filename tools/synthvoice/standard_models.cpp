#include "tools/synthvoice/standard_models.h"

#include <cmath>

namespace synthvoice {
namespace {

void append_formula_values(std::vector<float>& out, int rows, int columns, float phase)
{
    for (int k = 0; k < rows * columns; ++k)
        out.push_back(0.5f * std::sin(phase + 0.7f * static_cast<float>(k)));
}

void append_formula_layer(std::vector<float>& out, int rows, int columns, float phase)
{
    out.insert(out.end(), {static_cast<float>(rows), static_cast<float>(columns), static_cast<float>(rows)});
    append_formula_values(out, rows, columns, phase);
    for (int r = 0; r < rows; ++r)
        out.push_back(0.01f * static_cast<float>(r));
}

} // namespace

std::vector<float> context_network(int phonemes, int width, int window)
{
    std::vector<float> out {static_cast<float>(phonemes), static_cast<float>(width)};
    append_formula_values(out, phonemes, width, 0.3f);
    append_formula_layer(out, 8, window * width, 1.1f);
    append_formula_layer(out, 6, 8, 2.3f);
    append_formula_layer(out, width, 6, 0.9f);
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

} // namespace synthvoice
