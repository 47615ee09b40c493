#pragma once
// Splits the autoregressive vocoder's waveform into a re-synthesised harmonic stream (the
// engine's voice stream) and an aspiration stream, both at the vocoder rate and sample-aligned
// with the waveform. Each vocoder frame is analysed into harmonics of its f0 and a residual;
// `delay` frames later the harmonics are rebuilt at the pitch, glottal shape, formant scale and
// gain the frame's control point asks for, and the residual is shaped into aspiration. Belongs
// to one engine and is used from its caller's thread only; no locks.

#include "engine/aivoice/aspiration_shaper.h"
#include "engine/aivoice/harmonic_measurer.h"
#include "engine/aivoice/harmonic_reshaper.h"
#include "engine/aivoice/ring_buffer.h"
#include "engine/synth/types/score_records.h"
#include "engine/voicedb/types/mu_voice_config.h"
#include "engine/voicedb/types/vocoder_frame.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qlx {

class spectral_postprocessor {
public:
    // Peak limiter half width and margin, the pitch bounds the engine applies, the stability
    // divisor and the aspiration and harmonic equalisers as (Hz, dB) pairs.
    using settings = config::mu_voice::post_settings;

    struct harmonic_frame {
        std::vector<float> levels;
        std::vector<float> phases;
        float f0 = 0.0f; // 0: analysed as unvoiced
    };

    // Throws std::invalid_argument for a hop or rate it cannot work with, among them frame
    // periods above about 26.7 ms (fewer than two frames in the 40 ms look-ahead).
    spectral_postprocessor(const settings& s, int hop, double rate);

    void push_samples(const std::vector<float>& samples);
    void push_frame(const encoding_frame& frame, const control_point& point);
    bool has_output() const { return m_stream_a.size() > static_cast<std::size_t>(3 * m_hop); }
    void take_output(std::vector<float>& a, std::vector<float>& b);
    // The input has ended: silence is run through until the counterparts of every sample pushed
    // have come out into a and b.
    void finish(std::vector<float>& a, std::vector<float>& b);
    bool step();

    int delay() const { return m_delay; }
    int fft_size() const { return m_n; }

private:
    bool analyse_frame();
    bool synthesize_frame();
    float flux() const;
    // The fade in and out of an aspiration frame of length samples.
    static std::vector<double> aspiration_fade(int length);
    // The harmonics summed over two hops into m_harmonic_sum.
    const float* sum_harmonics(const harmonic_frame& frame, float f0_norm);

    settings m_settings;
    int m_hop;
    float m_rate;
    int m_delay;
    int m_n;
    int m_max_harmonics = 120;
    ring_buffer<float> m_input;
    ring_buffer<float> m_f0;
    ring_buffer<std::vector<float>> m_coefficients;
    ring_buffer<float> m_analysis_harmonics;
    ring_buffer<float> m_residual;
    ring_buffer<harmonic_frame> m_harmonic_frames;
    ring_buffer<float> m_glottal_shapes;
    ring_buffer<control_point> m_controls;
    ring_buffer<float> m_harmonic_out;
    ring_buffer<float> m_aspiration_out;
    std::vector<float> m_segment;
    std::vector<float> m_re;
    std::vector<float> m_im;
    std::vector<float> m_logmag;
    aspiration_scratch m_aspiration_scratch;
    harmonic_reshape_scratch m_reshape;
    std::vector<float> m_workspace;
    std::vector<float> m_w4;
    float m_window_sum = 0.0f;
    float m_phase_accumulator = 0.0f;
    float m_last_phase = 0.0f;
    bool m_previous_voiced = false;
    float m_voicing_tracker = 0.0f;
    ring_buffer<float> m_stream_a;
    ring_buffer<float> m_stream_b;
    std::vector<float> m_w2;
    std::vector<double> m_fade;
    // Samples pushed and counterparts handed out, so that finish knows what is still owed.
    std::int64_t m_pushed = 0;
    std::int64_t m_delivered = 0;
    // The last frame pushed, for the silence that flushes the stream.
    std::vector<float> m_last_values;
    int m_last_first_size = 0;
    control_point m_last_point;
    // Working buffers of the analysis and the re-synthesis, reused from frame to frame.
    std::vector<float> m_analysis_segment;
    harmonic_measurer m_measurer;
    std::vector<float> m_harmonic_sum;
};

} // namespace qlx
