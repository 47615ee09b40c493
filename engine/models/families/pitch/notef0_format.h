#pragma once
// The format of the autoencoder pitch generator: one normalized row per inner note (the six
// note features of the note, its predecessor and its successor) with the frame range its
// decoded contour covers, widened by a margin on either side; and decoder values back to
// semitone offsets. The first and last notes give context only. One thread at a time.

#include "engine/inference/component.h"
#include "engine/models/blocks/features/note.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qlslab {

class normalizer_base;
class phoneset;

class notef0_format : public hnni::component {
public:
    static constexpr int row_size = 18;

    notef0_format(hnni::backend* owner, std::int32_t feature_count, std::int32_t reserved_count,
                  std::int32_t margin_frames, bool reserved_flag, float frame_period);
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // A phone set, then the row normalizer and the output normalizer. Counts and normalizers
    // that would make later reads leave the rows are refused.
    bool configure_children() override;

    // Ranges are clamped to start at frame 0 or later, so a short first note cannot place a
    // range before the curve.
    void make_features(hnni::sequence* rows, std::vector<std::pair<std::int32_t, std::int32_t>>& ranges,
                       const std::vector<note>& notes) const;
    // out gets one semitone offset per frame of in; out may be in.
    void decode(std::vector<std::unique_ptr<hnni::vector>>& out, const std::vector<std::unique_ptr<hnni::vector>>& in) const;

    std::int32_t m_feature_count;
    std::int32_t m_reserved_count;
    std::int32_t m_margin_frames;
    bool m_reserved_flag;
    float m_frame_period;
    phoneset* m_phoneset = nullptr;
    normalizer_base* m_input_normalizer = nullptr;
    normalizer_base* m_output_normalizer = nullptr;
};

} // namespace qlslab
