/*
 * Converts a voice's settings between keyed configuration items and typed fields. take stores one
 * item at a time and hands items of kind extra, and keys it does not know, to common_master;
 * to_items goes the other way, placing the base's items first. Both directions and kind_of share
 * one key table whose ids are the voice_key values. Several steps calculate with those ids, so the
 * enum's order is part of the logic.
 */
#include "engine/voicedb/types/mu_voice_config.h"

#include "engine/synth/types/note_names.h"
#include "engine/voicedb/types/key_table.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace qlx::config {
namespace {

// The order matters in two places: duration_type to vocoder_model must match the array of names in
// to_items, and vocoder_table_1 to vocoder_table_6 must stay consecutive because take and to_items
// turn them into list indexes 0 to 5. A new key also needs a row in voice_keys, a case in take and
// a line in to_items.
enum voice_key {
    duration_type, duration_model, timbre_type, timbre_decoder_model, timbre_predictor_model, timbre_model,
    vocoder_type, vocoder_model, closure_threshold, timbre_scale_low, timbre_scale_high, timbre_pitch_max_note,
    timbre_pitch_min_note, timbre_pitch_max, timbre_pitch_min, vocoder_table_1, vocoder_table_2, vocoder_table_3,
    vocoder_table_4, vocoder_table_5, vocoder_table_6, vocoder_mode, impulse_remover_amount, smoother_enabled,
    smoother_window, smoother_low, smoother_high, smoother_reference, smoother_profile, post_peak_half_width,
    post_peak_margin, post_pitch_max_note, post_pitch_min_note, post_pitch_max, post_pitch_min, post_value_1,
    post_value_2, post_value_3, post_list_1, post_list_2,
};

// Built on the first call; the language guarantees a single initialisation of a function's static
// even when threads race to it. The kind in each row is what kind_of reports and what to_items
// stamps on the items it makes.
const key_table& voice_keys()
{
    static const key_table keys {
        {duration_type, "duration-type", string_list},
        {duration_model, "duration-model", string_list},
        {timbre_type, "timbre-type", string_list},
        {timbre_decoder_model, "timbre-decoder-model", string_list},
        {timbre_predictor_model, "timbre-predictor-model", string_list},
        {timbre_model, "timbre-model", string_list},
        {vocoder_type, "vocoder-type", string_list},
        {vocoder_model, "vocoder-model", string_list},
        {closure_threshold, "closure-threshold", number_list},
        {timbre_scale_low, "timbre-scale-low", number_list},
        {timbre_scale_high, "timbre-scale-high", number_list},
        {timbre_pitch_max_note, "timbre-pitch-max-note", string_list},
        {timbre_pitch_min_note, "timbre-pitch-min-note", string_list},
        {timbre_pitch_max, "timbre-pitch-max", number_list},
        {timbre_pitch_min, "timbre-pitch-min", number_list},
        {vocoder_table_1, "vocoder-table-1", number_list},
        {vocoder_table_2, "vocoder-table-2", number_list},
        {vocoder_table_3, "vocoder-table-3", number_list},
        {vocoder_table_4, "vocoder-table-4", number_list},
        {vocoder_table_5, "vocoder-table-5", number_list},
        {vocoder_table_6, "vocoder-table-6", number_list},
        {vocoder_mode, "vocoder-mode", string_list},
        {impulse_remover_amount, "impulse-remover-amount", number_list},
        {smoother_enabled, "smoother-enabled", flag_list},
        {smoother_window, "smoother-window", number_list},
        {smoother_low, "smoother-low", number_list},
        {smoother_high, "smoother-high", number_list},
        {smoother_reference, "smoother-reference", number_list},
        {smoother_profile, "smoother-profile", number_list},
        {post_peak_half_width, "post-peak-half-width", number_list},
        {post_peak_margin, "post-peak-margin", number_list},
        {post_pitch_max_note, "post-pitch-max-note", string_list},
        {post_pitch_min_note, "post-pitch-min-note", string_list},
        {post_pitch_max, "post-pitch-max", number_list},
        {post_pitch_min, "post-pitch-min", number_list},
        {post_value_1, "post-value-1", number_list},
        {post_value_2, "post-value-2", number_list},
        {post_value_3, "post-value-3", number_list},
        {post_list_1, "post-list-1", number_list},
        {post_list_2, "post-list-2", number_list},
    };
    return keys;
}

const char* const first_mode_name = "raw";
const char* const second_mode_name = "weighted";

// Sets the note name and the frequency derived from it together. The name is kept so that
// list_limit can write the limit back as a note instead of a converted number. An empty item
// changes neither.
bool take_note(const item& value, std::string& name, float& hz)
{
    if (!first_string(value, name))
        return false;
    hz = note_to_hz(parse_note_name(name));
    return true;
}

// The whole text must be a float within range; anything else refuses the item.
bool parse_float(const std::string& text, float& out)
{
    if (text.empty())
        return false;
    // strtof sets errno on a range error but does not clear it on success, so a stale ERANGE would
    // refuse a good number. Text such as "1e50" is refused by this test, and text with no number
    // at its start leaves end at the beginning.
    errno = 0;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || errno == ERANGE)
        return false;
    out = value;
    return true;
}

