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
        std::array<std::vector<float>, 6> tables;
        std::int32_t mode = 0;
        float mode_parameter = 0.0f;
        float impulse_remover_amount = 0.33f;
        bool operator==(const vocoder_settings&) const = default;
    };

    struct smoother_settings {
        bool enabled = false;
        std::int32_t window = 5;
        float low = 1.0f;
        float high = 2.5f;
        float reference = -4.0f;
        std::vector<float> profile;
        bool operator==(const smoother_settings&) const = default;
    };

    struct post_settings {
        std::int32_t peak_half_width = 10;
        float peak_margin = 0.35f;
        std::string pitch_max_note;
        std::string pitch_min_note;
        float pitch_max = 0.0f;
        float pitch_min = 0.0f;
        float value_1 = 3.0f;
        float value_2 = -6.0f;
        float value_3 = 1.0f;
        std::vector<float> list_1;
        std::vector<float> list_2;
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
