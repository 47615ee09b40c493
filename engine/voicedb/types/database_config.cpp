/*
 * Adds the settings of a voice database to the common record: acoustic layout, groups and
 * sub-databases, pitch banks, models and maps. An item is offered to this record's own keys first
 * and then to common_master, so one file can hold both sets. Declarations fill several collections
 * that must agree: the name lists, the group and tag of each sub-database, and the table of
 * permitted pairs. Thresholds are gathered in file order and sorted by finalize, which has to run
 * before pitch_bank_for_note is used. to_items lists the state in a form from which take rebuilds
 * it.
 */
#include "engine/voicedb/types/database_config.h"

#include "engine/language/strutil.h"
#include "engine/synth/types/note_names.h"
#include "engine/voicedb/types/key_table.h"
#include "engine/voicedb/types/scramble.h"

#include <algorithm>

namespace qlx::config {
namespace {

// These ids start at 0 again, as those of the common keys do, so an id has meaning only together
// with its own table.
enum database_key {
    vocoder_from_acoustic, acoustic_kind, dimension, acoustic_frame_period, encoded, has_thumbs, window,
    window_parameter, floor, vocoder_kind, default_pitch_bank, pitch_banks, group_declaration,
    sub_database_declaration, group_permission, pitch_bank_threshold, auxiliary_names, transformer_chain,
    voice_transformer_key, voice_transformer_factor, selection_weight_1, selection_weight_2, selection_flag,
    unit_model_names, unit_model_variant, output_model_key, output_upper_limit, output_lower_limit,
    stat_model_keys, vector_map_entry, auxiliary_values_1, auxiliary_values_2,
};

const key_table& database_keys()
{
    static const key_table keys {
        {vocoder_from_acoustic, "vocoder-from-acoustic", flag_list},
        {acoustic_kind, "acoustic-kind", string_list},
        {dimension, "acoustic-dimension", number_list},
        {acoustic_frame_period, "acoustic-frame-period", number_list},
        {encoded, "acoustic-encoded", flag_list},
        {has_thumbs, "has-thumbnails", flag_list},
        {window, "alignment-window", string_list},
        {window_parameter, "alignment-window-parameter", number_list},
        {floor, "distance-floor", number_list},
        {vocoder_kind, "vocoder-kind", string_list},
        {default_pitch_bank, "default-pitch-bank", string_list},
        {pitch_banks, "pitch-banks", string_list},
        {group_declaration, "group", string_list},
        {sub_database_declaration, "sub-database", string_list},
        {group_permission, "group-permission", string_list},
        {pitch_bank_threshold, "pitch-bank-threshold", string_list},
        {auxiliary_names, "auxiliary-names", string_list},
        {transformer_chain, "transformer-chain", string_list},
        {voice_transformer_key, "voice-transformer", string_list},
        {voice_transformer_factor, "voice-transformer-factor", number_list},
        {selection_weight_1, "selection-weight-1", number_list},
        {selection_weight_2, "selection-weight-2", number_list},
        {selection_flag, "selection-flag", flag_list},
        {unit_model_names, "unit-models", string_list},
        {unit_model_variant, "unit-model-variant", string_list},
        {output_model_key, "output-model", string_list},
        {output_upper_limit, "output-upper-limit", number_list},
        {output_lower_limit, "output-lower-limit", number_list},
        {stat_model_keys, "stat-models", string_list},
        {vector_map_entry, "vector-map", string_list},
        {auxiliary_values_1, "auxiliary-values-1", number_list},
        {auxiliary_values_2, "auxiliary-values-2", number_list},
    };
    return keys;
}

bool take_float(const item& value, float& field)
{
    // Read into a local, so a refused item leaves the field unchanged.
    double number = 0.0;
    if (!first_number(value, number))
        return false;
    field = to_float(number);
    return true;
}

// The pitch-bank names ordered by their index. Repeated names leave gaps in the index; a gap is
// filled with the first name, which the reader skips as a repeat, so positions survive exactly.
std::vector<std::string> pitch_bank_list(const std::unordered_map<std::string, std::int32_t>& index)
{
    // Starting at -1 makes an empty index give an empty list.
    std::int32_t last = -1;
    for (const auto& [name, position] : index)
        last = std::max(last, position);
    std::vector<std::string> names(static_cast<size_t>(last + 1));
    std::vector<bool> filled(names.size(), false);
    for (const auto& [name, position] : index) {
        if (position >= 0) {
            names[static_cast<size_t>(position)] = name;
            filled[static_cast<size_t>(position)] = true;
        }
    }
    // For example, the list A4, A4, C5 is indexed as A4 at 0 and C5 at 2. Slot 1 is then a gap and
    // gets A4, so reading the result gives 0 and 2 again.
    for (size_t i = 0; i < names.size(); ++i) {
        if (!filled[i] && filled[0])
            names[i] = names[0];
    }
    return names;
}

// A threshold's note name when it reads back to the same note, else "auto" and the offset from
// the bank's own note, which reads back exactly too.
std::string threshold_text(std::int32_t threshold, const std::string& bank)
{
    if (threshold >= 0) {
        const std::string name = note_to_name(threshold);
        // The name is used only if parsing it returns the same number; otherwise the offset form
        // below takes over, as it does for negative thresholds.
        if (parse_note_name(name) == threshold)
            return name;
    }
    // Worked out in 64 bits because the difference of two 32-bit values may not fit in 32. With a
    // bank whose own note is 60, a threshold of 57 gives "auto-3" and one of 64 gives "auto4".
    const std::int64_t offset = static_cast<std::int64_t>(threshold) - parse_note_name(bank);
    return "auto" + std::to_string(offset);
}

template <typename Map>
void insert_new(Map& map, const std::string& key, const typename Map::mapped_type& value)
{
    // An existing entry stays, so a sub-database declared twice keeps its first group and tag.
    map.emplace(key, value);
}

} // namespace

bool database::kind_of(std::int32_t& kind, std::string key) const
{
    // The same order as in take, own keys before common ones, so a name gets its kind from the
    // table that will handle it. The key is copied here because the second lookup still needs it.
    if (database_keys().kind_of(kind, key))
        return true;
    return common_master::kind_of(kind, std::move(key));
}

bool database::take(const item& value)
{
    // Extras have no stored key to look up, so they go straight to common_master.
    if (value.kind != extra) {
        auto& a = m_acoustic;
        switch (database_keys().find(value.key)) {
        case vocoder_from_acoustic: return first_flag(value, m_vocoder_from_acoustic);
        case acoustic_kind: return first_string(value, m_acoustic_kind);
        case dimension: return first_int32(value, a.dimension);
        case acoustic_frame_period: return take_period(value, a.frame_period, a.period_numerator, a.period_denominator);
        case encoded: return first_flag(value, a.encoded);
        case has_thumbs: return first_flag(value, a.has_thumbs);
        case window: return first_string(value, a.window);
        case window_parameter: return first_number(value, a.window_parameter);
        case floor: return take_float(value, a.floor);
        case vocoder_kind: return first_string(value, m_vocoder_kind);
        case default_pitch_bank: return first_string(value, m_default_pitch_bank);
        case pitch_banks:
            // A repeated name keeps its first position while the counter moves on, so the names
            // after it keep their place in the list. pitch_bank_list relies on this when it fills
            // gaps.
            for (size_t i = 0; i < value.strings.size(); ++i)
                m_pitch_bank_index.emplace(value.strings[i], static_cast<std::int32_t>(i));
            return true;
        case group_declaration:
        case sub_database_declaration:
        // The three kinds of declaration share one function, which needs the id to know what each
        // string means.
        case group_permission: return take_declaration(database_keys().find(value.key), value);
        case pitch_bank_threshold: return take_pitch_bank_threshold(value);
        case auxiliary_names: m_auxiliary_names = value.strings; return true;
        case transformer_chain:
            // Leaving the switch does not accept the item: it goes on to common_master::take,
            // whose table lacks this key, and is refused there. The other short items below end
            // the same way.
            if (value.strings.size() < 2)
                break;
            m_transformer_chains.emplace(value.strings[0], value.strings[1]);
            return true;
        case voice_transformer_key: return first_string(value, m_voice_transformer_key);
        case voice_transformer_factor: return first_number(value, m_voice_transformer_factor);
        case selection_weight_1: return first_number(value, m_selection_weight_1);
        case selection_weight_2: return first_number(value, m_selection_weight_2);
        case selection_flag: return first_flag(value, m_selection_flag);
        case unit_model_names: m_unit_model_names = value.strings; return true;
        case unit_model_variant: return first_string(value, m_unit_model_variant);
        case output_model_key: return first_string(value, m_output_model_key);
        case output_upper_limit: return first_number(value, m_output_upper_limit);
        case output_lower_limit: return first_number(value, m_output_lower_limit);
        case stat_model_keys:
            if (value.strings.size() < 2)
                break;
            m_first_stat_model_key = value.strings[0];
            m_second_stat_model_key = value.strings[1];
            return true;
        case vector_map_entry:
            // One item fills both maps under the same name: {"n", "k1", "k2"} puts k1 in the first
            // and k2 in the second. to_items joins them again by that name.
            if (value.strings.size() < 3)
                break;
            m_first_vector_map.emplace(value.strings[0], value.strings[1]);
            m_second_vector_map.emplace(value.strings[0], value.strings[2]);
            return true;
        case auxiliary_values_1: m_auxiliary_values_1 = value.numbers; return true;
        case auxiliary_values_2: m_auxiliary_values_2 = value.numbers; return true;
        default: break;
        }
        // The frame sizes travel in the items of the coder orders.
        if (value.key == coder_order_a_key() || value.key == coder_order_b_key()) {
            // Setting the size does not finish the item. It still goes on to common_master::take,
            // which stores the same number as the coder order, so an item with 25 sets both
            // first_size and codec_coefficients to 25.
            std::int32_t size = 0;
            if (!first_int32(value, size))
                return false;
            (value.key == coder_order_a_key() ? m_acoustic.first_size : m_acoustic.second_size) = size;
        }
    }
    return common_master::take(value);
}

// The strings mean {group, tag} for a group, {group, sub-database, tag} for a sub-database and
// {group, sub-database} for a permission. Tags may be missing and are then empty.
bool database::take_declaration(int key, const item& value)
{
    if (value.strings.empty())
        return false;
    const std::string& a = value.strings[0];
    // With a single string, a sub-database or permission uses that name for both sides.
    const std::string& b = value.strings.size() > 1 ? value.strings[1] : a;
    // A permission only adds a pair; it does not create the group or the sub-database. {"G", "S"}
    // permits S for G.
    if (key == group_permission) {
        add_group_pair(m_group_table, b, a);
        return true;
    }
    if (key == group_declaration) {
        // In a group declaration the second string is the tag, not a sub-database name.
        const std::string c = value.strings.size() > 1 ? value.strings[1] : std::string();
        m_group_names.push_back(a);
        // A group is also a sub-database of the same name, belonging to itself and permitted for
        // itself, so lookups need no special case for it.
        m_sub_database_names.push_back(a);
        insert_new(m_sub_database_groups, a, a);
        insert_new(m_sub_database_tags, a, c);
        add_group_pair(m_group_table, a, a);
        return true;
    }
    const std::string c = value.strings.size() > 2 ? value.strings[2] : std::string();
    // Several sub-databases may name the same group, so the group is added only if it is not yet
    // listed. It need not have been declared before.
    if (std::find(m_group_names.begin(), m_group_names.end(), a) == m_group_names.end())
        m_group_names.push_back(a);
    m_sub_database_names.push_back(b);
    insert_new(m_sub_database_groups, b, a);
    insert_new(m_sub_database_tags, b, c);
    // A sub-database is always permitted for its own group; to_items depends on this when it
    // leaves that pair out of the permissions.
    add_group_pair(m_group_table, b, a);
    return true;
}

bool database::take_pitch_bank_threshold(const item& value)
{
    if (value.strings.empty())
        return false;
    const std::string& bank = value.strings[0];
    // A bank given without a limit is treated as if "auto" had been written.
    const std::string limit = value.strings.size() > 1 ? value.strings[1] : std::string("auto");
    std::int64_t threshold = 0;
    // "auto" followed by a number is an offset from the bank's own note: "auto-3" for a bank at
    // note 60 gives 57. Any other limit is parsed as a note name.
    if (limit.size() > 3 && limit.compare(0, 4, "auto") == 0)
        threshold = static_cast<std::int64_t>(parse_note_name(bank)) + strutil::parse_int32(limit.substr(4));
    else
        threshold = parse_note_name(limit);
    // The sum is made in 64 bits, so a huge offset is caught here instead of wrapping into a
    // plausible note.
    if (threshold < INT32_MIN || threshold > INT32_MAX)
        return false;
    // Added in file order; the table is not usable for lookups until finalize has sorted it.
    m_pitch_bank_table.push_back({static_cast<std::int32_t>(threshold), bank});
    return true;
}

void database::finalize()
{
    // The sort is stable, so banks with equal thresholds stay in file order, and
    // pitch_bank_for_note then picks the last of them.
    std::stable_sort(m_pitch_bank_table.begin(), m_pitch_bank_table.end(),
                     [](const pitch_bank_entry& x, const pitch_bank_entry& y) { return x.threshold < y.threshold; });
}

std::string database::pitch_bank_for_note(const database& record, std::int32_t note)
{
    if (record.m_pitch_bank_table.empty())
        return record.m_default_pitch_bank;
    // Starting with the lowest bank covers notes below all thresholds. With low at 48, mid at 60
    // and high at 72, note 40 gives low, 65 gives mid and 72 gives high. The last match wins,
    // which is the highest threshold only because the table is sorted.
    std::string bank = record.m_pitch_bank_table.front().bank;
    for (const auto& entry : record.m_pitch_bank_table) {
        if (entry.threshold <= note)
            bank = entry.bank;
    }
    return bank;
}

bool database::group_table_has(const std::unordered_map<std::string, bool>& table, const std::string& sub,
                               const std::string& group)
{
    // find leaves the table unchanged for an unknown pair, which counts as not permitted.
    const auto found = table.find(sub + "," + group);
    return found != table.end() && found->second;
}

void database::add_group_pair(std::unordered_map<std::string, bool>& table, const std::string& sub,
                              const std::string& group)
{
    // The key is the sub-database, a comma, then the group. group_table_has builds it the same
    // way, so the two must change together.
    table[sub + "," + group] = true;
}

std::vector<item> database::to_items() const
{
    const auto& keys = database_keys();
    const auto& a = m_acoustic;
    // The common items come first, and they include the coder orders from which take also restores
    // the frame sizes.
    std::vector<item> items = common_master::to_items();
    const auto add = [&](item made) { items.push_back(std::move(made)); };

    add(keys.flags(vocoder_from_acoustic, {m_vocoder_from_acoustic}));
    add(keys.strings(acoustic_kind, {m_acoustic_kind}));
    add(keys.numbers(dimension, {static_cast<double>(a.dimension)}));
    add(keys.numbers(acoustic_frame_period, list_period(a.frame_period, a.period_numerator, a.period_denominator)));
    add(keys.flags(encoded, {a.encoded}));
    add(keys.flags(has_thumbs, {a.has_thumbs}));
    add(keys.strings(window, {a.window}));
    add(keys.numbers(window_parameter, {a.window_parameter}));
    add(keys.numbers(floor, {a.floor}));
    add(keys.strings(vocoder_kind, {m_vocoder_kind}));
    add(keys.strings(default_pitch_bank, {m_default_pitch_bank}));
    add(keys.strings(pitch_banks, pitch_bank_list(m_pitch_bank_index)));
    // Groups need no declaration of their own here: a group G is in this map as its own
    // sub-database, and reading {G, G, tag} restores its name, tag and permission just as a group
    // declaration would.
    for (const auto& [sub, group] : m_sub_database_groups) {
        const auto tag = m_sub_database_tags.find(sub);
        add(keys.strings(sub_database_declaration, {group, sub, tag != m_sub_database_tags.end() ? tag->second : ""}));
    }
    for (const auto& sub : m_sub_database_names) {
        const auto own = m_sub_database_groups.find(sub);
        for (const auto& group : m_group_names) {
            // The pair with the own group is left out because the declaration above restores it.
            // If S belongs to G and is also permitted for H, only {"H", "S"} is written, group
            // first as take_declaration expects.
            if ((own == m_sub_database_groups.end() || own->second != group) && group_table_has(m_group_table, sub, group))
                add(keys.strings(group_permission, {group, sub}));
        }
    }
    // Listed in table order, so after finalize a later read sorts equal thresholds back into the
    // same order.
    for (const auto& entry : m_pitch_bank_table)
        add(keys.strings(pitch_bank_threshold, {entry.bank, threshold_text(entry.threshold, entry.bank)}));
    add(keys.strings(auxiliary_names, m_auxiliary_names));
    for (const auto& [name, key] : m_transformer_chains)
        add(keys.strings(transformer_chain, {name, key}));
    // The factor is listed only together with its key, so a record without a voice transformer
    // gives neither item.
    if (!m_voice_transformer_key.empty()) {
        add(keys.strings(voice_transformer_key, {m_voice_transformer_key}));
        add(keys.numbers(voice_transformer_factor, {m_voice_transformer_factor}));
    }
    add(keys.numbers(selection_weight_1, {m_selection_weight_1}));
    add(keys.numbers(selection_weight_2, {m_selection_weight_2}));
    add(keys.flags(selection_flag, {m_selection_flag}));
    add(keys.strings(unit_model_names, m_unit_model_names));
    add(keys.strings(unit_model_variant, {m_unit_model_variant}));
    // Both limits likewise depend on the output model being set.
    if (!m_output_model_key.empty()) {
        add(keys.strings(output_model_key, {m_output_model_key}));
        add(keys.numbers(output_upper_limit, {m_output_upper_limit}));
        add(keys.numbers(output_lower_limit, {m_output_lower_limit}));
    }
    // Both strings are listed even when empty, because take refuses an item with fewer than two.
    add(keys.strings(stat_model_keys, {m_first_stat_model_key, m_second_stat_model_key}));
    for (const auto& [name, first_key] : m_first_vector_map) {
        // take fills the two maps from the same item, so the name is normally in both; an empty
        // string stands in if the second lacks it, which keeps the three strings that take needs.
        const auto second = m_second_vector_map.find(name);
        add(keys.strings(vector_map_entry, {name, first_key, second != m_second_vector_map.end() ? second->second : ""}));
    }
    if (!m_auxiliary_values_1.empty())
        add(keys.numbers(auxiliary_values_1, m_auxiliary_values_1));
    if (!m_auxiliary_values_2.empty())
        add(keys.numbers(auxiliary_values_2, m_auxiliary_values_2));
    return items;
}

} // namespace qlx::config
