#pragma once
// Frames of recorded voice data: the frame root and the acoustic frame, whose values are
// compared when units are aligned. Const operations may run on several threads; frames are
// changed only by the thread that loaded or cloned them.

#include <cstdint>
#include <memory>
#include <vector>

namespace qlx {

class frame_base {
public:
    virtual ~frame_base() = default;
    virtual frame_base* clone() const = 0;
    virtual int size() const = 0;
};

// Split layout when first_size > 0: voicing, f0, source parameter, first part, second part.
class acoustic_frame final : public frame_base {
public:
    acoustic_frame() = default;
    acoustic_frame(std::vector<float> values_, std::int32_t first = 0, std::int32_t second = 0)
        : first_size(first), second_size(second), values(std::move(values_))
    {
    }

    acoustic_frame* clone() const override { return new acoustic_frame(*this); }
    int size() const override { return static_cast<int>(values.size()); }

    // True when an unsplit frame or a split frame that holds 3 + first_size + second_size values.
    bool has_valid_layout() const;
    // Mean squared difference of the floored first parts (all values when unsplit); frames of
    // different lengths or broken layouts raise block_base::not_applicable_error.
    double distance(const acoustic_frame& other, float floor) const;
    // distance() to each of count frames into out, in order; frames of this one's length are
    // compared four at a time (the same sums, interleaved), which is what alignment spends on.
    void distances(const acoustic_frame* const* others, int count, float floor, double* out) const;
    void blend(const acoustic_frame& other, float weight);
    // f0 (value 1) when asked, then the first part; not_applicable_error for a broken layout.
    std::vector<float> feature_vector(bool with_f0) const;
    void clear() { values.clear(); }

    std::int32_t first_size = 0;
    std::int32_t second_size = 0;
    std::vector<float> values;
};

} // namespace qlx
