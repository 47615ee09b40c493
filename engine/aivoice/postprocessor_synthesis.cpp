/*
 * Turns the residual and the measured harmonics into an aspiration and a voice stream at the pitch
 * and gains of the frame's control point. A successful call takes one entry each from
 * m_harmonic_frames, m_glottal_shapes and m_controls and one hop from m_residual, which keeps the
 * queues paired. Aspiration is overlap-added over four hops; voiced frames add a harmonic sum over
 * two, with the phase carried between frames in m_phase_accumulator. One finished hop of each then
 * moves to m_stream_a and m_stream_b, where take_output reads.
 */
#include "engine/aivoice/spectral_postprocessor.h"

#include "engine/aivoice/aspiration_shaper.h"
#include "engine/aivoice/harmonic_reshaper.h"
#include "engine/signal/fast_math_avx.h"
#include "engine/synth/frame_transforms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace qlx {
namespace {

constexpr double two_pi = 2.0 * M_PI;

// Brings an angle to within half a turn of zero: 7.0 becomes about 0.717.
double wrap_to_pi(double x)
{
    return x - two_pi * std::round(x / two_pi);
}

// out[j] += in[j] / divisor * gain * fade[j] for j < count, summed in double.
void add_faded_plain(float* out, const float* in, const double* fade, std::size_t count, float divisor, double gain)
{
    for (std::size_t j = 0; j < count; ++j) {
        const double value = in[j] / divisor * gain * fade[j];
        out[j] = static_cast<float>(out[j] + value);
    }
}

#if defined(__x86_64__) || defined(__i386__)
const bool g_fade_avx2 = dsp_processor_has_avx2();

// Four samples at a time, the same operations: the same bits.
DSP_AVX2 void add_faded_avx2(float* out, const float* in, const double* fade, std::size_t count, float divisor,
                             double gain)
{
    const __m128 d = _mm_set1_ps(divisor);
    const __m256d g = _mm256_set1_pd(gain);
    std::size_t j = 0;
    for (; j + 4 <= count; j += 4) {
        // The division stays in single precision and the products in double, in the plain
        // version's order; changing either would change the rounding and so the bits.
        const __m256d scaled = _mm256_mul_pd(_mm256_cvtps_pd(_mm_div_ps(_mm_loadu_ps(in + j), d)), g);
        const __m256d value = _mm256_mul_pd(scaled, _mm256_loadu_pd(fade + j));
        _mm_storeu_ps(out + j, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out + j)), value)));
    }
    // The last zero to three samples: a count of 10 takes two rounds above and leaves two here.
    add_faded_plain(out + j, in + j, fade + j, count - j, divisor, gain);
}
#endif

void add_faded(float* out, const float* in, const double* fade, std::size_t count, float divisor, double gain)
{
#if defined(__x86_64__) || defined(__i386__)
    if (g_fade_avx2) {
        add_faded_avx2(out, in, fade, count, divisor, gain);
        return;
    }
#endif
    add_faded_plain(out, in, fade, count, divisor, gain);
}

} // namespace

// The first and last 16 samples of an aspiration frame fade in and out.
std::vector<double> spectral_postprocessor::aspiration_fade(int length)
{
    std::vector<double> fade(static_cast<std::size_t>(std::max(length, 0)));
    for (int i = 0; i < length; ++i) {
        // The fade starts at 0 but ends at 1/16. The falling ramp is tested first, so a length
        // below 16 gets that ramp alone.
        double ramp = 1.0;
        if (i > length - 16)
            ramp = (length - i) / 16.0;
        else if (i < 16)
            ramp = i / 16.0;
        fade[static_cast<std::size_t>(i)] = ramp;
    }
    return fade;
}

