/*
 * Feeds frames to an autoregressive model and queues the samples it returns, scaled by a gain that
 * moves a little with each sample. push_frame first queues the frame's voicing and applies the
 * controls now due, then either runs the model or, behind a closed gate, reuses the output of the
 * last run. That output therefore has to survive between calls, and reset and finish are what
 * clear it. The model's output stage holds a bare pointer to the remover owned here, so it is
 * detached before a remover is replaced or destroyed.
 */
#include "engine/aivoice/wavernn_vocoder_module.h"

#include "engine/aivoice/channel_impulse_remover.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/families/vocoder/generic_autoregressive_vocoder.h"
#include "engine/models/families/vocoder/vocoder_format.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qlx {
namespace {

constexpr float faded_out = 1e-5f;
constexpr std::int32_t runs_before_gating = 15;

// The spectral coefficients a frame really holds: its count, limited to its values.
int coefficient_count(const encoding_frame& frame)
{
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow: a frame of 2 values would otherwise give -1. With first_size 64 and 40 values the
    // count is 37.
    return std::clamp(frame.first_size, 0, std::max(static_cast<int>(frame.values.size()) - 3, 0));
}

} // namespace

float spectral_peak(const encoding_frame& frame)
{
    // The starting value lies below silence_level, so a frame without coefficients counts as
    // silent. A NaN coefficient fails the comparison inside std::max and leaves the peak
    // unchanged.
    float peak = -10.0f;
    const int n = coefficient_count(frame);
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, frame.values[static_cast<std::size_t>(3 + i)]);
    return peak;
}

void load_model_input(hnni::vector& target, const encoding_frame& frame)
{
    // Values beyond the target's size are dropped.
    const int n = std::min(target.size(), static_cast<int>(frame.values.size()));
    target.zero();
    for (int i = 0; i < n; ++i)
        target.set(i, frame.values[static_cast<std::size_t>(i)]);
}

qlslab_wavernn_vocoder_module::qlslab_wavernn_vocoder_module(
    std::unique_ptr<qlslab::vocoder_generic_autoregressive> model)
    : m_model(std::move(model))
{
    if (!m_model || m_model->m_format == nullptr)
        throw std::invalid_argument("vocoder module without a model");
    // One input vector is allocated here and refilled for each frame.
    hnni::resize_vector_list(m_frame_in.frames, m_model->m_backend, 1, vocoder_input_size);
    m_frame_in.frames.front()->zero();
}

qlslab_wavernn_vocoder_module::~qlslab_wavernn_vocoder_module()
{
    // The model's output stage points at the remover: detach it before either goes.
    m_model->m_format->m_external_stage = nullptr;
}

void qlslab_wavernn_vocoder_module::reset()
{
    m_model->reset();
    // The draws and the controls the model's first frames run with are those of a new stream,
    // so a reset module sings exactly like a new one.
    m_model->seed(0);
    set_controls(false);
    if (m_remover)
        m_remover->reset();
    m_fade_gain = 0.0f;
    m_run_count = 0;
    m_sample_queue.clear();
    m_voicing_queue.clear();
    // Without this, a gated frame in the new stream could replay samples of the old one.
    m_frames_out.frames.clear();
    m_last_silent = true;
}

std::unique_ptr<vocoder_module> qlslab_wavernn_vocoder_module::instantiate(std::uint32_t) const
{
    auto copy = hnni::clone_as<qlslab::vocoder_generic_autoregressive>(*m_model, nullptr);
    if (!copy)
        throw std::runtime_error("the vocoder model cannot be copied");
    // The copy must not point at this module's remover, which it does not own. Settings are not
    // carried over either, so the new module needs its own set_settings call.
    copy->m_format->m_external_stage = nullptr;
    return std::make_unique<qlslab_wavernn_vocoder_module>(std::move(copy));
}

void qlslab_wavernn_vocoder_module::set_settings(const settings& s)
{
    // Stored control lists reach the model at the next set_controls call, from a reset or from a
    // voicing that falls due.
    m_vocoder_settings = s;
    if (s.impulse_threshold > 0.0f) {
        // Detached first, because the assignment below destroys the previous remover.
        m_model->m_format->m_external_stage = nullptr;
        m_remover = std::make_unique<channel_impulse_remover>(m_model->m_backend, s.impulse_threshold);
        m_model->m_format->m_external_stage = m_remover.get();
    }
}

