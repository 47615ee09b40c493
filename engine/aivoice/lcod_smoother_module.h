#pragma once
// Smooths the timbre module's frames before the vocoder: over a window of frames centred on each
// one it decides voicing by majority, limits how far the spectral coefficients move from the
// previous output frame (a soft limit that widens with the loudest coefficient in the window) and
// adds a spectral envelope to frames that are not clearly voiced. Output lags the input by half a
// window. Owned by one engine and fed from its timbre stage only.

#include "engine/aivoice/feature_preprocessor_module.h"
#include "engine/voicedb/types/mu_voice_config.h"

#include <deque>

namespace qlx {

class lcod_smoother_module final : public feature_preprocessor_module {
public:
    // Window length, soft-limit widths (low, high) and threshold (reference), and the unvoiced
    // envelope as (coefficient position, offset) pairs.
    using settings = config::mu_voice::smoother_settings;

    explicit lcod_smoother_module(const settings& s);
    ~lcod_smoother_module() override;

    void reset() override;
    void push_frame(const encoding_frame& frame, bool final) override;
    void finish() override;
    void take_frames(std::vector<std::unique_ptr<vocoder_frame>>& frames) override;
    bool has_output() const override { return !m_output.empty(); }

private:
    void slide();
    std::unique_ptr<encoding_frame> smooth();

    settings m_settings;
    int m_window_length;
    std::deque<std::unique_ptr<encoding_frame>> m_window;
    std::deque<std::unique_ptr<vocoder_frame>> m_output;
    std::vector<float> m_reference;
};

} // namespace qlx
