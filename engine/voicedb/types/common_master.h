#pragma once
// The configuration every voice carries, standard or AI: language, phone set, the engine
// settings block and the phoneme categories. Filled on one thread, then only read or copied.

#include "engine/synth/types/synth_settings.h"
#include "engine/voicedb/types/config_item.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qlx::config {

class common_master : public common_base {
public:
    bool kind_of(std::int32_t& kind, std::string key) const override;
    bool take(const item& value) override;
    std::vector<item> to_items() const override;
    void finalize() override {}

    // Stored keys of the two coder orders, which a standard database also takes as frame sizes.
    static const std::string& coder_order_a_key();
    static const std::string& coder_order_b_key();

    std::string m_language;
    std::string m_phone_set;
    double m_semivowel_factor = 0.0;
    synth_settings m_settings;
    std::vector<std::pair<std::string, std::string>> m_extras;
    std::unordered_map<std::string, std::string> m_phoneme_categories;
};

// Takes a one-number period, or a numerator and denominator whose quotient must be finite and
// non-zero; false leaves every output untouched.
bool take_period(const item& value, double& period, std::int32_t& numerator, double& denominator);
// (numerator, denominator) when a numerator is set, else the period alone.
std::vector<double> list_period(double period, std::int32_t numerator, double denominator);

} // namespace qlx::config
