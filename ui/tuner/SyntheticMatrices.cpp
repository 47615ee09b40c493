/*
 * Builds reproducible random matrices for the synthetic workload. Both creation functions call
 * makeStructure, which starts a fresh generator from the same seed, draws the whole block pattern
 * and then fills the chosen blocks with normal deviates. One function passes the floats on as they
 * are, the other converts them to 16-bit weights with a scale per row. The order of draws decides
 * the result, so adding or moving a draw changes every later value.
 */
#include "ui/tuner/SyntheticMatrices.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace SyntheticMatrices
{
namespace
{
constexpr std::int64_t modulus = 2147483647;
constexpr double span = 2147483646.0;

// The minimal-standard generator with its uniform and normal draws.
struct Generator
{
    std::int64_t x = 1;
    bool hasSpare = false;
    float spare = 0.0f;

    // The product reaches about 3.6e13 and needs 64 bits. The modulus is prime and x starts at 1,
    // so x stays between 1 and modulus - 1 and cannot get stuck at 0.
    std::int64_t next() { return x = (16807 * x) % modulus; }

    double uniformDouble()
    {
        // Two draws form one number in base span, the second being the high digit. The first call
        // draws 16807 and 282475249, which gives about 0.1315.
        const auto a = (double) next(), b = (double) next();
        return ((a - 1.0) + (b - 1.0) * span) / (span * span);
    }

    float uniformFloat()
    {
        const auto u = (float) ((double) (next() - 1) / span);
        // Rounding to float can reach 1, so that case becomes the largest float below 1.
        return u >= 1.0f ? 0.99999994f : u;
    }

    // The polar method: each accepted pair gives two deviates.
    float normal()
    {
        if (hasSpare)
        {
            hasSpare = false;
            return spare;
        }
        for (;;)
        {
            const auto u = 2.0f * uniformFloat() - 1.0f, v = 2.0f * uniformFloat() - 1.0f;
            const auto s = u * u + v * v;
            // Points outside the unit circle are redrawn, and so is the centre, where the
            // logarithm and the division have no finite value.
            if (s > 1.0f || s == 0.0f)
                continue;
            const auto factor = std::sqrt (-2.0f * std::log (s) / s);
            spare = v * factor;
            hasSpare = true;
            return u * factor;
        }
    }
};

struct Structure
{
    std::vector<int> columns, rowStarts;
    std::vector<float> values;
    hnni::block_shape shape {};
};

Structure makeStructure()
{
    constexpr int blockRows = size / blockHeight;
    Generator generator;
    std::vector<bool> present ((size_t) blockRows * size);
    const auto threshold = 1.0 - (double) density;
    for (size_t i = 0; i < present.size(); ++i)
    {
        const auto u = generator.uniformDouble();
        present[i] = u < 1.0 && u < threshold;
    }

    Structure s;
    for (int row = 0; row < blockRows; ++row)
    {
        // Each entry is the index of the row's first block; an empty row repeats the next row's
        // start. The closing entry after the loop is the total, so 60 block rows give 61 entries.
        s.rowStarts.push_back ((int) s.columns.size());
        for (int column = 0; column < size; ++column)
            if (present[(size_t) row * size + (size_t) column])
            {
                s.columns.push_back (column);
                // A block is 16 rows high and one column wide, so values holds 16 floats for each
                // entry of columns.
                for (int k = 0; k < blockHeight; ++k)
                    s.values.push_back (generator.normal());
            }
    }
    s.rowStarts.push_back ((int) s.columns.size());
    s.shape = { blockRows, size, blockHeight, 1, (int) s.columns.size() };
    return s;
}
} // namespace

std::unique_ptr<hnni::matrix> createSyntheticSparseMatrix (hnni::backend& backend)
{
    const auto s = makeStructure();
    return backend.new_matrix_sparse (s.columns.data(), s.rowStarts.data(), s.values.data(), s.shape);
}

std::unique_ptr<hnni::matrix> createSyntheticQuantizedMatrix (hnni::backend& backend)
{
    const auto s = makeStructure();
    std::vector<std::int16_t> weights;
    weights.reserve (s.values.size());
    // Maps -5 to 5 onto -32767 to 32767, clamps what lies outside and truncates toward zero: 2.5
    // becomes 16383. Without the clamp a large deviate would overflow 16 bits.
    for (const auto g : s.values)
        weights.push_back (g >= 5.0f ? (std::int16_t) 32767 : (g <= -5.0f ? (std::int16_t) -32767 : (std::int16_t) (g / 5.0f * 32767.0f)));

    // A generator of its own makes the scales independent of how many draws the structure took.
    // They lie between 0.1 and 1, one for each of the 960 rows, not for each block row.
    Generator scaleGenerator;
    std::vector<float> scales;
    for (int row = 0; row < size; ++row)
        scales.push_back (0.1f + 0.9f * scaleGenerator.uniformFloat());

    return backend.new_matrix_sparse_quantized ({ 16, 12 }, 2, s.columns.data(), s.rowStarts.data(), s.shape, scales.data(), weights.data(), nullptr);
}
} // namespace SyntheticMatrices
