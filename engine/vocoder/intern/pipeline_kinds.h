#pragma once
// The two kinds of vocoder pipeline: each reads its tag settings, takes its children in file
// order, builds its streaming vocoder from them and forwards the rendering to it.

#include "engine/vocoder/intern/check.h"
#include "engine/vocoder/intern/vocoder_nhnt.h"
#include "engine/vocoder/intern/vocoder_nhv.h"
#include "engine/vocoder/pipeline.h"

#include <cstdint>
#include <memory>
#include <tuple>

namespace nhv {

// What both kinds share: the vocoder they build, their tag settings, and forwarding to the
// vocoder.
template <typename Vocoder, typename Settings>
class pipeline_of : public pipeline {
public:
    using settings = Settings;

    pipeline_of(hnni::backend* owner, const Settings& s) : pipeline(owner), m_settings(s) {}
    // The vocoder borrows the children, so it goes first.
    ~pipeline_of() override { m_vocoder.reset(); }

    void reset() override
    {
        if (m_vocoder)
            m_vocoder->reset();
    }
    void proc(hnni::sequence* out, hnni::sequence* out_h, hnni::sequence* out_n, const hnni::sequence& in,
              const float* in_rd_offsets, spectrum_callback callback) override
    {
        m_vocoder->proc(out, out_h, out_n, in, in_rd_offsets, std::move(callback));
    }
    void proc(hnni::sequence* out, const hnni::sequence& in) override
    {
        m_vocoder->proc(out, nullptr, nullptr, in, nullptr, {});
    }
    std::tuple<int, float, float> frame_timing() const override { return {m_hop_size, m_frame_period, m_sample_rate}; }

    const Settings& tag_settings() const { return m_settings; }
    Vocoder* vocoder() const { return m_vocoder.get(); }

protected:
    // False when the vocoder's checks refuse the configuration (reported).
    bool build(const typename Vocoder::config& cfg)
    {
        try {
            m_vocoder = std::make_unique<Vocoder>(cfg);
        } catch (const check_failure&) {
            return false;
        }
        return true;
    }

    template <typename Self>
    std::unique_ptr<hnni::component> clone_self(const hnni::parameter_pool* pool) const
    {
        auto copy = std::make_unique<Self>(clone_backend(pool), m_settings);
        copy->m_hop_size = m_hop_size;
        copy->m_frame_period = m_frame_period;
        copy->m_sample_rate = m_sample_rate;
        clone_children_into(*copy, pool);
        copy->configure_children();
        return copy;
    }

    Settings m_settings;
    std::unique_ptr<Vocoder> m_vocoder;
};

struct nhv_pipeline_settings {
    std::int32_t num_bands = 8;
    float log_srcgen_param = 0.0f;
    float log_noise_gain = 0.0f;
    bool has_rdnet = false;
    bool has_filter_common = false;
    bool has_srcnet = false;
    bool has_postnet = false;
    bool srcnet_flag = false;
    bool srcnet_on_filtered = true;
};

class pipeline_nhv : public pipeline_of<vocoder_nhv, nhv_pipeline_settings> {
public:
    using pipeline_of::pipeline_of;

    // Layout versions 1 to 3; null for a block of the wrong size.
    static std::unique_ptr<pipeline_nhv> create(hnni::backend* owner, const unsigned char* data, int size,
                                                int version);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override
    {
        return clone_self<pipeline_nhv>(pool);
    }
    // Builds the vocoder; false when the children do not make one (reported).
    bool configure_children() override;
    bool has_subharmonics() const override { return false; }
};

struct nhnt_pipeline_settings {
    std::int32_t num_bands = 2;
    float log_srcgen_param = 0.0f;
    float log_noise_gain = 0.0f;
    float subharmonics_bias = 1.0f;
    bool has_rdnet = false;
    bool srcnet_flag = false;
};

class pipeline_nhnt : public pipeline_of<vocoder_nhnt, nhnt_pipeline_settings> {
public:
    using pipeline_of::pipeline_of;

    // Layout versions 1 and 2; null for a block of the wrong size.
    static std::unique_ptr<pipeline_nhnt> create(hnni::backend* owner, const unsigned char* data, int size,
                                                 int version);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override
    {
        return clone_self<pipeline_nhnt>(pool);
    }
    bool configure_children() override;
    bool has_subharmonics() const override { return true; }
};

} // namespace nhv
