#pragma once
// The outside of the text-to-speech network: token rows to feature vectors through a tabular
// format, predicted duration values to whole frame counts, and normalized network frames to
// acoustic frames of 72 values (voicing flag, value, clamped scalar, 64 coefficients through
// the DCT operator, five band values). Read-only after loading except for the work vector of
// postprocess; one thread at a time.

#include "engine/inference/component.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qlslab {

class dct_operator;
class normalizer_base;
class tabular_feature_format;

class tts_e2e_format : public hnni::component {
public:
    static constexpr int frame_size = 72;

    tts_e2e_format(hnni::backend* owner, bool uses_dct, float auxiliary)
        : hnni::component(owner), m_auxiliary(auxiliary), m_uses_dct(uses_dct)
    {
    }
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Remakes the work vector, then resets the children.
    void reset() override;
    // Tabular format, DCT operator, output normalizer, duration normalizer; refuses an operator
    // that does not map the 64 coefficients onto themselves and normalizers that fall short of
    // the frames they are applied to.
    bool configure_children() override;

    // out must hold the tabular format's feature size.
    void encode_row(hnni::vector* out, const std::vector<std::string>& row) const;
    // One frame count of at least 1 per frame, from the frame's value 0.
    std::vector<std::int32_t> durations(const hnni::sequence& values) const;
    // out may be in.
    void postprocess(hnni::sequence* out, const hnni::sequence& in);

    float m_auxiliary;
    bool m_uses_dct;
    tabular_feature_format* m_table = nullptr;
    dct_operator* m_dct = nullptr;
    normalizer_base* m_output_normalizer = nullptr;
    normalizer_base* m_duration_normalizer = nullptr;

private:
    std::unique_ptr<hnni::vector> m_work;
};

} // namespace qlslab