// A limit is listed by its note name when it has one, else by its frequency when set.
void list_limit(std::vector<item>& items, int note_key, const std::string& note, int hz_key, float hz)
{
    // The two keys are alternatives, so at most one item is added. With no name and a frequency of
    // zero or less nothing is written.
    if (!note.empty())
        items.push_back(voice_keys().strings(note_key, {note}));
    else if (hz > 0.0f)
        items.push_back(voice_keys().numbers(hz_key, {hz}));
}

} // namespace

// Reuses the const overload so that the index mapping exists only once. Casting const away is
// valid because this overload is called on a non-const object.
std::vector<float>& mu_voice::vocoder_settings::control_list(int i)
{
    return const_cast<std::vector<float>&>(std::as_const(*this).control_list(i));
}

// Index i belongs to key vocoder_table_1 + i: voiced and unvoiced lists alternate within a, b and
// c. Index 5 falls to default, as does any value outside 0 to 4, so callers must keep to 0 to 5.
const std::vector<float>& mu_voice::vocoder_settings::control_list(int i) const
{
    switch (i) {
    case 0: return control_a_voiced;
    case 1: return control_a_unvoiced;
    case 2: return control_b_voiced;
    case 3: return control_b_unvoiced;
    case 4: return control_c_voiced;
    default: return control_c_unvoiced;
    }
}

bool mu_voice::kind_of(std::int32_t& kind, std::string key) const
{
    // The voice's own keys win over the base's. The name is copied into this first lookup's
    // argument by reference and moved only afterwards, when it is no longer needed here.
    if (voice_keys().kind_of(kind, key))
        return true;
    return common_master::kind_of(kind, std::move(key));
}

