/*
 * Builds the name of a container entry from base, qualifier and kind, in a compact scheme of byte
 * codes or a textual one of slash-separated words. Both test the cases in the same order: a
 * non-empty kind first, then master, rules, sub-database configuration and model, and last the
 * bare base, so a new case needs the same place in each. Reserved words sit in one shared table;
 * incoming text is scrambled to compare with them, and scrambling a stored word again gives it
 * back.
 */
#include "engine/voicedb/entry_names.h"

#include "engine/voicedb/types/database_config.h"
#include "engine/voicedb/types/scramble.h"

namespace qlx {
namespace {

// The reserved texts are held in stored form and unscrambled when a name is built.
struct reserved_texts {
    std::string level_separator = scramble_name("/");
    std::string kind_separator = scramble_name(".");
    std::string label_kind = scramble_name("txt");
    std::string point_label_kind = scramble_name("txtp");
    std::string label_level = scramble_name("label");
    std::string acoustic_level = scramble_name("ac");
    std::string master_base = scramble_name("master-config");
    std::string master_name = scramble_name("/master-config");
    std::string rules_base = scramble_name("ruleset-data");
    std::string rules_name = scramble_name("/ruleset-data");
    std::string config_qualifier = scramble_name("config");
    std::string config_suffix = scramble_name("/config");
    std::string model_base = scramble_name("ude");
    std::string model_suffix = scramble_name(".weights");
};

const reserved_texts& reserved()
{
    // Built on first use, and only once even when several threads arrive together.
    static const reserved_texts texts;
    return texts;
}

bool is_reserved(const std::string& text, const std::string& stored)
{
    return text.size() == stored.size() && scramble_name(text) == stored;
}

// The level of a kind: one of the two naming schemes' codes, or the kind itself.
struct level_names {
    std::string labels;
    std::string vocoder;
    std::string encoded_acoustic;
    std::string acoustic;
};

std::string level_of(const config::database& record, const std::string& kind, const level_names& levels)
{
    const auto& r = reserved();
    // Labels are tested first, so txt and txtp share one level whatever kinds the configuration
    // names. A kind that matches nothing serves as its own level.
    if (is_reserved(kind, r.label_kind) || is_reserved(kind, r.point_label_kind))
        return levels.labels;
    if (kind == record.m_vocoder_kind)
        return levels.vocoder;
    if (kind == record.m_acoustic_kind)
        return record.m_acoustic.encoded ? levels.encoded_acoustic : levels.acoustic;
    return kind;
}

} // namespace

const char* const compact_model_prefix = "\xA5\xA6\xA7\xA8\xA9";

std::string compact_entry_name(const config::database& record, const std::string& base, const std::string& qualifier,
                               const std::string& kind)
{
    const auto& r = reserved();
    if (!kind.empty()) {
        // The codes stand in the field order of level_names: labels, vocoder, encoded acoustic,
        // acoustic.
        static const level_names codes {"\xA1", "\xA2", "\xA3", "\xA4"};
        return base + "\x82" + level_of(record, kind, codes) + "\x82" + qualifier + "\x81" + kind;
    }
    if (is_reserved(base, r.master_base))
        return "\x91";
    if (is_reserved(base, r.rules_base))
        return "\x92";
    // Tested before the model base, so the qualifier config wins even with the base ude.
    if (!qualifier.empty() && is_reserved(qualifier, r.config_qualifier))
        return base + "\x82\x93";
    if (!qualifier.empty() && is_reserved(base, r.model_base))
        return compact_model_prefix + qualifier;
    return base;
}

// Base a, qualifier 7 and kind txt give /a/label/7.txt; without a kind, base a and qualifier
// config give /a/config.
std::string textual_entry_name(const config::database& record, const std::string& base, const std::string& qualifier,
                               const std::string& kind)
{
    const auto& r = reserved();
    const std::string level_separator = scramble_name(r.level_separator);
    if (!kind.empty()) {
        const level_names words {scramble_name(r.label_level), "voc", "enc", scramble_name(r.acoustic_level)};
        return level_separator + base + level_separator + level_of(record, kind, words) + level_separator + qualifier +
               scramble_name(r.kind_separator) + kind;
    }
    if (is_reserved(base, r.master_base))
        return scramble_name(r.master_name);
    if (is_reserved(base, r.rules_base))
        return scramble_name(r.rules_name);
    if (!qualifier.empty() && is_reserved(qualifier, r.config_qualifier))
        return level_separator + base + scramble_name(r.config_suffix);
    if (!qualifier.empty() && is_reserved(base, r.model_base))
        return "/ude-" + qualifier + scramble_name(r.model_suffix);
    // A qualifier that matched no case above is left out of the name.
    return level_separator + base;
}

} // namespace qlx
