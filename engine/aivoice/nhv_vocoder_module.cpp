/*
 * Renders encoding frames to voice and aspiration samples through the pipeline, a block of
 * m_block_frames at a time. push_frame stores the model input and controls of each frame; a full
 * block, or finish, goes through run_block, and the pipeline is handed on_spectrum to shape the
 * filter spectra with the stored controls. emit then applies the fade and the harmonic gain and
 * appends to the buffers that take_samples empties. Two queues pair controls with output, since
 * spectra and sample frames can lag the input differently.
 */
#include "engine/aivoice/nhv_vocoder_module.h"

#include "engine/aivoice/filter_spectrum_shapers.h"
#include "engine/aivoice/wavernn_vocoder_module.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/synth/frame_transforms.h"
#include "engine/vocoder/pipeline.h"

#include <algorithm>
#include <stdexcept>

namespace qlx {

nhv_vocoder_module::nhv_vocoder_module(std::unique_ptr<nhv::pipeline> pipeline) : m_pipeline(std::move(pipeline))
{
    if (!m_pipeline)
        throw std::invalid_argument("vocoder module without a pipeline");
    hnni::resize_vector_list(m_block_in.frames, m_pipeline->m_backend, m_block_frames, vocoder_input_size);
    for (auto& frame : m_block_in.frames)
        frame->zero();
}

nhv_vocoder_module::~nhv_vocoder_module() = default;

float nhv_vocoder_module::sample_rate() const
{
    return std::get<2>(m_pipeline->frame_timing());
}

// Ignores the mode. The copy has no slots yet, so its first push_frame resets it.
std::unique_ptr<vocoder_module> nhv_vocoder_module::instantiate(std::uint32_t) const
{
    auto copy = hnni::clone_as<nhv::pipeline>(*m_pipeline, nullptr);
    if (!copy)
        throw std::runtime_error("the vocoder pipeline cannot be copied");
    return std::make_unique<nhv_vocoder_module>(std::move(copy));
}

void nhv_vocoder_module::reset()
{
    m_pipeline->reset();
    m_fill = 0;
    m_block_peak = -10.0f;
    hnni::resize_vector_list(m_block_in.frames, m_pipeline->m_backend, m_block_frames, vocoder_input_size);
    m_block_in.final = false;
    // A filled m_slots is also the sign, read by push_frame, that reset has run.
    m_slots.assign(static_cast<std::size_t>(m_block_frames), frame_controls{});
    m_voice_out.frames.clear();
    m_voice_out.final = false;
    m_aspiration_out.frames.clear();
    m_aspiration_out.final = false;
    m_fade_gain = 0.0f;
    m_hangover = 0;
    m_recorded_frames = 0;
    m_spectrum_queue.clear();
    std::fill(std::begin(m_spectrum_calls), std::end(m_spectrum_calls), 0);
    m_gain_queue.clear();
    m_last_harmonic_gain = 1.0;
    m_voice_samples.clear();
    m_aspiration_samples.clear();
    m_runs = 0;
}

void nhv_vocoder_module::push_frame(const encoding_frame& frame, bool final)
{
    control_point neutral;
    // Pitch comes from the frame, with a zero bend and unit gains, which makes the aspiration
    // ratio in on_spectrum (1 + 0.1) / (1 + 0.1) = 1.
    neutral.params = {frame.values[1], 0.0, 1.0, 1.0, 1.0, 1.0};
    push_frame(frame, neutral, final);
}

void nhv_vocoder_module::push_frame(const encoding_frame& frame, const control_point& control, bool final)
{
    if (m_slots.size() != static_cast<std::size_t>(m_block_frames))
        reset(); // never reset since construction
    m_block_peak = std::max(m_block_peak, spectral_peak(frame));
    load_model_input(*m_block_in.frames[static_cast<std::size_t>(m_fill)], frame);
    frame_controls& slot = m_slots[static_cast<std::size_t>(m_fill)];
    slot.control = control;
    slot.voiced = frame.is_voiced();
    slot.glottal_shape = frame.values[2];
    m_gain_queue.push_back(slot);
    ++m_fill;
    if (final) {
        finish();
        return;
    }
    if (m_fill < m_block_frames)
        return;
    bool run = true;
    if (m_block_peak >= silence_level) {
        // Counted in blocks: with 4 frames a block (4 + 15) / 4 = 4, so three silent blocks still
        // run unconditionally and the fourth brings the count to 0.
        m_hangover = (m_fill + 15) / m_fill;
    } else {
        if (m_hangover >= 1)
            --m_hangover;
        // Once the count is out, a block runs only if no voice frames are held or the last run
        // changed their number. A skipped block leaves m_voice_out as it was, and emit goes over
        // those frames again with a decaying gain.
        if (m_hangover < 1)
            run =
                m_voice_out.frames.empty() || static_cast<std::int64_t>(m_voice_out.frames.size()) != m_recorded_frames;
    }
    if (run)
        run_block();
    m_fill = 0;
    m_block_peak = -10.0f;
    emit();
}

void nhv_vocoder_module::finish()
{
    // The unfinished block goes out as the final chunk, and the pipeline gives out its tail.
    hnni::resize_vector_list(m_block_in.frames, m_pipeline->m_backend, m_fill, vocoder_input_size);
    m_block_in.final = true;
    run_block();
    m_fill = 0;
    m_block_peak = -10.0f;
    emit();
    hnni::resize_vector_list(m_block_in.frames, m_pipeline->m_backend, m_block_frames, vocoder_input_size);
    m_block_in.final = false;
}

void nhv_vocoder_module::run_block()
{
    // Taken before proc, so push_frame can tell whether this run changed the frame count.
    m_recorded_frames = static_cast<std::int64_t>(m_voice_out.frames.size());
    for (std::int32_t i = 0; i < m_fill; ++i)
        m_spectrum_queue.push_back(m_slots[static_cast<std::size_t>(i)]);
    // No bends: the harmonic shaper applies each frame's own.
    m_pipeline->proc(nullptr, &m_voice_out, &m_aspiration_out, m_block_in, nullptr,
                     [this](float* buffer, int n, nhv::spectrum_type type) { on_spectrum(buffer, n, type); });
    ++m_runs;
    // Frames whose spectra of every type have been served leave the queue.
    const bool third = m_pipeline->has_subharmonics();
    std::size_t served = std::min(m_spectrum_calls[0], m_spectrum_calls[1]);
    // Without subharmonics a type 2 counter left at 0 would keep every frame in the queue.
    if (third)
        served = std::min(served, m_spectrum_calls[2]);
    // With 5 and 4 calls and 6 frames queued, 4 leave and the counters drop to 1 and 0, so each
    // type goes on at its own next frame.
    served = std::min(served, m_spectrum_queue.size());
    for (std::size_t k = 0; k < served; ++k)
        m_spectrum_queue.pop_front();
    // The min keeps an unsigned counter that is below served from wrapping.
    for (std::size_t& calls : m_spectrum_calls)
        calls -= std::min(calls, served);
}

void nhv_vocoder_module::emit()
{
    const std::size_t frames = std::min(m_voice_out.frames.size(), m_aspiration_out.frames.size());
    for (std::size_t i = 0; i < frames; ++i) {
        // If the queue runs dry, the last gain holds for the remaining frames.
        if (!m_gain_queue.empty())
            m_last_harmonic_gain = m_gain_queue.front().control.params[2];
        const hnni::vector& voice = *m_voice_out.frames[i];
        const hnni::vector& aspiration = *m_aspiration_out.frames[i];
        const int n = std::min(voice.size(), aspiration.size());
        for (int j = 0; j < n; ++j) {
            // Moves a little per sample: from 0 the gain reaches about 0.63 after 200 samples
            // while m_hangover is set, and it decays by the same 0.995 once that is 0.
            m_fade_gain = m_fade_gain * 0.995f + (m_hangover != 0 ? 0.005f : 0.0f);
            m_voice_samples.push_back(static_cast<float>(voice.get(j) * m_fade_gain * m_last_harmonic_gain));
            m_aspiration_samples.push_back(aspiration.get(j) * m_fade_gain);
        }
        if (!m_gain_queue.empty())
            m_gain_queue.pop_front();
    }
}

void nhv_vocoder_module::on_spectrum(float* buffer, int n, int type)
{
    const auto t = static_cast<std::size_t>(std::clamp(type, 0, 2));
    std::size_t index = m_spectrum_calls[t]++;
    if (m_spectrum_queue.empty())
        return;
    // A call beyond the queued frames reuses the newest controls.
    index = std::min(index, m_spectrum_queue.size() - 1);
    const frame_controls& f = m_spectrum_queue[index];
    const auto& p = f.control.params;
    const float nyquist = 0.5f * sample_rate();
    const auto f0 = static_cast<float>(p[0]);
    const auto formant = static_cast<float>(p[4]);
    if (type == 0 || type == 2) {
        shape_harmonic_filter_spectrum(buffer, n, f0, f.glottal_shape, bend_parameter(f.glottal_shape, p[1]), formant,
                                       m_postprocess.harmonic_eq, 1.0f, nyquist, m_shaping);
    } else {
        // The 0.1 keeps the ratio finite at zero harmonic gain: p[3] = 1 and p[2] = 0 give 11.
        const double ratio = (p[3] + 0.1) / (p[2] + 0.1);
        shape_aspiration_filter_spectrum(buffer, n, f0, formant, static_cast<float>(ratio), static_cast<float>(p[3]),
                                         m_postprocess.aspiration_eq, f.voiced ? 1.0f : 0.0f, nyquist, m_shaping);
    }
}

void nhv_vocoder_module::take_samples(std::vector<float>& voice, std::vector<float>& aspiration)
{
    voice.assign(m_voice_samples.begin(), m_voice_samples.end());
    aspiration.assign(m_aspiration_samples.begin(), m_aspiration_samples.end());
    // emit grows both buffers in step; the mixing overload below depends on equal lengths, as it
    // indexes aspiration by the voice's size.
    aspiration.resize(voice.size(), 0.0f);
    m_voice_samples.clear();
    m_aspiration_samples.clear();
}

void nhv_vocoder_module::take_samples(std::vector<float>& out)
{
    std::vector<float> aspiration;
    take_samples(out, aspiration);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] += aspiration[i];
}

} // namespace qlx
