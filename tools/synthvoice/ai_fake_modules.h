#pragma once
// Stand-in modules for tests of the AI engine's stages: durations shared equally among a note's
// phonemes, flat frames on the frame grid, and a sine at each frame's f0 as the vocoder. They
// answer at once (no look-ahead), so a test can predict every timing and length.

#include "engine/aivoice/duration_module.h"
#include "engine/aivoice/timbre_module.h"
#include "engine/aivoice/vocoder_module.h"
#include "engine/aivoice/mu_voice.h"

#include <deque>
#include <memory>
#include <stdexcept>

namespace synthvoice {

class equal_share_duration_module final : public qlx::duration_module {
public:
    void reset() override { m_ready.clear(); }
    std::unique_ptr<qlx::duration_module> instantiate(std::uint32_t) const override;
    bool supports_language(const std::string&) const override { return true; }
    bool has_phonesets() const override { return true; }
    void set_language(const std::string&) override {}
    void push_segment(const qlx::note_segment& segment, bool final) override;
    void pop_segment(qlx::note_segment& out) override;
    bool has_output() const override { return !m_ready.empty(); }

private:
    std::deque<qlx::note_segment> m_ready;
};

// One frame per frame period of the running time: voiced (f0 from the control point, glottal
// shape 1, every coefficient at level) unless the segment sings only "sil"; one control point per
// frame, like the real module.
class flat_timbre_module final : public qlx::timbre_module {
public:
    flat_timbre_module(double period, int coefficients, float level = -2.0f)
        : m_period(period),
          m_coefficients(coefficients),
          m_level(level)
    {
    }
    void reset() override;
    std::unique_ptr<qlx::timbre_module> instantiate(std::uint32_t) const override;
    void set_settings(const settings&) override {}
    bool supports_language(const std::string&) const override { return true; }
    bool has_phonesets() const override { return true; }
    void set_language(const std::string&) override {}
    void set_style(const style_weights&) override {}
    void set_timbre_control(float) override {}
    void push_segment(const qlx::note_segment& segment, bool final) override;
    void push_controls(const std::vector<qlx::control_point>& controls) override;
    void pop_frames(std::vector<std::unique_ptr<qlx::vocoder_frame>>& frames,
                    std::vector<qlx::control_point>& controls) override;
    bool has_output() const override { return !m_frames.empty(); }
    double frame_period() const override { return m_period; }

private:
    void generate();

    double m_period;
    int m_coefficients;
    float m_level;
    std::deque<qlx::note_segment> m_segments;
    std::deque<qlx::control_point> m_controls;
    std::deque<std::unique_ptr<qlx::vocoder_frame>> m_frames;
    std::deque<qlx::control_point> m_frame_controls;
    double m_time = 0.0;
    std::int64_t m_frame_count = 0;
};

// samples_per_frame samples of a sine at each voiced frame's f0 (amplitude 0.1, continuous
// phase), zeros for unvoiced frames. A frame whose f0 reaches throw_at_f0 (when positive) makes
// push_frame throw.
class sine_vocoder_module final : public qlx::vocoder_module {
public:
    sine_vocoder_module(int samples_per_frame, double rate) : m_spf(samples_per_frame), m_rate(rate) {}
    void reset() override;
    std::unique_ptr<qlx::vocoder_module> instantiate(std::uint32_t) const override;
    void set_settings(const settings&) override {}
    void push_frame(const qlx::encoding_frame& frame, bool final) override;
    void finish() override {}
    void take_samples(std::vector<float>& out) override;
    bool has_output() const override { return !m_samples.empty(); }

    float throw_at_f0 = -1.0f;
    // When set, every voiced frame's f0 is appended (shared with the instances made from this one).
    std::shared_ptr<std::vector<float>> seen_f0;

private:
    int m_spf;
    double m_rate;
    double m_phase = 0.0;
    std::deque<float> m_samples;
};

// A voice of the fake modules: frame period 0.005 s, vocoder rate 24,000 Hz (120 samples a
// frame, so a score of d seconds gives exactly d * 44,100 samples; without the sine vocoder,
// none), output 44,100 Hz, English "arpabet".
std::shared_ptr<qlx::mu_voice> make_fake_ai_voice(bool with_vocoder = true, float throw_at_f0 = -1.0f);
qlx::config::mu_voice fake_ai_voice_config(bool with_vocoder = true);
// The fake modules with a configuration of the caller's and a sine vocoder that records f0.
std::shared_ptr<qlx::mu_voice> make_fake_ai_voice(const qlx::config::mu_voice& configuration,
                                                  std::shared_ptr<std::vector<float>> seen_f0);

} // namespace synthvoice
