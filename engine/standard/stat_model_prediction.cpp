/*
 * Predicts one frame per call and returns a model to its starting point. The input runs through
 * the convolutions, joins the conditioning vector and steers a stack of gated blocks fed with the
 * previous output. Their summed skip outputs yield four parameters per value, from which a mixture
 * of four normal distributions is built and sampled. Each call advances the layer histories, the
 * state and the random sequence, so frames must come once each and in order.
 */
#include "engine/standard/stat_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace qlx {

namespace {

double logistic(double v)
{
    return 1.0 / (1.0 + std::exp(-v));
}

nn::vector relu(const nn::vector& x)
{
    return x.cwiseMax(0.0f);
}

// Zeros the frames in place, so that their number and sizes stay as the layer set them up.
template <typename Layer>
void zero_history(Layer& layer)
{
    for (auto& past : layer.history)
        past.setZero();
}

// The radius of a normal deviate below which draws of (almost) 0 are cut.
constexpr double smallest_radius_draw = 0.001;
// This is sqrt(-2 · ln 0.001), so the radius does not jump at the cut.
constexpr double radius_at_smallest = 3.716922176071134;

} // namespace

// Has to cover everything that predict or set_condition changes; anything left out would make a
// second run differ from the first.
void stat_model::restart()
{
    for (auto& layer : conv_layers)
        zero_history(layer);
    zero_history(input_layer);
    for (auto& layer : gate_layers)
        zero_history(layer);
    // A rejected parse can leave output_size at -1, which would otherwise become a huge length.
    state.assign(static_cast<std::size_t>(std::max(output_size, 0)), 0.0f);
    condition = m_stored_condition;
    input_history.clear();
    m_random.restart();
}