bool mu_voice::take(const item& value)
{
    // Items of kind extra bypass the voice's key lookup, so one whose key equals a voice key still
    // reaches the base.
    if (value.kind == extra)
        return common_master::take(value);
    const int key = voice_keys().find(value.key);
    // Six keys share one assignment: vocoder_table_3, for example, gives index 2, the voiced list
    // of b. The whole list is replaced, and an empty one clears it and still counts as taken. An
    // unknown key has id -1 and cannot enter this range.
    if (key >= vocoder_table_1 && key <= vocoder_table_6) {
        m_vocoder.control_list(key - vocoder_table_1) = to_floats(value.numbers);
        return true;
    }
    switch (key) {
    // An empty item makes these readers return false and leaves the field as it was, so an earlier
    // value or default survives.
    case duration_type: return first_string(value, m_duration_type);
    case duration_model: return first_string(value, m_duration_model);
    case timbre_type: return first_string(value, m_timbre_type);
    case timbre_decoder_model: return first_string(value, m_timbre_decoder_model);
    case timbre_predictor_model: return first_string(value, m_timbre_predictor_model);
    case timbre_model: return first_string(value, m_timbre_model);
    case vocoder_type: return first_string(value, m_vocoder_type);
    case vocoder_model: return first_string(value, m_vocoder_model);
    case closure_threshold: return first_number(value, m_closure_threshold);
    case timbre_scale_low: return first_float(value, m_timbre.scale_low);
    case timbre_scale_high: return first_float(value, m_timbre.scale_high);
    // A limit can arrive as a note here or as a frequency under its own key below. Both write the
    // same frequency field, so the item taken last decides it.
    case timbre_pitch_max_note: return take_note(value, m_timbre.pitch_max_note, m_timbre.pitch_max);
    case timbre_pitch_min_note: return take_note(value, m_timbre.pitch_min_note, m_timbre.pitch_min);
    case timbre_pitch_max: return first_float(value, m_timbre.pitch_max);
    case timbre_pitch_min: return first_float(value, m_timbre.pitch_min);
    case vocoder_mode: return take_mode(value);
    case impulse_remover_amount: return first_float(value, m_vocoder.impulse_threshold);
    case smoother_enabled: return first_flag(value, m_smoother.enabled);
    case smoother_window: return first_int32(value, m_smoother.window_length);
    case smoother_low: return first_float(value, m_smoother.soft_limit_low);
    case smoother_high: return first_float(value, m_smoother.soft_limit_high);
    case smoother_reference: return first_float(value, m_smoother.soft_limit_threshold);
    // List settings are accepted at any length, including empty, and replace the previous
    // contents.
    case smoother_profile: m_smoother.unvoiced_envelope = to_floats(value.numbers); return true;
    case post_peak_half_width: return first_int32(value, m_post.peak_half_width);
    case post_peak_margin: return first_float(value, m_post.peak_margin);
    case post_pitch_max_note: return take_note(value, m_post.pitch_max_note, m_post.pitch_max);
    case post_pitch_min_note: return take_note(value, m_post.pitch_min_note, m_post.pitch_min);
    case post_pitch_max: return first_float(value, m_post.pitch_max);
    case post_pitch_min: return first_float(value, m_post.pitch_min);
    case post_value_1: return first_float(value, m_post.unused_1);
    case post_value_2: return first_float(value, m_post.unused_2);
    case post_value_3: return first_float(value, m_post.stability_scale);
    case post_list_1: m_post.aspiration_eq = to_floats(value.numbers); return true;
    case post_list_2: m_post.harmonic_eq = to_floats(value.numbers); return true;
    // Reached for id -1, a key outside the voice's table; the base then decides whether the item
    // is accepted.
    default: return common_master::take(value);
    }
}

// Reads a mode name and, for "weighted", a number passed as a second string. {"raw"} sets source 0
// and leaves the threshold alone; {"weighted", "0.5"} sets source 1 and threshold 0.5.
bool mu_voice::take_mode(const item& value)
{
    std::string name;
    if (!first_string(value, name))
        return false;
    if (name == first_mode_name) {
        m_vocoder.voicing_source = 0;
        return true;
    }
    if (name != second_mode_name)
        return true; // an unknown mode changes nothing
    float parameter = 0.0f;
    // The size is tested first because strings[1] does not exist in a one-element list. Both
    // fields are assigned only after the number has been parsed, so a refused item leaves the
    // previous mode whole.
    if (value.strings.size() < 2 || !parse_float(value.strings[1], parameter))
        return false;
    m_vocoder.voicing_source = 1;
    m_vocoder.centroid_threshold = parameter;
    return true;
}

