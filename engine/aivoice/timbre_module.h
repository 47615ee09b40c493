#pragma once
// Turns timed note segments into spectral frames: the engine hands over the control points of a
// segment (one per frame period) and then the segment, and takes back every finished frame with
// the control point it was made from. A loaded voice keeps one module as a prototype; each engine
// works on its own instance and calls it from one thread.

#include "engine/synth/types/score_records.h"
#include "engine/voicedb/types/mu_voice_config.h"
#include "engine/voicedb/types/vocoder_frame.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qlx {

class timbre_module {
public:
    // The expression mapping the engine applies (scale_low, scale_high), two texts kept for the
    // voice, and the bounds of the conditioning pitch in Hz (pitch_max, pitch_min; 0: none).
    using settings = config::mu_voice::timbre_settings;
    using style_weights = std::unordered_map<std::string, double>;

    virtual ~timbre_module() = default;

    virtual void reset() = 0;
    virtual std::unique_ptr<timbre_module> instantiate(std::uint32_t mode) const = 0;
    virtual void set_settings(const settings& s) = 0;
    virtual bool supports_language(const std::string& text) const = 0;
    virtual bool has_phonesets() const = 0;
    virtual void set_language(const std::string& text) = 0;
    virtual void set_style(const style_weights& weights) = 0;
    virtual void set_timbre_control(float value) = 0;
    virtual void push_segment(const note_segment& segment, bool final) = 0;
    virtual void push_controls(const std::vector<control_point>& controls) = 0;
    // Empties both lists, then moves out every finished frame with its control point, in order.
    virtual void pop_frames(std::vector<std::unique_ptr<vocoder_frame>>& frames,
                            std::vector<control_point>& controls) = 0;
    virtual bool has_output() const = 0;
    // Seconds between two frames; the engine samples control points this far apart.
    virtual double frame_period() const = 0;
};

// A note's expression as the timbre module takes it: below 1 scaled by scale_low, rising to
// scale_high at 1.5 and held there.
double map_expression(double expression, float scale_low, float scale_high);

} // namespace qlx
