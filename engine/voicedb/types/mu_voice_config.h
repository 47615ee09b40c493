#pragma once
// The configuration of an AI voice: the neural models that make it up, by kind and container
// entry, and the settings its timbre, vocoder, smoother and post-processing stages receive.
// Filled from "voice-config" on one thread, then only read or copied.

#include "engine/voicedb/types/common_master.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qlx::config {

class mu_voice : public common_master {
public:
    struct timbre_settings {
        float scale_low = 0.8f;
        float scale_high = 1.1f;
        std::string pitch_max_note;
        std::string pitch_min_note;
        float pitch_max = 0.0f;
        float pitch_min = 0.0f;
        bool operator==(const timbre_settings&) const = default;
    };

    struct vocoder_settings {
        // The sampling-control lists the vocoder model takes with each frame, one set of three
        // for voiced and one for unvoiced frames; an empty list stands for its default (all ones
        // for the first list, all zeros for the other two).
        std::vector<float> control_a_voiced;   // ("vocoder-table-1")
        std::vector<float> control_a_unvoiced; // ("vocoder-table-2")
        std::vector<float> control_b_voiced;   // ("vocoder-table-3")
        std::vector<float> control_b_unvoiced; // ("vocoder-table-4")
        std::vector<float> control_c_voiced;   // ("vocoder-table-5")
        std::vector<float> control_c_unvoiced; // ("vocoder-table-6")
        // How a frame's voicing is decided: 0 from its voicing feature, 1 from its spectral
        // centroid, any other value not at all ("vocoder-mode": "raw", or "weighted" and the
        // threshold).
        std::int32_t voicing_source = 0;
        // With voicing_source 1, the centroid (in coefficient positions) from which a frame is
        // unvoiced.
        float centroid_threshold = 0.0f;
        // Relative threshold of the channel impulse remover; not above 0: no remover
        // ("impulse-remover-amount").
        float impulse_threshold = 0.33f;

        // The six control lists in the order of their keys.
        std::vector<float>& control_list(int i);
        const std::vector<float>& control_list(int i) const;
        bool operator==(const vocoder_settings&) const = default;
    };

    struct smoother_settings {
        bool enabled = false;            // ("smoother-enabled")
        std::int32_t window_length = 5;  // frames in the window ("smoother-window")
        // Soft-limit widths when the window's peak coefficient is at or below the threshold and
        // when it is 2 or more above it ("smoother-low", "smoother-high").
        float soft_limit_low = 1.0f;
        float soft_limit_high = 2.5f;
        float soft_limit_threshold = -4.0f; // coefficient level where the width starts to grow ("smoother-reference")
        // (coefficient index, offset) breakpoints of the envelope unvoiced frames are lowered by;
        // empty: none ("smoother-profile").
        std::vector<float> unvoiced_envelope;
        bool operator==(const smoother_settings&) const = default;
    };

    struct post_settings {
        std::int32_t peak_half_width = 10; // FFT bins of the aspiration peak limiter ("post-peak-half-width")
        float peak_margin = 0.35f;         // natural-log rise the strongest aspiration peak may keep ("post-peak-margin")
        std::string pitch_max_note;        // ("post-pitch-max-note")
        std::string pitch_min_note;        // ("post-pitch-min-note")
        // Limits in Hz the vocoder stage applies to voiced frames, 0: off ("post-pitch-max",
        // "post-pitch-min").
        float pitch_max = 0.0f;
        float pitch_min = 0.0f;
        // Carried and written back; no stage reads them ("post-value-1", "post-value-2").
        float unused_1 = 3.0f;
        float unused_2 = -6.0f;
        float stability_scale = 1.0f; // divisor of the analysis's stability measure ("post-value-3")
        // (Hz, dB) pairs of the aspiration and the harmonic equalisers ("post-list-1",
        // "post-list-2").
        std::vector<float> aspiration_eq;
        std::vector<float> harmonic_eq;
        bool operator==(const post_settings&) const = default;
    };

    bool kind_of(std::int32_t& kind, std::string key) const override;
    // Refuses an item whose needed list is empty or whose mode parameter is not a number.
    bool take(const item& value) override;
    std::vector<item> to_items() const override;

    std::string m_duration_type;
    std::string m_duration_model;
    std::string m_timbre_type;
    std::string m_timbre_decoder_model;
    std::string m_timbre_predictor_model;
    std::string m_timbre_model;
    std::string m_vocoder_type;
    std::string m_vocoder_model;
    double m_closure_threshold = 0.0;
    timbre_settings m_timbre;
    vocoder_settings m_vocoder;
    smoother_settings m_smoother;
    post_settings m_post;

private:
    bool take_mode(const item& value);
};

} // namespace qlx::config
