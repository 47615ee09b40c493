#pragma once
// The fourth-generation pitch model: per note, the feature row and a style vector are encoded,
// the note code is unfolded into frames, an autoregressive network draws a deviation per frame
// (guided toward zero), a per-frame offset and the note's normalized pitch are added, and the
// curve is smoothed. Values are in the folded pitch format's normalized units. One thread at
// a time.

#include "engine/inference/component.h"
#include "engine/models/families/pitch/fir_smoother.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace hnni {
class sequential;
}

namespace qlslab {

class autoregressive_network_base;
class f0_pdf_output_layers;
class foldedf0_format;
class scalar_encoder;
class stochastic_continuous;

class f0_gen4 : public hnni::component {
public:
    f0_gen4(hnni::backend* owner, std::int32_t reserved, std::int32_t style_size, bool fixed_vector, bool pitch_track,
            bool custom_smoothing);
    ~f0_gen4() override;
    // Version 0 has 12 payload bytes; version 1 adds the pitch-track flag; "s" also smooths the track.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size,
                                                   int version);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    void reset() override;
    // Format, note encoder, frame network (sampling through the guided pitch distribution),
    // position encoder, frame conditioner, offset distribution, then the fixed vector and the
    // smoothing taps as flagged. A model without the pitch track would emit no frames and is
    // refused.
    bool configure_children() override;

    // out receives the values that became ready, one one-element vector per frame.
    void push_note(std::vector<std::unique_ptr<hnni::vector>>& out, const hnni::vector* features, int frames, bool last);
    void note_frames(hnni::sequence* out, const hnni::vector* note_code, int frames, bool last);
    void set_temperature(float t);
    void seed(unsigned int s);

    float m_width = 1.0f;
    std::vector<float> m_style;
    std::int32_t m_reserved;
    std::int32_t m_style_size;
    bool m_has_fixed_vector;
    bool m_pitch_track;
    bool m_custom_smoothing;
    foldedf0_format* m_format = nullptr;
    hnni::sequential* m_note_encoder = nullptr;
    autoregressive_network_base* m_network = nullptr;
    f0_pdf_output_layers* m_pdf = nullptr;
    scalar_encoder* m_position_encoder = nullptr;
    hnni::module* m_frame_conditioner = nullptr;
    stochastic_continuous* m_offset_distribution = nullptr;
    hnni::vector* m_fixed_vector = nullptr;

private:
    int note_input_size() const;

    std::deque<int> m_pending_counts;
    hnni::sequence m_note_input;
    hnni::sequence m_note_codes;
    hnni::sequence m_frame_inputs;
    hnni::sequence m_frame_conditions;
    hnni::sequence m_network_out;
    std::deque<float> m_note_pitches;
    std::deque<float> m_frame_values;
    std::unique_ptr<hnni::vector> m_scratch;
    fir_smoother m_track_smoother;
    fir_smoother m_output_smoother;
    hnni::sequence m_frames_out;
    std::vector<float> m_position_code;
};

} // namespace qlslab
