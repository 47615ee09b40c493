#pragma once
// What a neural vocoder reads and writes: raw acoustic frames (voicing, f0 in Hz, spectral
// features) become normalized conditioning frames, and generated class or normalized values
// become audio samples through denormalization, an optional installed stage, the sub-band
// synthesis bank and an optional linear prediction filter. One thread at a time.

#include "engine/inference/component.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qlslab {

class normalizer_base;
class upscale_filterbank;
class downscale_filterbank;
class linear_prediction_filter;

struct vocoder_format_fields {
    std::int32_t encoded_size = 0;
    std::int32_t subband_size = 0;
    std::int32_t sample_rate = 0;
    float frame_period = 0.0f;
    std::int32_t raw_size = 0;
    std::int32_t reserved = 0;
    std::int32_t band_count = 0;
    std::int32_t mulaw_classes = 0;
    std::int32_t pitch_encoding_size = 0;
    bool sinusoid_input = false;
    bool reserved_flag = false;
    bool lpc_required = false;
    bool all_voiced = false;
};

class vocoder_format : public hnni::component {
public:
    vocoder_format(hnni::backend* owner, const vocoder_format_fields& fields) : hnni::component(owner), m_fields(fields) {}
    ~vocoder_format() override;
    // Version 0 has 44 payload bytes, version 1 adds the LPC flag, version 2 the all-voiced flag.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size,
                                                   int version);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Input and output normalizers, the synthesis bank (B > 1), the analysis bank, the
    // prediction filter (required when flagged); absent roles are placeholders.
    bool configure_children() override;

    // Raw frames (at least voicing and f0) to conditioning frames. An f0 that is not positive
    // is taken as the lowest f0, so that its logarithm stays finite. An empty final chunk
    // passes its flag on.
    void encode_input(hnni::sequence* out, const hnni::sequence& in);
    // Generated values to one-sample frames. An empty final chunk still flushes the synthesis
    // bank's tail.
    void decode_output(hnni::sequence* out, const hnni::sequence& generated);

    int sample_rate() const { return m_fields.sample_rate; }
    float frame_period() const { return m_fields.frame_period; }
    int band_count() const { return m_fields.band_count; }
    bool sinusoid_input() const { return m_fields.sinusoid_input; }
    bool all_voiced() const { return m_fields.all_voiced; }
    int raw_frame_size() const { return m_fields.raw_size; }

    vocoder_format_fields m_fields;
    normalizer_base* m_input = nullptr;
    normalizer_base* m_output = nullptr;
    upscale_filterbank* m_synthesis = nullptr;
    downscale_filterbank* m_analysis = nullptr;
    linear_prediction_filter* m_lpc = nullptr;
    // Installed by the owner (not owned); runs in place on the denormalized values.
    hnni::module* m_external_stage = nullptr;

private:
    void encode_frame(hnni::vector& out, const hnni::vector& in);

    std::unique_ptr<hnni::vector> m_working;
    std::vector<float> m_encoding;
    hnni::sequence m_intermediate;
};

} // namespace qlslab
