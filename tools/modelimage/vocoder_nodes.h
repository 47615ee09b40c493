#pragma once
// Nodes of the neural vocoder's tags, and the acoustic feature format its pipelines read, for
// tests and benchmarks.

#include "tools/modelimage/model_image.h"

#include <cstdint>
#include <vector>

namespace modelimage::vocoder {

struct nhv_settings {
    std::int32_t num_bands = 8; // versions 2 and 3
    float log_srcgen_param = 0.0f;
    float log_noise_gain = 0.0f;
    bool has_rdnet = false;
    bool has_filter_common = false;
    bool has_srcnet = false;
    bool has_postnet = false;
    bool srcnet_flag = false;        // versions 2 and 3
    bool srcnet_on_filtered = true;  // version 3
};

struct nhnt_settings {
    std::int32_t num_bands = 2;
    float log_srcgen_param = 0.0f;
    float log_noise_gain = 0.0f;
    bool has_rdnet = false;
    bool srcnet_flag = false;
    float subharmonics_bias = 1.0f; // version 2
};

struct band {
    std::int32_t begin, end, fade_in, fade_out;
};

// "_nhvpl1" to "_nhvpl3".
node nhv_pipeline(int version, const nhv_settings& s, std::vector<node> children);
// "_nhntv1", "_nhntv2".
node nhnt_pipeline(int version, const nhnt_settings& s, std::vector<node> children);
// "_ltvfl0" with its filter network.
node ltv_homo(std::int32_t overlap, node network, std::int32_t size_cepstrum = 4, bool postfilter = false);
// "_ltvfl1" with its filter network.
node ltv_resp(std::int32_t overlap, std::int32_t expected_hop, node network, bool postfilter = false);
// "_ltvfs1".
node ltv_simple(std::int32_t overlap, std::int32_t fft_size = 1, std::int32_t size_cepstrum = 1, bool postfilter = false);
// "_cepsg1" with one network per band in a list.
node spectrum_generator(std::int32_t num_outputs, const std::vector<band>& bands, std::vector<node> networks);

// "_vocfv2" of one band over raw frames (voicing, f0, features): the input normalizer takes
// mean and deviation per raw value; the output side is unused by these vocoders.
node feature_format(int sample_rate, float frame_period, const std::vector<float>& mean,
                    const std::vector<float>& deviation, bool all_voiced = false);

} // namespace modelimage::vocoder
