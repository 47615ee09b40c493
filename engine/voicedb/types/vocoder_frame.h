#pragma once
// Frames the synthesizer renders: encoding frames (a flat vector in the acoustic layout) and
// signal-model frames (a member table of the signal library). Either may carry a bound copy of
// the acoustic frame of the same instant. Threads as for acoustic frames.

#include "engine/voicedb/types/acoustic_frame.h"

#include <cstdint>
#include <memory>
#include <vector>

struct sgm_member_table;

namespace qlx {

class vocoder_frame : public frame_base {
public:
    vocoder_frame() = default;
    vocoder_frame(const vocoder_frame& other);
    vocoder_frame& operator=(const vocoder_frame&) = delete;

    vocoder_frame* clone() const override = 0;
    int size() const override { return 0; }
    virtual int get_encoding() const = 0;
    virtual bool is_voiced() const = 0;
    virtual double f0() const = 0;
    virtual double source_parameter() const = 0;

    std::unique_ptr<acoustic_frame> acoustic;
};

class encoding_frame final : public vocoder_frame {
public:
    encoding_frame() : values(3, 0.0f) {}
    encoding_frame* clone() const override { return new encoding_frame(*this); }
    int size() const override { return static_cast<int>(values.size()); }
    int get_encoding() const override { return 0; }
    bool is_voiced() const override { return values[0] > 0.5f; }
    double f0() const override { return values[1]; }
    double source_parameter() const override { return values[2]; }

    std::int32_t first_size = 0;
    std::int32_t second_size = 0;
    std::vector<float> values; // at least the three leading values
    double log_scale = 0.0;
};

class sgm_frame final : public vocoder_frame {
public:
    // Takes the table over.
    explicit sgm_frame(sgm_member_table* table = nullptr, bool first = true) : first_kind(first), members(table) {}
    sgm_frame(const sgm_frame& other);
    ~sgm_frame() override;

    sgm_frame* clone() const override { return new sgm_frame(*this); }
    int get_encoding() const override { return first_kind ? 1 : 2; }
    bool is_voiced() const override;
    double f0() const override;
    double source_parameter() const override;

    // Member 2's level array and a new one, rescaling member 4 by the change of the peak level.
    void set_levels(const std::vector<float>& levels, bool rescale);
    void set_member3(const std::vector<float>& values);
    void set_member10(float value);
    void set_member11(const std::vector<float>& values);
    void remove_member4();
    std::vector<float> member11_values() const;
    std::vector<float> member12_values() const;
    std::vector<float> member17_values() const;

    bool first_kind = true;
    sgm_member_table* members = nullptr;
    double log_scale = 0.0;
};

std::vector<float> sgm_frame_levels(const sgm_frame& frame);
// The same into a buffer the caller keeps.
void sgm_frame_levels(const sgm_frame& frame, std::vector<float>& levels);
// Sets a boxed float member, in place when the table owns one.
void set_float_member(sgm_member_table& table, int member, float value);

} // namespace qlx
