/*
 * Stands in for a neural singing voice with simple arithmetic: notes get evenly split phoneme
 * timings, segments and control points become flat encoding frames, and those frames become a sine
 * at their pitch. The stages are queues that are pushed to and then drained, and the timbre stage
 * holds a segment back until enough controls have arrived. The factories at the end join the
 * stages into a voice, whose frame period, sample rate and samples per frame must fit together.
 */
#include "tools/synthvoice/ai_fake_modules.h"

#include <cmath>

namespace synthvoice {

std::unique_ptr<qlx::duration_module> equal_share_duration_module::instantiate(std::uint32_t) const
{
    return std::make_unique<equal_share_duration_module>();
}

void equal_share_duration_module::push_segment(const qlx::note_segment& segment, bool)
{
    qlx::note_segment timed = segment;
    // A 0.6 second note with three phonemes gives 0.2 each. A segment without phonemes gets no
    // timings, and the test avoids a division by zero.
    const double share =
        segment.phonemes.empty() ? 0.0 : segment.source.duration / static_cast<double>(segment.phonemes.size());
    timed.timings.assign(segment.phonemes.size(), share);
    m_ready.push_back(std::move(timed));
}

void equal_share_duration_module::pop_segment(qlx::note_segment& out)
{
    // With nothing queued, out keeps its former content.
    if (m_ready.empty())
        return;
    out = std::move(m_ready.front());
    m_ready.pop_front();
}

// The clock and the frame count are cleared with the queues, because generate derives the next
// segment's frames from their difference.
void flat_timbre_module::reset()
{
    m_segments.clear();
    m_controls.clear();
    m_frames.clear();
    m_frame_controls.clear();
    m_time = 0.0;
    m_frame_count = 0;
}

std::unique_ptr<qlx::timbre_module> flat_timbre_module::instantiate(std::uint32_t) const
{
    return std::make_unique<flat_timbre_module>(m_period, m_coefficients, m_level);
}

void flat_timbre_module::push_segment(const qlx::note_segment& segment, bool)
{
    m_segments.push_back(segment);
    generate();
}

void flat_timbre_module::push_controls(const std::vector<qlx::control_point>& controls)
{
    m_controls.insert(m_controls.end(), controls.begin(), controls.end());
    generate();
}

// Runs after either kind of push, since segments and controls may arrive in any interleaving. It
// turns whole segments into frames, in order, and stops at the first one that lacks controls.
void flat_timbre_module::generate()
{
    while (!m_segments.empty()) {
        const qlx::note_segment& s = m_segments.front();
        const double end = m_time + s.source.duration;
        // Counting from the running total carries fractions over. At a period of 0.005, three
        // segments of 0.012 seconds end at frames 2, 4 and 7, so they get 2, 2 and 3 frames.
        const auto last = static_cast<std::int64_t>(std::trunc(end / m_period));
        const auto n = static_cast<std::size_t>(std::max<std::int64_t>(last - m_frame_count, 0));
        // One control more than the frames must be queued: a segment of 2 frames waits for 3
        // controls, and even one of 0 frames waits for 1.
        if (n >= m_controls.size())
            return;
        bool voiced = false;
        for (const auto& p : s.phonemes)
            voiced = voiced || p != "sil";
        for (std::size_t i = 0; i < n; ++i) {
            auto frame = std::make_unique<qlx::encoding_frame>();
            frame->first_size = m_coefficients;
            frame->second_size = 5;
            // The level fills the whole frame first; the voicing flag, the pitch and a constant 1
            // then replace the first three values.
            frame->values.assign(static_cast<std::size_t>(3 + m_coefficients), m_level);
            frame->values[0] = voiced ? 1.0f : 0.0f;
            frame->values[1] = static_cast<float>(m_controls.front().params[0]);
            frame->values[2] = 1.0f;
            m_frames.push_back(std::move(frame));
            // Stored in step with the frame, so both queues stay equally long and pop_frames can
            // take them in pairs.
            m_frame_controls.push_back(m_controls.front());
            m_controls.pop_front();
        }
        m_frame_count = std::max(m_frame_count, last);
        m_time = end;
        m_segments.pop_front();
    }
}

void flat_timbre_module::pop_frames(std::vector<std::unique_ptr<qlx::vocoder_frame>>& frames,
                                    std::vector<qlx::control_point>& controls)
{
    frames.clear();
    controls.clear();
    while (!m_frames.empty()) {
        frames.push_back(std::move(m_frames.front()));
        controls.push_back(m_frame_controls.front());
        m_frames.pop_front();
        m_frame_controls.pop_front();
    }
}

void sine_vocoder_module::reset()
{
    m_phase = 0.0;
    m_samples.clear();
}

// Copies the settings but not the phase or pending samples. The pitch log is shared, so pitches
// seen by the copy land in the same vector.
std::unique_ptr<qlx::vocoder_module> sine_vocoder_module::instantiate(std::uint32_t) const
{
    auto copy = std::make_unique<sine_vocoder_module>(m_spf, m_rate);
    copy->throw_at_f0 = throw_at_f0;
    copy->seen_f0 = seen_f0;
    return copy;
}

void sine_vocoder_module::push_frame(const qlx::encoding_frame& frame, bool)
{
    // Checked before anything changes, so a failing frame leaves no samples and no log entry. A
    // threshold of 0 or less turns this off.
    if (throw_at_f0 > 0.0f && frame.values[1] >= throw_at_f0)
        throw std::runtime_error("the sine vocoder was asked to fail");
    if (seen_f0 && frame.is_voiced())
        seen_f0->push_back(frame.values[1]);
    // At 240 Hz and a rate of 24000 a cycle takes 100 samples, so a 120-sample frame ends
    // mid-cycle. The phase is kept across frames, which makes the sine continue without a jump.
    const double step = 2.0 * M_PI * frame.values[1] / m_rate;
    for (int i = 0; i < m_spf; ++i) {
        m_samples.push_back(frame.is_voiced() ? static_cast<float>(0.1 * std::sin(m_phase)) : 0.0f);
        m_phase = std::fmod(m_phase + step, 2.0 * M_PI);
    }
}

void sine_vocoder_module::take_samples(std::vector<float>& out)
{
    out.assign(m_samples.begin(), m_samples.end());
    m_samples.clear();
}

qlx::config::mu_voice fake_ai_voice_config(bool with_vocoder)
{
    qlx::config::mu_voice c;
    c.m_language = "english";
    c.m_phone_set = "arpabet";
    c.m_settings.frame_period = 0.005;
    c.m_settings.sample_rate = 44100.0;
    c.m_settings.vocoder_sample_rate = with_vocoder ? 24000.0 : 0.0;
    return c;
}

namespace {

// The period of 0.005 has to match the configuration's frame period. vocoder may be null, for a
// voice without one.
std::shared_ptr<qlx::mu_voice> fake_voice(const qlx::config::mu_voice& c, std::unique_ptr<sine_vocoder_module> vocoder)
{
    return std::make_shared<qlx::mu_voice>(c, std::make_unique<equal_share_duration_module>(),
                                           std::make_unique<flat_timbre_module>(0.005, 8), std::move(vocoder));
}

} // namespace

std::shared_ptr<qlx::mu_voice> make_fake_ai_voice(bool with_vocoder, float throw_at_f0)
{
    std::unique_ptr<sine_vocoder_module> vocoder;
    if (with_vocoder) {
        // 120 samples are one 0.005 second frame at 24000 Hz.
        vocoder = std::make_unique<sine_vocoder_module>(120, 24000.0);
        vocoder->throw_at_f0 = throw_at_f0;
    }
    return fake_voice(fake_ai_voice_config(with_vocoder), std::move(vocoder));
}

// The vocoder's rate and frame size are fixed here, so the given configuration should keep the
// 0.005 frame period and the 24000 vocoder rate.
std::shared_ptr<qlx::mu_voice> make_fake_ai_voice(const qlx::config::mu_voice& configuration,
                                                  std::shared_ptr<std::vector<float>> seen_f0)
{
    auto vocoder = std::make_unique<sine_vocoder_module>(120, 24000.0);
    vocoder->seen_f0 = std::move(seen_f0);
    return fake_voice(configuration, std::move(vocoder));
}

} // namespace synthvoice
