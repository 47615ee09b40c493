/*
 * Serializes vocoder settings into tagged nodes: a function writes its scalar fields through a
 * writer in a fixed order, then wraps them with the child nodes it was given. The fields carry no
 * names, so order and width are the whole contract with whatever reads the payload. Networks are
 * passed in ready-made, and the version number picks both the tag and the optional fields.
 */
#include "tools/modelimage/vocoder_nodes.h"

#include "tools/modelimage/layer_nodes.h"
#include "tools/modelimage/zoo_nodes.h"

#include <string>

namespace modelimage::vocoder {

node nhv_pipeline(int version, const nhv_settings& s, std::vector<node> children)
{
    writer w;
    // The band count goes in front of the version 1 fields, while the later flags are appended
    // behind them, so version 1 starts directly with the two floats.
    if (version >= 2)
        w.i32(s.num_bands);
    w.f32(s.log_srcgen_param).f32(s.log_noise_gain);
    w.u8(s.has_rdnet).u8(s.has_filter_common).u8(s.has_srcnet).u8(s.has_postnet);
    if (version >= 2)
        w.u8(s.srcnet_flag);
    if (version >= 3)
        w.u8(s.srcnet_on_filtered);
    return make_node("_nhvpl" + std::to_string(version), std::move(children), w.data);
}

node nhnt_pipeline(int version, const nhnt_settings& s, std::vector<node> children)
{
    writer w;
    w.i32(s.num_bands).f32(s.log_srcgen_param).f32(s.log_noise_gain).u8(s.has_rdnet).u8(s.srcnet_flag);
    if (version >= 2)
        w.f32(s.subharmonics_bias);
    return make_node("_nhntv" + std::to_string(version), std::move(children), w.data);
}

// The postfilter flag is the last argument but the second field of the payload, here and in the
// two functions below.
node ltv_homo(std::int32_t overlap, node network, std::int32_t size_cepstrum, bool postfilter)
{
    writer w;
    w.i32(overlap).u8(postfilter).i32(size_cepstrum);
    return make_node("_ltvfl0", {std::move(network)}, w.data);
}

node ltv_resp(std::int32_t overlap, std::int32_t expected_hop, node network, bool postfilter)
{
    writer w;
    w.i32(overlap).u8(postfilter).i32(expected_hop);
    return make_node("_ltvfl1", {std::move(network)}, w.data);
}

node ltv_simple(std::int32_t overlap, std::int32_t fft_size, std::int32_t size_cepstrum, bool postfilter)
{
    writer w;
    w.i32(overlap).u8(postfilter).i32(fft_size).i32(size_cepstrum);
    return make_node("_ltvfs1", {}, w.data);
}

// The payload's band count comes from bands alone, so networks must hold the same number of
// entries.
node spectrum_generator(std::int32_t num_outputs, const std::vector<band>& bands, std::vector<node> networks)
{
    writer w;
    w.i32(num_outputs).i32(static_cast<std::int32_t>(bands.size()));
    for (const band& b : bands)
        w.i32(b.begin).i32(b.end).i32(b.fade_in).i32(b.fade_out);
    return make_node("_cepsg1", {list(std::move(networks))}, w.data);
}

node feature_format(int sample_rate, float frame_period, const std::vector<float>& mean,
                    const std::vector<float>& deviation, bool all_voiced)
{
    // The raw size follows from mean, so deviation needs the same length. Ten means give 10 for
    // both the encoded and the raw size.
    const auto raw = static_cast<std::int32_t>(mean.size());
    writer w;
    // encoded, sub-band and raw sizes, one band, no classes, f0 as one value, no LPC.
    w.i32(raw).i32(1).i32(sample_rate).f32(frame_period).i32(raw).i32(0).i32(1).i32(0).i32(1).i32(0).i32(0);
    w.i32(0).i32(all_voiced ? 1 : 0);
    return make_node("_vocfv2",
                     {zoo::meanstd_normalizer(mean, deviation), zoo::meanstd_normalizer({0}, {1}), none(), none()},
                     w.data);
}

} // namespace modelimage::vocoder
