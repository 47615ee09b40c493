#pragma once
// The vocoder module around the filter-based neural vocoder pipeline. Frames are collected into
// blocks of four and rendered in one pipeline run; every frame carries its control point, and
// the pipeline hands each frame's filter spectra to the module, which shapes them with the
// frame's f0, glottal-shape bend, formant scale and gains and the voice's equalisers. It gives
// two streams at the pipeline's rate, the voice and the aspiration. Long silences stop costing
// pipeline runs once the output has faded. One thread at a time; not copyable or movable (the
// spectrum callback refers to the module).

#include "engine/aivoice/vocoder_module.h"
#include "engine/aivoice/filter_spectrum_shapers.h"
#include "engine/inference/component.h"
#include "engine/signal/growing_ring.h"
#include "engine/synth/types/score_records.h"

#include <functional>

namespace nhv {
class pipeline;
}

namespace qlx {

class nhv_vocoder_module final : public vocoder_module {
public:
    struct frame_controls {
        control_point control;
        bool voiced = false;
        float glottal_shape = 1.0f;
    };

    explicit nhv_vocoder_module(std::unique_ptr<nhv::pipeline> pipeline);
    ~nhv_vocoder_module() override;
    nhv_vocoder_module(const nhv_vocoder_module&) = delete;
    nhv_vocoder_module& operator=(const nhv_vocoder_module&) = delete;

    void reset() override;
    std::unique_ptr<vocoder_module> instantiate(std::uint32_t mode) const override;
    void set_settings(const settings& s) override { m_vocoder_settings = s; }
    void set_postprocessing(const config::mu_voice::post_settings& s) { m_postprocess = s; }
    // With neutral controls at the frame's own f0.
    void push_frame(const encoding_frame& frame, bool final) override;
    void push_frame(const encoding_frame& frame, const control_point& control, bool final);
    // Renders the frames of an unfinished block and the pipeline's held tail.
    void finish() override;
    // Voice plus aspiration, sample by sample.
    void take_samples(std::vector<float>& out) override;
    void take_samples(std::vector<float>& voice, std::vector<float>& aspiration);
    bool has_output() const override { return !m_voice_samples.empty(); }

    float sample_rate() const;
    std::int32_t run_count() const { return m_runs; }

private:
    void run_block();
    void emit();
    void on_spectrum(float* buffer, int n, int type);

    std::int32_t m_block_frames = 4;
    std::int32_t m_fill = 0;
    float m_block_peak = -10.0f;
    std::unique_ptr<nhv::pipeline> m_pipeline;
    settings m_vocoder_settings;
    config::mu_voice::post_settings m_postprocess;
    hnni::sequence m_block_in;
    hnni::sequence m_voice_out;
    hnni::sequence m_aspiration_out;
    std::vector<frame_controls> m_slots;
    // Frames whose spectra the pipeline has still to ask for, and how many spectra of each type
    // it has asked for among them: the k-th spectrum of a type belongs to the k-th frame.
    // Rings and vectors that keep their room, so a steady stream of frames allocates nothing.
    growing_ring<frame_controls> m_spectrum_queue;
    std::size_t m_spectrum_calls[3] = {0, 0, 0};
    growing_ring<frame_controls> m_gain_queue;
    double m_last_harmonic_gain = 1.0;
    std::vector<float> m_voice_samples;
    std::vector<float> m_aspiration_samples;
    filter_spectrum_scratch m_shaping;
    float m_fade_gain = 0.0f;
    std::int32_t m_hangover = 0;
    std::int64_t m_recorded_frames = 0;
    std::int32_t m_runs = 0;
};

} // namespace qlx
