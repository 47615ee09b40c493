#pragma once
// The configuration of a standard voice database: its data kinds, acoustic frame settings,
// sub-databases and groups, pitch banks and the container keys of its trained models. Filled
// from the "master-config" entry on one thread, then only read.

#include "engine/synth/types/synth_settings.h"
#include "engine/voicedb/types/acoustic_distance.h"
#include "engine/voicedb/types/common_master.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qlx::config {

class database : public common_master {
public:
    struct pitch_bank_entry {
        std::int32_t threshold = 0; // MIDI note, -1 for a malformed note name
        std::string bank;
        bool operator==(const pitch_bank_entry&) const = default;
    };

    bool kind_of(std::int32_t& kind, std::string key) const override;
    bool take(const item& value) override;
    std::vector<item> to_items() const override;
    // Sorts the pitch-bank table by threshold.
    void finalize() override;

    static std::string pitch_bank_for_note(const database& record, std::int32_t note);
    static bool group_table_has(const std::unordered_map<std::string, bool>& table, const std::string& sub,
                                const std::string& group);
    static void add_group_pair(std::unordered_map<std::string, bool>& table, const std::string& sub,
                               const std::string& group);

    bool m_vocoder_from_acoustic = false;
    std::string m_vocoder_kind;
    std::string m_acoustic_kind;
    acoustic_distance m_acoustic;
    double m_selection_weight_1 = 1.0;
    double m_selection_weight_2 = 0.25;
    bool m_selection_flag = false;
    std::vector<std::string> m_unit_model_names;
    std::string m_unit_model_variant;
    std::string m_output_model_key;
    double m_output_upper_limit = 24.0;
    double m_output_lower_limit = -24.0;
    std::string m_default_pitch_bank;
    std::vector<std::string> m_group_names;
    std::vector<std::string> m_sub_database_names;
    std::unordered_map<std::string, bool> m_group_table;
    std::unordered_map<std::string, std::string> m_sub_database_groups;
    std::unordered_map<std::string, std::string> m_sub_database_tags;
    std::unordered_map<std::string, std::int32_t> m_pitch_bank_index;
    std::vector<std::string> m_auxiliary_names;
    std::unordered_map<std::string, std::string> m_transformer_chains;
    std::string m_voice_transformer_key;
    double m_voice_transformer_factor = 1.0;
    std::string m_first_stat_model_key;
    std::string m_second_stat_model_key;
    std::unordered_map<std::string, std::string> m_first_vector_map;
    std::unordered_map<std::string, std::string> m_second_vector_map;
    // The voice's two response curves, breakpoint lists (frequency in Hz, decibels, ...) that the
    // standard engine adds to every frame it emits: the first to the envelope, the second to the
    // noise spectrum.
    std::vector<double> m_auxiliary_values_1;
    std::vector<double> m_auxiliary_values_2;
    std::vector<pitch_bank_entry> m_pitch_bank_table;

private:
    bool take_declaration(int key, const item& value);
    bool take_pitch_bank_threshold(const item& value);
};

} // namespace qlx::config