void qlslab_wavernn_vocoder_module::push_voicing(const encoding_frame& frame)
{
    if (m_vocoder_settings.voicing_source == 0) {
        // The frame must hold at least one value here.
        m_voicing_queue.push_back(frame.values[0]);
    } else if (m_vocoder_settings.voicing_source == 1) {
        const int n = coefficient_count(frame);
        float value = 0.0f;
        if (n >= 1) {
            float weighted = 0.0f;
            float total = 0.0f;
            for (int i = 0; i < n; ++i) {
                // The exponential turns log coefficients into linear weights for the mean index.
                // Weights 1, 1 and 2 give (0 + 1 + 4) / 4 = 1.25: unvoiced at a threshold of 1,
                // voiced at 2. A frame without coefficients counts as unvoiced.
                const float e = std::exp(frame.values[static_cast<std::size_t>(3 + i)]);
                weighted += static_cast<float>(i) * e;
                total += e;
            }
            const float centroid = weighted / total;
            value = centroid >= m_vocoder_settings.centroid_threshold ? 0.0f : 1.0f;
        }
        m_voicing_queue.push_back(value);
    }
}

void qlslab_wavernn_vocoder_module::apply_due_controls()
{
    // The queue must hold more entries than the model's delay. With a delay of 2, the first
    // frame's voicing is applied when the third is pushed. Under a voicing_source that queues
    // nothing, the controls stay as last set.
    if (static_cast<std::size_t>(std::max(m_model->delay(), 0)) >= m_voicing_queue.size())
        return;
    const bool voiced = m_voicing_queue.front() > 0.5f;
    m_voicing_queue.pop_front();
    set_controls(voiced);
}

void qlslab_wavernn_vocoder_module::set_controls(bool voiced)
{
    const auto& s = m_vocoder_settings;
    const std::vector<float>* chosen[3] = {voiced ? &s.control_a_voiced : &s.control_a_unvoiced,
                                           voiced ? &s.control_b_voiced : &s.control_b_unvoiced,
                                           voiced ? &s.control_c_voiced : &s.control_c_unvoiced};
    const auto channels = static_cast<std::size_t>(std::max(m_model->m_format->band_count(), 0));
    // Assigned into the kept lists, which then hold their room from frame to frame.
    std::array<std::vector<float>, 3>& lists = m_control_lists;
    for (std::size_t i = 0; i < 3; ++i) {
        // An empty list becomes one default per band: ones for the first list, zeros for the other
        // two.
        if (chosen[i]->empty())
            lists[i].assign(channels, i == 0 ? 1.0f : 0.0f);
        else
            lists[i].assign(chosen[i]->begin(), chosen[i]->end());
    }
    m_model->set_sampling_controls(lists[0], lists[1], lists[2], 0.01f);
}

void qlslab_wavernn_vocoder_module::push_frame(const encoding_frame& frame, bool final)
{
    push_voicing(frame);
    apply_due_controls();
    const float peak = spectral_peak(frame);
    load_model_input(*m_frame_in.frames.front(), frame);
    m_frame_in.final = final;
    const bool silent = peak < silence_level;
    m_last_silent = silent;
    // The gain starts at 0, so without the run count the gate would close on a silent first frame;
    // as it is, the model runs at least 16 times after a reset. From full gain, the fade takes
    // about 2300 samples to reach the limit.
    if (silent && m_fade_gain <= faded_out && m_run_count > runs_before_gating) {
        // The gate is closed: the last run's output keeps fading instead of running the model.
        emit(true);
        return;
    }
    m_model->forward(&m_frames_out, m_frame_in);
    ++m_run_count;
    emit(silent);
}

void qlslab_wavernn_vocoder_module::finish()
{
    // An empty final chunk makes the model give out its look-ahead and its filter bank's tail.
    hnni::sequence end;
    end.final = true;
    m_model->forward(&m_frames_out, end);
    // The empty chunk has no peak of its own, so the tail keeps fading the way the last pushed
    // frame did.
    emit(m_last_silent);
    m_frames_out.frames.clear();
}

void qlslab_wavernn_vocoder_module::emit(bool silent)
{
    for (const auto& frame : m_frames_out.frames) {
        // The gain moves before it is applied, so the first sample after a reset on a sounding
        // frame is scaled by 0.005. It passes one half after 139 such samples and approaches 1
        // without exceeding it.
        m_fade_gain = silent ? m_fade_gain * 0.995f : m_fade_gain * 0.995f + 0.005f;
        m_sample_queue.push_back(frame->get(0) * m_fade_gain);
    }
}

void qlslab_wavernn_vocoder_module::take_samples(std::vector<float>& out)
{
    out.assign(m_sample_queue.begin(), m_sample_queue.end());
    m_sample_queue.clear();
}

} // namespace qlx
