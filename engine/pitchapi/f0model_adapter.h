#pragma once
// One pitch-model generation behind the interface the front door forwards to: it turns note
// records into its model's input, applies the request to the model and post-processes curves.
// One thread at a time.

#include "engine/generators/pitch/f0_note.h"
#include "engine/pitchapi/f0_request.h"
#include "engine/pitchapi/style_controllable.h"

#include <cstdint>
#include <vector>

namespace qlx::api {

class f0model_adapter : public style_controllable {
public:
    std::vector<std::string> get_style_names() const override { return {}; }
    style_range get_style(const std::string&) const override { return {}; }
    void set_style(const std::string&, float) override {}

    virtual bool is_supported(std::int32_t) const { return false; }
    virtual void prepare_notes(std::vector<f0_note>& notes) = 0;
    virtual double get_frame_period() const = 0;
    // Semitones from the note baseline of the same notes; frames > 0 fixes the length.
    virtual std::vector<float> generate_curve(std::vector<f0_note>& notes, const std::vector<float>& reference,
                                              std::int32_t frames) = 0;
    // Absolute pitch in semitones on the MIDI scale; frames > 0 fixes the length.
    virtual std::vector<float> generate(std::vector<f0_note>& notes, const std::vector<float>& reference,
                                        std::int32_t frames) = 0;
    // Applies the stored request to the model.
    virtual void evaluate_note(const f0_request&) {}

    f0_request m_request;
};

// Cuts the curve to `frames` values or pads it with its last value (0 when empty); frames ≤ 0
// leaves it as it is.
void fit_length(std::vector<float>& curve, std::int32_t frames);

} // namespace qlx::api
