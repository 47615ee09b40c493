/*
 * Moves configuration items into the fields of a common record and lists the fields back as items.
 * One enum id ties together a key's row in the table, its case in take and its entry in to_items,
 * so a new key has to be added in all three places. Text reading asks kind_of about plain names,
 * while take looks up the stored form that an item carries. Repeated items differ by field: a
 * plain setting takes the later value, extras pile up, and a phoneme category keeps the first.
 */
#include "engine/voicedb/types/common_master.h"

#include "engine/voicedb/types/key_table.h"
#include "engine/voicedb/types/scramble.h"

namespace qlx::config {
namespace {

enum common_key {
    language, phone_set, ratio_period, frame_period, model_param_2, model_param_3, grid_points,
    nyquist_frequency, band_count, band_edges, spectrum_bins, model_param_11, coder_order_a,
    coder_order_b, vocoder_param_1, vocoder_param_2, vocoder_param_3, semivowel_factor, phoneme_category,
    vocoder_sample_rate,
};

const key_table& common_keys()
{
    // Built on the first call and shared by all records afterwards; the language makes this
    // initialisation safe when several threads arrive at once. The kind in each row decides how
    // the values of a text line are parsed.
    static const key_table keys {
        {language, "language", string_list},
        {phone_set, "phone-set", string_list},
        {ratio_period, "ratio-period", number_list},
        {frame_period, "frame-period", number_list},
        {model_param_2, "model-param-2", number_list},
        {model_param_3, "model-param-3", number_list},
        {grid_points, "grid-points", number_list},
        {nyquist_frequency, "nyquist-frequency", number_list},
        {band_count, "band-count", number_list},
        {band_edges, "band-edges", number_list},
        {spectrum_bins, "spectrum-bins", number_list},
        {model_param_11, "model-param-11", number_list},
        {coder_order_a, "coder-order-a", number_list},
        {coder_order_b, "coder-order-b", number_list},
        {vocoder_param_1, "vocoder-param-1", number_list},
        {vocoder_param_2, "vocoder-param-2", number_list},
        {vocoder_param_3, "vocoder-param-3", number_list},
        {semivowel_factor, "semivowel-factor", number_list},
        {phoneme_category, "phoneme-category", string_list},
        {vocoder_sample_rate, "vocoder-sample-rate", number_list},
    };
    return keys;
}

bool take_int(const item& value, std::int32_t& field)
{
    return first_int32(value, field);
}

} // namespace

bool take_period(const item& value, double& period, std::int32_t& numerator, double& denominator)
{
    if (value.numbers.empty())
        return false;
    if (value.numbers.size() == 1) {
        period = value.numbers.front();
        return true;
    }
    // The numerator goes into a local first, so a refusal further down leaves the caller's fields
    // as they were.
    std::int32_t n = 0;
    if (!to_int32(value.numbers[0], n))
        return false;
    // A zero denominator gives infinity or NaN here instead of trapping, and the check below
    // refuses both. It refuses a zero quotient too, so a numerator of 0 is never stored from a
    // pair. For example, 256 and 48000 give about 0.00533.
    const double quotient = n / value.numbers[1];
    if (!is_usable_period(quotient))
        return false;
    numerator = n;
    denominator = value.numbers[1];
    period = quotient;
    return true;
}

std::vector<double> list_period(double period, std::int32_t numerator, double denominator)
{
    // A numerator of 0 marks a period that was given as one number. The pair 256 and 48000 is
    // listed as those two numbers again, not as their rounded quotient; a lone 0.005 is listed as
    // 0.005.
    if (numerator != 0)
        return {static_cast<double>(numerator), denominator};
    return {period};
}

const std::string& common_master::coder_order_a_key()
{
    // Given in stored form because database::take compares it directly with the keys of items.
    return common_keys().stored(coder_order_a);
}

const std::string& common_master::coder_order_b_key()
{
    return common_keys().stored(coder_order_b);
}

bool common_master::kind_of(std::int32_t& kind, std::string key) const
{
    return common_keys().kind_of(kind, key);
}

bool common_master::take(const item& value)
{
    // Extras come before the table lookup because their key is a free plain name, not a stored key
    // that the table could hold.
    if (value.kind == extra) {
        std::string text;
        if (!first_string(value, text))
            return false;
        m_extras.emplace_back(value.key, std::move(text));
        return true;
    }
    auto& s = m_settings;
    // A key without a case ends in default and is refused, which makes config_file::read_record
    // stop at that item.
    switch (common_keys().find(value.key)) {
    case language: return first_string(value, m_language);
    case phone_set: return first_string(value, m_phone_set);
    case ratio_period: return take_period(value, s.ratio_period, s.ratio_numerator, s.ratio_denominator);
    case frame_period: return first_number(value, s.frame_period);
    case model_param_2: return take_int(value, s.harmonic_limit);
    case model_param_3: return take_int(value, s.harmonics_per_noise_channel);
    case grid_points: return take_int(value, s.noise_spectrum_bins);
    case nyquist_frequency: return first_number(value, s.nyquist_frequency);
    case band_count: return take_int(value, s.band_count);
    // The whole list is replaced, and an empty one is accepted as well.
    case band_edges: s.band_edges = value.numbers; return true;
    case spectrum_bins: return take_int(value, s.spectrum_bins);
    case model_param_11: return first_number(value, s.highpass_scale);
    case coder_order_a: return take_int(value, s.codec_coefficients);
    case coder_order_b: return take_int(value, s.codec_bands);
    case vocoder_param_1: return first_number(value, s.low_pitch);
    case vocoder_param_2: return first_number(value, s.high_pitch);
    case vocoder_param_3: return first_number(value, s.formant_scale);
    case semivowel_factor: return first_number(value, m_semivowel_factor);
    case vocoder_sample_rate: return first_number(value, s.vocoder_sample_rate);
    case phoneme_category:
        // Both the phoneme and its category are needed. emplace does not overwrite, so when a
        // phoneme is repeated its first category stays.
        if (value.strings.size() < 2)
            return false;
        m_phoneme_categories.emplace(value.strings[0], value.strings[1]);
        return true;
    default: return false;
    }
}

std::vector<item> common_master::to_items() const
{
    const auto& keys = common_keys();
    const auto& s = m_settings;
    // Integer settings pass through double without loss, since a double holds each 32-bit integer
    // exactly.
    const auto number = [&](int id, double v) { return keys.numbers(id, {v}); };
    // The period is listed as it was taken, so a write and a read give the same record back.
    std::vector<item> items {
        keys.strings(language, {m_language}),
        keys.strings(phone_set, {m_phone_set}),
        keys.numbers(ratio_period, list_period(s.ratio_period, s.ratio_numerator, s.ratio_denominator)),
        number(frame_period, s.frame_period),
        number(model_param_2, s.harmonic_limit),
        number(model_param_3, s.harmonics_per_noise_channel),
        number(grid_points, s.noise_spectrum_bins),
        number(nyquist_frequency, s.nyquist_frequency),
        number(band_count, s.band_count),
        keys.numbers(band_edges, s.band_edges),
        number(spectrum_bins, s.spectrum_bins),
        number(model_param_11, s.highpass_scale),
        number(coder_order_a, s.codec_coefficients),
        number(coder_order_b, s.codec_bands),
        number(vocoder_param_1, s.low_pitch),
        number(vocoder_param_2, s.high_pitch),
        number(vocoder_param_3, s.formant_scale),
        number(semivowel_factor, m_semivowel_factor),
    };
    // Listed only by the voices that have a neural vocoder, so other records keep their items.
    if (s.vocoder_sample_rate != 0.0)
        items.push_back(number(vocoder_sample_rate, s.vocoder_sample_rate));
    // One item per phoneme, in the map's unspecified order, so equal records may list them
    // differently. Reading is not affected, because each phoneme occurs once.
    for (const auto& [phoneme, category] : m_phoneme_categories)
        items.push_back(keys.strings(phoneme_category, {phoneme, category}));
    return items;
}

} // namespace qlx::config
