#pragma once
// The smallest deterministic nhv model: no networks, simple filters over the prepared
// features, Gaussian noise from seed 1. Features at the normalizer's mean prepare to zeros,
// so every filter is flat.

#include "engine/vocoder/tests/loaded_model.h"
#include "tools/modelimage/vocoder_nodes.h"

#include <cmath>
#include <vector>

namespace vocoder_test {

constexpr int fixture_rate = 8000;
constexpr float fixture_period = 0.005f; // hop 40
constexpr float fixture_f0 = 200.0f;

inline modelimage::node fixture_format()
{
    return modelimage::vocoder::feature_format(fixture_rate, fixture_period, {1.0f, std::log(fixture_f0), 0.0f, 0.0f},
                                               {1.0f, 1.0f, 1.0f, 1.0f});
}

// `networks` follow the two filters in file order.
inline modelimage::node nhv_fixture(int overlap = 4, modelimage::vocoder::nhv_settings s = {}, int version = 1,
                                    std::vector<modelimage::node> networks = {})
{
    namespace mv = modelimage::vocoder;
    s.log_noise_gain = std::log(0.1f);
    std::vector<modelimage::node> children{fixture_format(), mv::ltv_simple(overlap), mv::ltv_simple(overlap)};
    for (auto& n : networks)
        children.push_back(std::move(n));
    return mv::nhv_pipeline(version, s, std::move(children));
}

// Raw frames: voicing, f0 and two features; `spectral` moves the features off the mean.
inline std::vector<std::vector<float>> feature_frames(int count, float spectral = 0.0f)
{
    std::vector<std::vector<float>> frames;
    for (int t = 0; t < count; ++t)
        frames.push_back({t % 7 == 6 ? 0.0f : 1.0f, fixture_f0, spectral * static_cast<float>(t % 3), -spectral});
    return frames;
}

} // namespace vocoder_test
