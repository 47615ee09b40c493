#pragma once
// The feature contract of the folded timbre models: one normalized feature vector per phoneme
// in, and the networks' normalized output frames back out as finished spectral frames (voicing
// flag, clamped scalar and band values, coefficient block through the DCT operator or the
// whole sequence through the post-filter). Read-only after loading except for the work vector
// of finish_frame; one thread at a time.

#include "engine/models/families/base/multilingual_format.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qlslab {

class dct_operator;
class normalizer_base;

class folded_timbre_format : public multilingual_format {
public:
    struct layout {
        std::int32_t phoneme_feature_size = 0;
        std::int32_t frame_feature_size = 0;
        std::int32_t output_size = 0;
        std::int32_t coef_begin = 0;
        std::int32_t coef_end = 0;
        std::int32_t uses_dct = 0;
        float frame_period = 0.0f;
        std::int32_t has_postfilter = 0;
    };

    // Version 0 has no post-filter word, version 2 adds the list of language phone sets.
    folded_timbre_format(hnni::backend* owner, const layout& fields, int version);
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size,
                                                   int version);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Remakes the work vector, then resets the children.
    void reset() override;
    // [language phone sets,] primary phone set, DCT operator or placeholder, the phoneme, input
    // and output normalizers[, post-filter]; refuses a layout whose ranges or indices would
    // reach outside a frame or a feature vector.
    bool configure_children() override;

    // out (phoneme_feature_size values) gets the one-hot phoneme and its log duration,
    // normalized; name becomes the language's mapped name in a multilingual format.
    void phoneme_features(hnni::vector* out, std::string& name, const std::string& language, float duration) const;
    // out may be in.
    void finish_frames(hnni::sequence* out, const hnni::sequence& in, bool use_postfilter);
    void finish_frame(hnni::vector* out, const hnni::vector* in);

    layout m_layout;
    int m_version;
    dct_operator* m_dct = nullptr;
    normalizer_base* m_phoneme_normalizer = nullptr;
    normalizer_base* m_input_normalizer = nullptr;
    normalizer_base* m_output_normalizer = nullptr;
    hnni::module* m_postfilter = nullptr;

private:
    bool layout_fits() const;

    std::unique_ptr<hnni::vector> m_work;
    hnni::sequence m_filtered;
};

} // namespace qlslab
