#include "engine/aivoice/engine_mu.h"

#include "engine/aivoice/nhv_vocoder_module.h"
#include "engine/aivoice/vocoder_module.h"

#include <algorithm>

namespace qlx {
namespace {

constexpr std::size_t handoff_limit = 100;
constexpr std::size_t vocoder_limit_postprocessed = 8192;
constexpr std::size_t vocoder_limit = 65536;

} // namespace

std::int32_t engine_mu::hand_off_frames()
{
    {
        const std::lock_guard<std::mutex> lock(m_frame_mutex);
        if (m_frames.size() >= handoff_limit)
            return 3;
    }
    if (m_timbre_frames.empty()) {
        if (m_timbre_done.load(std::memory_order_acquire) && !m_handoff_done.load(std::memory_order_relaxed)) {
            m_handoff_done.store(true, std::memory_order_release);
            wake_worker();
        }
        return 3;
    }
    while (!m_timbre_frames.empty()) {
        std::unique_ptr<vocoder_frame> frame = std::move(m_timbre_frames.front());
        m_timbre_frames.pop_front();
        if (!m_vocoder_module) {
            if (frame->get_encoding() != encoding_dense)
                frame.reset(m_vocoder->convert_frame(frame.get(), encoding_dense, false));
            m_vocoder->to_sgm_frame(*frame, m_frame_controls.empty() ? control_point{} : m_frame_controls.front());
            if (!m_frame_controls.empty())
                m_frame_controls.pop_front();
        }
        const std::lock_guard<std::mutex> lock(m_frame_mutex);
        m_frames.push_back(std::move(frame));
    }
    wake_worker();
    return 0;
}

std::int32_t engine_mu::worker_step()
{
    {
        const std::lock_guard<std::mutex> lock(m_output_mutex);
        const std::size_t limit = m_postprocessor ? vocoder_limit_postprocessed : vocoder_limit;
        if (m_vocoder_voice.size() >= limit)
            return 3;
    }
    std::unique_ptr<vocoder_frame> frame;
    control_point controls;
    bool finished = false;
    {
        const std::lock_guard<std::mutex> lock(m_frame_mutex);
        const bool waiting_for_controls = m_nhv != nullptr && m_frame_controls.empty();
        if (m_frames.empty() || waiting_for_controls) {
            finished = m_frames.empty() && m_handoff_done.load(std::memory_order_acquire);
        } else {
            if (m_nhv != nullptr) {
                controls = m_frame_controls.front();
                m_frame_controls.pop_front();
            }
            frame = std::move(m_frames.front());
            m_frames.pop_front();
        }
    }
    if (!frame) {
        // Without a worker the step keeps running the stage after the end: finish only once.
        if (finished && !m_vocoder_done.load(std::memory_order_relaxed)) {
            finish_vocoder();
            m_vocoder_done.store(true, std::memory_order_release);
        }
        return 3;
    }
    if (frame->get_encoding() != encoding_flat)
        frame.reset(m_vocoder->convert_frame(frame.get(), encoding_flat, false));
    auto& flat = static_cast<encoding_frame&>(*frame);
    if (flat.is_voiced() && m_postprocessor) {
        float f = flat.values[1];
        if (m_pitch_ceiling > 0.0f)
            f = std::min(f, m_pitch_ceiling);
        if (m_pitch_floor > 0.0f)
            f = std::max(f, m_pitch_floor);
        flat.values[1] = f;
    }
    // Played back at the stream rate, the vocoder's output would sound this much lower.
    flat.values[1] *= m_vocoder_pitch_scale;
    controls.params[0] *= m_vocoder_pitch_scale;
    if (m_nhv != nullptr)
        m_nhv->push_frame(flat, controls, false);
    else
        m_vocoder_module->push_frame(flat, false);
    ++m_vocoded_frame_count;

    const std::lock_guard<std::mutex> lock(m_output_mutex);
    if (m_nhv != nullptr) {
        if (m_nhv->has_output()) {
            m_nhv->take_samples(m_vocoded_voice, m_vocoded_aspiration);
            m_vocoder_voice.push(m_vocoded_voice);
            m_vocoder_aspiration.push(m_vocoded_aspiration);
        }
        return 0;
    }
    if (m_vocoder_module->has_output()) {
        m_vocoder_module->take_samples(m_vocoded_voice);
        m_vocoder_voice.push(m_vocoded_voice);
    }
    // Every vocoded frame goes on to the post-processing, also while the model still fills its
    // delay, so the frames of the last samples are there when the stream is flushed.
    m_vocoded_frames.push_back(std::move(frame));
    return 0;
}

// The vocoder has been given every frame: its held tail comes out, and both streams end after
// exactly one frame's worth of samples per frame, whatever the model's own lag. Flushing every
// stage's tail at the end of a score is deliberate: without it a phrase would lose its last
// frames and end early.
void engine_mu::finish_vocoder()
{
    m_vocoder_module->finish();
    const std::lock_guard<std::mutex> lock(m_output_mutex);
    std::vector<float> voice;
    std::vector<float> aspiration;
    if (m_nhv != nullptr) {
        m_nhv->take_samples(voice, aspiration);
    } else if (m_vocoder_module->has_output()) {
        m_vocoder_module->take_samples(voice);
        aspiration.assign(voice.size(), 0.0f);
    }
    m_vocoder_voice.push(voice);
    if (m_nhv != nullptr)
        m_vocoder_aspiration.push(aspiration);
    const auto owed = static_cast<std::size_t>(m_vocoded_frame_count * samples_per_frame());
    const std::size_t produced = static_cast<std::size_t>(m_vocoder_samples_out) + m_vocoder_voice.size();
    if (produced < owed) {
        m_vocoder_voice.push_zeros(owed - produced);
        if (m_nhv != nullptr)
            m_vocoder_aspiration.push_zeros(owed - produced);
    } else {
        const std::size_t extra = std::min(produced - owed, m_vocoder_voice.size());
        m_vocoder_voice.truncate(m_vocoder_voice.size() - extra);
        if (m_nhv != nullptr)
            m_vocoder_aspiration.truncate(m_vocoder_voice.size());
    }
}

} // namespace qlx
