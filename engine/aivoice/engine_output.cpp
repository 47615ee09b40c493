#include "engine/aivoice/engine_mu.h"

#include "engine/aivoice/spectral_postprocessor.h"

#include <algorithm>
#include <cmath>

namespace qlx {
namespace {

constexpr std::size_t output_backlog = 2047;
constexpr int chunk_frames = 4;
// Zeros fed per call while the resamplers' filter tails are drained.
constexpr std::size_t flush_block = 1024;

} // namespace

std::int32_t engine_mu::render_output()
{
    if (m_out_voice.size() > output_backlog)
        return 3;
    const auto spf = static_cast<std::size_t>(samples_per_frame());
    std::vector<float>& v = m_chunk_voice;
    std::vector<float>& a = m_chunk_aspiration;
    std::vector<std::unique_ptr<vocoder_frame>>& frames = m_chunk_frames;
    std::vector<control_point>& controls = m_chunk_controls;
    v.clear();
    a.clear();
    frames.clear();
    controls.clear();
    bool finished = false;
    {
        const std::lock_guard<std::mutex> lock(m_output_mutex);
        const bool vocoder_done = m_vocoder_done.load(std::memory_order_acquire);
        std::size_t n = std::min(chunk_frames * spf, m_vocoder_voice.size());
        // The post-processor pairs every frame with its hop of samples, so it is fed whole frames.
        if (m_postprocessor && !vocoder_done)
            n -= n % spf;
        if (n == 0) {
            finished = vocoder_done;
            if (!finished)
                return 3;
        } else {
            m_vocoder_voice.take(v, n);
            if (m_nhv != nullptr)
                m_vocoder_aspiration.take(a, n);
            else
                for (std::size_t k = 0; k < n / spf && !m_vocoded_frames.empty(); ++k) {
                    controls.push_back(m_frame_controls.empty() ? control_point{} : m_frame_controls.front());
                    if (!m_frame_controls.empty())
                        m_frame_controls.pop_front();
                    frames.push_back(std::move(m_vocoded_frames.front()));
                    m_vocoded_frames.pop_front();
                }
            m_vocoder_samples_out += static_cast<std::int64_t>(n);
        }
    }
    // Room for the vocoder's output.
    if (!v.empty())
        wake_worker();
    std::vector<float>& voice = m_split_voice;
    std::vector<float>& aspiration = m_split_aspiration;
    voice.clear();
    aspiration.clear();
    if (finished) {
        finish_output(voice, aspiration);
        append_output(voice, aspiration);
        m_output_done.store(true, std::memory_order_release);
        return voice.empty() ? 3 : 0;
    }
    if (m_postprocessor) {
        // Each frame goes in right after its own hop of samples, so the post-processor sees the
        // same sequence however the worker's output was cut into chunks (its analysis looks at
        // the frames queued ahead), and threaded and unthreaded engines sing alike.
        std::vector<float>& hop = m_hop;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            hop.assign(v.begin() + static_cast<std::ptrdiff_t>(i * spf),
                       v.begin() + static_cast<std::ptrdiff_t>((i + 1) * spf));
            m_postprocessor->push_samples(hop);
            m_postprocessor->push_frame(static_cast<const encoding_frame&>(*frames[i]), controls[i]);
        }
        if (v.size() > frames.size() * spf) {
            hop.assign(v.begin() + static_cast<std::ptrdiff_t>(frames.size() * spf), v.end());
            m_postprocessor->push_samples(hop);
        }
        if (m_postprocessor->has_output())
            m_postprocessor->take_output(voice, aspiration);
    } else {
        // Swapped rather than moved, so both buffers keep their room for the next step.
        std::swap(voice, v);
        std::swap(aspiration, a);
        aspiration.resize(voice.size(), 0.0f);
    }
    frames.clear();
    if (!voice.empty()) {
        m_voice_resampler->process(voice, m_resampled_voice);
        m_aspiration_resampler->process(aspiration, m_resampled_aspiration);
        m_resampler_input += static_cast<std::int64_t>(voice.size());
        append_output(m_resampled_voice, m_resampled_aspiration);
    }
    return 0;
}

// Nothing more comes from the vocoder: the post-processor gives out the counterparts of its
// last samples, and the resamplers their filter tails, so that the streams hold exactly the
// vocoder's samples converted to the output rate.
void engine_mu::finish_output(std::vector<float>& voice, std::vector<float>& aspiration)
{
    std::vector<float> v;
    std::vector<float> a;
    if (m_postprocessor)
        m_postprocessor->finish(v, a);
    std::vector<float> rv;
    std::vector<float> ra;
    if (!v.empty()) {
        m_voice_resampler->process(v, rv);
        m_aspiration_resampler->process(a, ra);
        m_resampler_input += static_cast<std::int64_t>(v.size());
    }
    voice.insert(voice.end(), rv.begin(), rv.end());
    aspiration.insert(aspiration.end(), ra.begin(), ra.end());
    const double ratio = m_settings.sample_rate / vocoder_stream_rate();
    const auto owed = static_cast<std::int64_t>(std::llround(static_cast<double>(m_resampler_input) * ratio));
    const std::vector<float> zeros(flush_block, 0.0f);
    // Each block of zeros brings out at least some of the tail; the bound only guards the loop.
    for (int guard = 0; m_output_samples + static_cast<std::int64_t>(voice.size()) < owed && guard < 1000; ++guard) {
        m_voice_resampler->process(zeros, rv);
        m_aspiration_resampler->process(zeros, ra);
        voice.insert(voice.end(), rv.begin(), rv.end());
        aspiration.insert(aspiration.end(), ra.begin(), ra.end());
    }
    const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(owed - m_output_samples, 0));
    voice.resize(std::min(voice.size(), keep));
    aspiration.resize(voice.size(), 0.0f);
}

void engine_mu::append_output(const std::vector<float>& voice, std::vector<float>& aspiration)
{
    // Equal input to identical resamplers gives equal lengths; the streams stay in step anyway.
    aspiration.resize(voice.size(), 0.0f);
    m_out_voice.push(voice);
    m_out_aspiration.push(aspiration);
    m_output_samples += static_cast<std::int64_t>(voice.size());
}

} // namespace qlx
