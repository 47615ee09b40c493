/*
 * Draws a bounded random array from a frame's noise levels. A two-layer network turns n scaled
 * inputs into 3n values: means and log variances for n random coefficients, and a log gain for
 * each output. The coefficients pass through an inverse cosine transform whose table read builds
 * once, then are scaled, offset and limited. A model must be read before generate gives anything
 * but zeros, and each full run advances the random sequence, so results depend on the runs since
 * the last restart.
 */
#include "engine/standard/frame_variation_model.h"

#include "engine/synth/types/engine_files.h"
#include "engine/synth/types/flat_array.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace qlx {

namespace {

// Natural log from the float's bit pattern.
float bit_pattern_log(float x)
{
    // The exponent sits in the high bits, so the pattern read as an integer grows roughly with the
    // logarithm. The result is approximate: for x = 1 it gives about 0.04, not 0.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return static_cast<float>(bits) * 8.262958e-8f - 87.98997f;
}

// e^y as the float whose bit pattern the exponent gives. The exponent is kept where the pattern
// is a float (a damaged model can ask for e^1e15, or for e^NaN).
float bit_pattern_exp(float y)
{
    // NaN is tested first because clamp lets it through and converting it to an integer is
    // undefined. The limit 128 gives an exponent field of 254.94, just below the 255 of infinity.
    // For y = 0 the result is about 0.97.
    const float exponent = std::isnan(y) ? -126.0f : std::clamp(y * 1.442695f, -126.0f, 128.0f);
    const auto bits = static_cast<std::uint32_t>((exponent + 126.942696f) * 8388608.0f);
    float x = 0.0f;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

} // namespace

bool frame_variation_model::read(const std::vector<float>& data)
{
    if (data.empty())
        return false;
    const float* position = data.data();
    const float* end = position + data.size();
    const std::int64_t n = stored_count(*position++);
    // Three arrays of n values must fit; dividing the remaining length avoids multiplying an
    // untrusted count.
    if (n < 1 || n > (end - position) / 3)
        return false;
    const auto count = static_cast<std::size_t>(n);
    low.assign(position, position + n);
    high.assign(position + n, position + 2 * n);
    offset.assign(position + 2 * n, position + 3 * n);
    position += 3 * n;
    layers.assign(2, nn::dense_layer());
    if (!nn::read_whole_layer(layers[0], position, end) || !nn::read_whole_layer(layers[1], position, end) || position != end)
        return false;
    // Layers that do not take n values to 3n would be multiplied with vectors of other sizes.
    if (layers[0].weights.cols() != n || layers[1].weights.cols() != layers[0].weights.rows() || layers[1].weights.rows() != 3 * n)
        return false;
    // Row k holds the cosines for output k, so generate reads the table in storage order.
    m_cosines.resize(count * count);
    for (std::size_t k = 0; k < count; ++k)
        for (std::size_t j = 0; j < count; ++j)
            m_cosines[k * count + j] = static_cast<float>(
                std::cos(std::numbers::pi * static_cast<double>(j) * (static_cast<double>(k) + 0.5) / static_cast<double>(n)));
    restart();
    return true;
}

bool frame_variation_model::load_file(const std::string& path)
{
    return read(read_float_file(path));
}

void frame_variation_model::set_limits(float a, float b)
{
    // With a = 5 and b = 2 the range becomes 0 to 5, so zero stays allowed.
    upper = std::max(a, 0.0f);
    lower = std::min(b, 0.0f);
}

void frame_variation_model::restart()
{
    m_random.restart();
}

std::vector<float> frame_variation_model::generate(const std::vector<float>& input)
{
    std::vector<float> result;
    generate(input, result);
    return result;
}

void frame_variation_model::generate(const std::vector<float>& input, std::vector<float>& result)
{
    const std::size_t n = low.size();
    // This exit draws no random numbers and leaves the sequence where it was.
    if (n == 0 || layers.size() != 2 || input.size() < n) {
        result.assign(n, 0.0f);
        return;
    }
    nn::vector& x = m_x;
    x.resize(static_cast<Eigen::Index>(n));
    // Inputs are held between low and high and centred: the midpoint becomes 0, the ends -0.5 and
    // 0.5.
    for (std::size_t i = 0; i < n; ++i)
        x[static_cast<Eigen::Index>(i)] = std::min(std::max((input[i] - low[i]) / (high[i] - low[i]), 0.0f), 1.0f) - 0.5f;
    layers[0].apply(x, m_hidden);
    m_hidden = m_hidden.cwiseMax(0.0f);
    layers[1].apply(m_hidden, m_o);
    const nn::vector& o = m_o;
    const auto at = [&](std::size_t i) { return o[static_cast<Eigen::Index>(i)]; };

    const float pi = std::numbers::pi_v<float>;
    std::vector<float>& c = m_c;
    c.assign(n, 0.0f);
    // Each pass turns two uniform draws into two normal values by the Box-Muller method.
    for (std::size_t i = 0; i < n; i += 2) {
        const float j = static_cast<float>(m_random.next());
        const float k = static_cast<float>(m_random.next());
        // The small addend keeps the logarithm's argument above zero when j is 0. The outer
        // maximum is needed because the approximate logarithm can be slightly positive near 1,
        // which would put a negative number under the root.
        const float radius = std::sqrt(std::max(0.0f, -2.0f * bit_pattern_log(j * c_range_random::scale + 1e-8f)));
        const float angle = k * c_range_random::scale * 2.0f * pi - pi;
        // Polynomials replace the library calls: angle 0 gives cosine 1, and angle pi / 2 gives
        // cosine 0 and sine about 0.9994.
        const float w = 1.0f - (2.0f / pi) * std::abs(angle);
        const float cosine = w + 0.54641336f * w * (1.0f - w * w);
        const float s = (4.0f / pi) * angle - (4.0f / (pi * pi)) * angle * std::abs(angle);
        const float sine = s * (0.77633023f + 0.2230851f * std::abs(s));
        // Halving a log variance before the exponential gives the standard deviation.
        c[i] = at(i) + radius * cosine * bit_pattern_exp(at(n + i) / 2.0f);
        if (i + 1 < n)
            c[i + 1] = at(i + 1) + radius * sine * bit_pattern_exp(at(n + i + 1) / 2.0f);
    }
    // The constant term weighs 1 / sqrt(2) in an orthonormal cosine transform; the others share
    // the factor sqrt(2 / n), 0.5 for n = 8.
    c[0] *= 0.70710678f;
    const float scale = std::sqrt(2.0f / static_cast<float>(n));
    result.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        float y = 0.0f;
        for (std::size_t j = 0; j < n; ++j)
            y += c[j] * m_cosines[k * n + j];
        const float r = y * scale * bit_pattern_exp(0.1f * at(2 * n + k) / 2.0f) + offset[k];
        // Only the width of the level range is applied; low is not added back, so the result is a
        // deviation and not a level.
        result[k] = std::min(upper, std::max(lower, (high[k] - low[k]) * r));
    }
}

} // namespace qlx