bool spectral_postprocessor::synthesize_frame()
{
    const auto hop = static_cast<std::ptrdiff_t>(m_hop);
    // The residual starts out with m_delay hops of zeros and gains one per analysed frame, so the
    // first frame is synthesised once m_delay frames have been analysed.
    if (m_residual.size() < static_cast<std::size_t>(2 * m_delay * hop) || m_harmonic_frames.empty()
        || m_glottal_shapes.empty() || m_controls.empty())
        return false;
    // Used in place and popped at the end: nothing else touches that queue meanwhile.
    harmonic_frame& frame = m_harmonic_frames.front();
    const auto k = static_cast<int>(frame.levels.size());

    const std::ptrdiff_t length = 4 * hop;
    // Centres the four hops in the transform: a hop of 240 gives 960 samples in 1024, with 32
    // zeros on either side.
    const std::ptrdiff_t o = (m_n - length) / 2;
    std::fill(m_segment.begin(), m_segment.begin() + o, 0.0f);
    std::fill(m_segment.begin() + o + length, m_segment.end(), 0.0f);
    float* windowed = m_segment.data() + o;
    m_residual.copy_out((m_delay - 2) * hop, static_cast<std::size_t>(length), windowed);
    for (std::ptrdiff_t i = 0; i < length; ++i)
        windowed[i] *= m_w4[static_cast<std::size_t>(i)];
    // Closes a tenth of the gap to 1 on a voiced frame and halves on an unvoiced one: from 0 it
    // goes 0.1, 0.19, 0.271, then back to about 0.136.
    m_voicing_tracker = k > 0 ? 0.9f * m_voicing_tracker + 0.1f : 0.5f * m_voicing_tracker;
    // The pitch as a position in transform bins: 200 Hz at 48000 Hz and 1024 points is about 4.27.
    const float f0_bins = k > 0 ? frame.f0 * static_cast<float>(m_n) / m_rate : 0.0f;
    shape_aspiration_spectrum(m_segment.data(), m_re.data(), m_im.data(), m_logmag.data(), m_workspace.data(), m_n,
                              f0_bins, m_settings.peak_margin, m_settings.peak_half_width, m_settings.aspiration_eq,
                              m_voicing_tracker, 0.5f * m_rate, m_aspiration_scratch);
    // Both outputs hold four hops between calls and five from here until the oldest is moved out,
    // so the additions below overlap those of earlier frames.
    m_harmonic_out.push_repeated(0.0f, static_cast<std::size_t>(hop));
    m_aspiration_out.push_repeated(0.0f, static_cast<std::size_t>(hop));
    m_residual.pop_n(static_cast<std::size_t>(hop));

    // Taken for unvoiced frames too, or later frames would be paired with the wrong shape and
    // controls.
    const float rd = m_glottal_shapes.front();
    m_glottal_shapes.pop();
    const control_point point = m_controls.front();
    m_controls.pop();
    const double target_f0 = point.params[0];
    const double harmonic_gain = point.params[2];
    const double aspiration_gain = point.params[3];

    const float* shaped = m_re.data() + o;
    // m_window_sum is the sum of the four window values that overlap on one sample, about 2 for a
    // long Hann window, so dividing by it undoes the gain of the overlap.
    const auto add_aspiration = [&](float* out, std::size_t done, std::size_t run) {
        add_faded(out, shaped + done, m_fade.data() + done, run, m_window_sum, aspiration_gain);
    };
    m_aspiration_out.for_each_run(0, static_cast<std::size_t>(length), add_aspiration);

    if (k > 0 && target_f0 > 0.0) {
        if (m_previous_voiced) {
            // The measured phase shows the advance only up to whole turns; the advance expected
            // from f0 supplies them. With a hop of 240 at 48000 Hz and 210 Hz, e is 1.05 turns; a
            // measured 0.05 gives cycles = -1 and an advance of 1.05. For a target of 420 Hz that
            // is scaled to 2.1 turns, which wraps to 0.1.
            const double d = wrap_to_pi(static_cast<double>(frame.phases[0]) - m_last_phase);
            const double e = static_cast<double>(hop) * (frame.f0 / m_rate) * two_pi;
            const double cycles = std::round((d - e) / two_pi);
            m_phase_accumulator =
                static_cast<float>(wrap_to_pi(m_phase_accumulator + (d - two_pi * cycles) / frame.f0 * target_f0));
        } else {
            // Voicing begins at the measured phase, which makes shift zero and leaves this frame's
            // phases as they are.
            m_phase_accumulator = frame.phases[0];
        }
        // Saved before the loop below shifts the phases, because the next frame compares measured
        // phase with measured phase.
        m_last_phase = frame.phases[0];
        const double shift = wrap_to_pi(static_cast<double>(m_phase_accumulator) - frame.phases[0]);
        // Harmonic j + 1 turns by j + 1 times the shift, which moves the waveform in time and
        // keeps its shape.
        for (int j = 0; j < k; ++j)
            frame.phases[static_cast<std::size_t>(j)] =
                static_cast<float>(frame.phases[static_cast<std::size_t>(j)] + (j + 1) * shift);
        const float rd_target = bend_parameter(rd, point.params[1]);
        reshape_harmonic_levels(frame.levels.data(), k, frame.f0, rd, static_cast<float>(target_f0), rd_target,
                                static_cast<float>(point.params[4]), m_rate, m_settings.harmonic_eq, m_reshape);
        const float* h = sum_harmonics(frame, static_cast<float>(target_f0 / m_rate));
        // The sum spans two hops and frames are one hop apart, so consecutive voiced frames
        // cross-fade under m_w2.
        m_harmonic_out.for_each_run(2 * hop, static_cast<std::size_t>(2 * hop),
                                    [&](float* out, std::size_t done, std::size_t run) {
                                        for (std::size_t j = 0; j < run; ++j)
                                            out[j] += static_cast<float>(static_cast<double>(h[done + j])
                                                                         * m_w2[done + j] * harmonic_gain);
                                    });
    }
    // The oldest hop of both outputs is complete: it moves to the streams.
    const auto h = static_cast<std::size_t>(hop);
    const auto move_hop = [h](ring_buffer<float>& from, ring_buffer<float>& to) {
        from.for_each_run(0, h, [&](float* run, std::size_t, std::size_t count) { to.push_n(run, count); });
        from.pop_n(h);
    };
    // Both streams have to grow by the same hop, since take_output takes the count for both from
    // m_stream_a.
    move_hop(m_harmonic_out, m_stream_a);
    move_hop(m_aspiration_out, m_stream_b);
    m_previous_voiced = k > 0;
    m_harmonic_frames.pop();
    return true;
}

} // namespace qlx
