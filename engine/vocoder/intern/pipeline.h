#pragma once
// The root component of a vocoder model: its children are the parts read from the file, and
// once they are attached it builds the streaming vocoder from them and its tag settings.
// The AI voice engine drives a vocoder only through this interface; one thread at a time.

#include "engine/inference/component.h"
#include "engine/vocoder/intern/vocoder_nhnt.h"
#include "engine/vocoder/intern/vocoder_nhv.h"

#include <cstdint>
#include <memory>
#include <tuple>

namespace nhv {

class pipeline : public hnni::component {
public:
    using hnni::component::component;

    virtual void proc(hnni::sequence* out, hnni::sequence* out_h, hnni::sequence* out_n, const hnni::sequence& in,
                      const float* in_rd_offsets, spectrum_callback callback) = 0;
    virtual void proc(hnni::sequence* out, const hnni::sequence& in) = 0;
    // (hop size, frame period, sample rate)
    virtual std::tuple<int, float, float> frame_timing() const = 0;
    virtual bool has_subharmonics() const = 0;

protected:
    // Reads the format child and fills the timing; false (after a report) when it is missing.
    bool configure_timing(int line);

    int m_hop_size = 0;
    float m_frame_period = 0.0f;
    float m_sample_rate = 0.0f;
    qlslab::vocoder_format* m_format = nullptr;
};

class pipeline_nhv : public pipeline {
public:
    struct settings {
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

    pipeline_nhv(hnni::backend* owner, const settings& s);
    ~pipeline_nhv() override;

    // Layout versions 1 to 3; null for a block of the wrong size.
    static std::unique_ptr<pipeline_nhv> create(hnni::backend* owner, const unsigned char* data, int size,
                                                int version);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    void reset() override;
    // Builds the vocoder; false when the children do not make one (reported).
    bool configure_children() override;
    void proc(hnni::sequence* out, hnni::sequence* out_h, hnni::sequence* out_n, const hnni::sequence& in,
              const float* in_rd_offsets, spectrum_callback callback) override;
    void proc(hnni::sequence* out, const hnni::sequence& in) override;
    std::tuple<int, float, float> frame_timing() const override;
    bool has_subharmonics() const override { return false; }

    const settings& tag_settings() const { return m_settings; }
    vocoder_nhv* vocoder() const { return m_vocoder.get(); }

private:
    settings m_settings;
    std::unique_ptr<vocoder_nhv> m_vocoder;
};

class pipeline_nhnt : public pipeline {
public:
    struct settings {
        std::int32_t num_bands = 2;
        float log_srcgen_param = 0.0f;
        float log_noise_gain = 0.0f;
        float subharmonics_bias = 1.0f;
        bool has_rdnet = false;
        bool srcnet_flag = false;
    };

    pipeline_nhnt(hnni::backend* owner, const settings& s);
    ~pipeline_nhnt() override;

    // Layout versions 1 and 2; null for a block of the wrong size.
    static std::unique_ptr<pipeline_nhnt> create(hnni::backend* owner, const unsigned char* data, int size,
                                                 int version);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    void reset() override;
    bool configure_children() override;
    void proc(hnni::sequence* out, hnni::sequence* out_h, hnni::sequence* out_n, const hnni::sequence& in,
              const float* in_rd_offsets, spectrum_callback callback) override;
    void proc(hnni::sequence* out, const hnni::sequence& in) override;
    std::tuple<int, float, float> frame_timing() const override;
    bool has_subharmonics() const override { return true; }

    const settings& tag_settings() const { return m_settings; }

private:
    settings m_settings;
    std::unique_ptr<vocoder_nhnt> m_vocoder;
};

} // namespace nhv