// Lists the current settings in a fixed order, using the keys and value shapes that take reads
// back. Some settings are left out when unset or switched off, so a missing key means the reader
// keeps what it already has.
std::vector<item> mu_voice::to_items() const
{
    const auto& keys = voice_keys();
    std::vector<item> items = common_master::to_items();
    const auto add = [&](item made) { items.push_back(std::move(made)); };
    const auto number = [&](int id, double v) { add(keys.numbers(id, {v})); };

    // Parallel to the enum from duration_type to vocoder_model; the loop finds each name by
    // subtracting the first id. Adding or moving a key in that stretch without changing this array
    // would write names under the wrong keys.
    const std::string* models[] = {&m_duration_type, &m_duration_model, &m_timbre_type, &m_timbre_decoder_model,
                                   &m_timbre_predictor_model, &m_timbre_model, &m_vocoder_type, &m_vocoder_model};
    // These eight are listed even when empty, as an item holding one empty string. first_string
    // accepts that, so an empty name replaces an earlier one when read back.
    for (int id = duration_type; id <= vocoder_model; ++id)
        add(keys.strings(id, {*models[id - duration_type]}));
    // A threshold of zero or less is treated as unset and gets no item.
    if (m_closure_threshold > 0.0)
        number(closure_threshold, m_closure_threshold);
    number(timbre_scale_low, m_timbre.scale_low);
    number(timbre_scale_high, m_timbre.scale_high);
    list_limit(items, timbre_pitch_min_note, m_timbre.pitch_min_note, timbre_pitch_min, m_timbre.pitch_min);
    list_limit(items, timbre_pitch_max_note, m_timbre.pitch_max_note, timbre_pitch_max, m_timbre.pitch_max);
    // The six lists are written even when empty, and take then clears the matching list.
    for (int i = 0; i < 6; ++i)
        add(keys.numbers(vocoder_table_1 + i, to_doubles(m_vocoder.control_list(i))));
    number(impulse_remover_amount, m_vocoder.impulse_threshold);
    // A source other than 0 or 1 produces no mode item. The threshold travels as text because the
    // item's kind is a string list, and std::to_string keeps six decimals: 0.1234567 is written as
    // 0.123457.
    if (m_vocoder.voicing_source == 0)
        add(keys.strings(vocoder_mode, {first_mode_name}));
    else if (m_vocoder.voicing_source == 1)
        add(keys.strings(vocoder_mode, {second_mode_name, std::to_string(m_vocoder.centroid_threshold)}));
    // A disabled smoother writes nothing at all, so its window, limits and envelope are not
    // carried over by the items.
    if (m_smoother.enabled) {
        add(keys.flags(smoother_enabled, {true}));
        // A double holds every 32-bit integer exactly, so first_int32 recovers the same length;
        // the same goes for the peak half width below.
        number(smoother_window, m_smoother.window_length);
        number(smoother_low, m_smoother.soft_limit_low);
        number(smoother_high, m_smoother.soft_limit_high);
        number(smoother_reference, m_smoother.soft_limit_threshold);
        add(keys.numbers(smoother_profile, to_doubles(m_smoother.unvoiced_envelope)));
    }
    number(post_peak_half_width, m_post.peak_half_width);
    number(post_peak_margin, m_post.peak_margin);
    list_limit(items, post_pitch_min_note, m_post.pitch_min_note, post_pitch_min, m_post.pitch_min);
    list_limit(items, post_pitch_max_note, m_post.pitch_max_note, post_pitch_max, m_post.pitch_max);
    number(post_value_1, m_post.unused_1);
    number(post_value_2, m_post.unused_2);
    number(post_value_3, m_post.stability_scale);
    // Widening float to double is exact, and to_floats narrows the values back unchanged, so these
    // curves survive a round trip through items.
    add(keys.numbers(post_list_1, to_doubles(m_post.aspiration_eq)));
    add(keys.numbers(post_list_2, to_doubles(m_post.harmonic_eq)));
    return items;
}

} // namespace qlx::config