std::vector<float> stat_model::predict(const std::vector<float>& input)
{
    // Here the result has W values, without the two pass-through ones, and neither the input nor
    // the random sequence is touched.
    if (conv_layers.empty())
        return state;
    const auto n = static_cast<std::size_t>(input_size);
    if (input.size() < n)
        throw std::invalid_argument("an input frame shorter than the model reads");
    input_history.push_back(input);
    // Without delay the pass-through values come from the frame just received.
    const auto kept = static_cast<std::size_t>(std::max(delay(), 1));
    // With a delay of 4 the front is the input of three calls ago, and the first input during the
    // first four calls.
    while (input_history.size() > kept)
        input_history.pop_front();

    nn::vector x(static_cast<Eigen::Index>(n));
    for (std::size_t i = 0; i < n; ++i)
        x[static_cast<Eigen::Index>(i)] = input[i];
    // Maps a range to -1..1: in a range of 0 to 10, 7.5 gives 0.5.
    const auto normalised = [&](double v, std::size_t range) {
        return 2.0 * (v - range_min[range]) / (static_cast<double>(range_max[range]) - range_min[range]) - 1.0;
    };
    x[static_cast<Eigen::Index>(n - 2)] = static_cast<float>(normalised(input[n - 2], 0));
    x[static_cast<Eigen::Index>(n - 1)] = std::clamp(static_cast<float>(normalised(input[n - 1], 1)), -0.95f, 0.95f);
    for (auto& layer : conv_layers)
        x = relu(layer.step(x));

    // The conditioning vector keeps the stored length; a shorter one set later leaves zeros.
    nn::vector c = nn::vector::Zero(condition_take + static_cast<Eigen::Index>(m_stored_condition.size()));
    c.head(condition_take) = x.head(condition_take);
    // A vector longer than the stored one is cut, as the projection's column count is fixed.
    for (std::size_t i = 0; i < std::min(condition.size(), m_stored_condition.size()); ++i)
        c[condition_take + static_cast<Eigen::Index>(i)] = condition[i];
    nn::vector z = projection.apply(c);
    // The state still holds the previous frame, or what force_state put there; it is overwritten
    // only in the sampling loop below.
    nn::vector h = input_layer.step(Eigen::Map<const nn::vector>(state.data(), static_cast<Eigen::Index>(state.size())));
    const Eigen::Index g_width = std::max(gate_width, 0);
    for (std::size_t k = 0; k < gate_layers.size(); ++k) {
        const nn::vector g = gate_layers[k].step(h) + condition_layers[k].apply(c);
        // Channels from g_width on pass through ungated.
        nn::vector act = h;
        for (Eigen::Index i = 0; i < g_width; ++i)
            act[i] = static_cast<float>(std::tanh(static_cast<double>(g[i])) * logistic(g[g_width + i]));
        z += skip_layers[k].apply(act);
        // The sum feeds the next block, while z gathers the skip outputs of all blocks for the
        // output layers.
        h = residual_layers[k].apply(act) + h;
    }
    nn::vector o = z;
    // The rectifier comes before each layer and not after it, so the final parameters can be
    // negative.
    for (const auto& layer : output_layers)
        o = layer.apply(relu(o));

    const auto w = static_cast<Eigen::Index>(output_size);
    std::vector<float> result(static_cast<std::size_t>(output_size) + 2);
    const auto& oldest = input_history.front();
    result[0] = oldest[oldest.size() - 2];
    result[1] = oldest[oldest.size() - 1];
    // With all four parameters 0, m is 0, s about 0.058 and a and r are 0, so only the first
    // component has weight. The ratio r grows with a squared, and the sign of a decides to which
    // side the further components lie.
    for (Eigen::Index j = 0; j < w; ++j) {
        const double m = 2.0 * logistic(o[j]) - 1.0;
        const double s = std::exp(4.0 * logistic(o[w + j])) * 0.007843138;
        const double a = 2.0 * logistic(o[2 * w + j]) - 1.0;
        const double q = 2.0 * logistic(o[3 * w + j]);
        const double b = 1.1 * std::abs(a) - 1.0;
        const double r = 4.0 / 7.0 * q * a * a;
        double sigma[4];
        double mean[4];
        double weight[4];
        double total = 0.0;
        for (int k = 0; k < 4; ++k) {
            sigma[k] = s * std::exp(k * b);
            mean[k] = m + 1.6 * k * a * sigma[k];
            weight[k] = std::pow(r, k);
            total += weight[k];
        }
        // The first weight is r to the power 0, which is 1 even for r = 0, so total is at least 1.
        const double p0 = 1.0 / total;
        double mixture_mean = 0.0;
        for (int k = 0; k < 4; ++k)
            mixture_mean += p0 * weight[k] * mean[k];
        // Each value takes three draws in a fixed order: component, radius, angle. Skipping or
        // reordering one would change all values after it.
        const double u = m_random.next() * static_cast<double>(c_range_random::scale);
        // The last component is the fallback, so rounding cannot leave the choice open. For r =
        // 0.5 the cumulative shares are 0.533, 0.8 and 0.933, and u = 0.85 picks component 2.
        int chosen = 3;
        double cumulative = 0.0;
        for (int k = 0; k < 3; ++k) {
            cumulative += weight[k];
            if (cumulative * p0 > u) {
                chosen = k;
                break;
            }
        }
        const float r1 = static_cast<float>(m_random.next());
        const double u2 = m_random.next() * static_cast<double>(c_range_random::scale);
        // A normal deviate by the Box-Muller method; the cut keeps the logarithm away from 0.
        const double radius = r1 > static_cast<float>(smallest_radius_draw * 2147483648.0)
                                  ? std::sqrt(-2.0 * std::log(r1 * static_cast<double>(c_range_random::scale)))
                                  : radius_at_smallest;
        const double zeta = std::cos(2.0 * std::numbers::pi * u2) * radius;
        const double t = temperatures[static_cast<std::size_t>(j)];
        // At t = 0 this is the chosen mean, at t = 1 the mixture mean plus the full noise. With
        // means 0.2 and 0.1, noise 0.04 and t = 0.5 it gives 0.17.
        const double y = mean[chosen] + t * (zeta * sigma[chosen] + mixture_mean - mean[chosen]);
        // The state keeps the normalised value for the next call; the result gets it scaled back,
        // so 0.5 in a range of 0 to 10 becomes 7.5.
        state[static_cast<std::size_t>(j)] = static_cast<float>(y);
        const auto range = static_cast<std::size_t>(j) + 2;
        result[range] = static_cast<float>((y + 1.0) * (static_cast<double>(range_max[range]) - range_min[range]) / 2.0 + range_min[range]);
    }
    return result;
}

} // namespace qlx
