#pragma once
// The vocoder module around an autoregressive neural vocoder model, run once per frame. Around
// the model it decides each frame's voicing (which picks the model's sampling controls, applied
// the model's delay later), stops running the model once the input has been silent long enough
// and the output has faded out, and fades the output in after silence and out into it. It owns
// the impulse remover installed in the model's output stage. One thread at a time.

#include "engine/aivoice/vocoder_module.h"
#include "engine/inference/component.h"
#include "engine/signal/growing_ring.h"

#include <array>
#include <deque>

namespace qlslab {
class vocoder_generic_autoregressive;
}

namespace qlx {

class channel_impulse_remover;

class qlslab_wavernn_vocoder_module final : public vocoder_module {
public:
    explicit qlslab_wavernn_vocoder_module(std::unique_ptr<qlslab::vocoder_generic_autoregressive> model);
    ~qlslab_wavernn_vocoder_module() override;

    void reset() override;
    std::unique_ptr<vocoder_module> instantiate(std::uint32_t mode) const override;
    void set_settings(const settings& s) override;
    void push_frame(const encoding_frame& frame, bool final) override;
    void finish() override;
    void take_samples(std::vector<float>& out) override;
    bool has_output() const override { return !m_sample_queue.empty(); }

    float fade_gain() const { return m_fade_gain; }
    std::int32_t run_count() const { return m_run_count; }
    const channel_impulse_remover* remover() const { return m_remover.get(); }
    const qlslab::vocoder_generic_autoregressive& model() const { return *m_model; }

private:
    void push_voicing(const encoding_frame& frame);
    void apply_due_controls();
    // The voiced or the unvoiced set of sampling controls (empty lists at their defaults).
    void set_controls(bool voiced);
    void emit(bool silent);

    std::unique_ptr<qlslab::vocoder_generic_autoregressive> m_model;
    settings m_vocoder_settings;
    hnni::sequence m_frame_in;
    hnni::sequence m_frames_out;
    std::deque<float> m_sample_queue;
    std::unique_ptr<channel_impulse_remover> m_remover;
    growing_ring<float> m_voicing_queue;
    // The sampling controls last set, kept so that setting them allocates nothing.
    std::array<std::vector<float>, 3> m_control_lists;
    float m_fade_gain = 0.0f;
    std::int32_t m_run_count = 0;
    bool m_last_silent = true;
};

// Peak of a frame's spectral coefficients, -10 for a frame without any: below silence_level
// it is silent.
float spectral_peak(const encoding_frame& frame);
inline constexpr float silence_level = -8.0f;

} // namespace qlx
