/*
 * Builds the in-memory voice from what the loader serves: records for the configured items, then
 * their labels, loaders and thumbnails, and from those the vowel-group durations and the phoneme
 * index. The constructor runs these steps in a fixed order, and a step that fails puts a sentence
 * in m_problem and ends the loading there. Phonemes are numbered once the labels are loaded; later
 * passes walk that flat list in the same record and label order, so records must not change in
 * between.
 */
#include "engine/voicedb/database.h"

#include "engine/language/environment.h"
#include "engine/voicedb/database_loader.h"

#include <string_view>

namespace qlx {

namespace {

// Items are recordings of a few seconds; an hour is far beyond any, yet small enough that the
// frame counts and spans made from a time stay within memory and integer range.
constexpr double longest_item_seconds = 3600.0;

// Label times are seconds into the item's recording, so they start at 0 and never go back; the
// engine turns them into frame counts and spans, which a damaged time would make meaningless.
bool times_ascend(const label_list& labels)
{
    double previous = 0.0;
    for (const double end : labels.ends) {
        // The negated comparisons also refuse NaN, for which both comparisons are false. Ends of
        // 0.5, 0.5, 1.2 pass, since equal times are allowed; 0.5, 0.4 fails, and so does a
        // negative first time.
        if (!(end >= previous) || !(end <= longest_item_seconds))
            return false;
        previous = end;
    }
    return true;
}

} // namespace

database::database(database_loader_nofs& source, bool records_only, bool with_environment) : loader(&source)
{
    const auto& config = loader->config;
    for (const auto& sub : config.m_sub_database_names) {
        if (sub != "singing" && !add_sub_database(sub))
            return;
    }
    if (with_environment) {
        environment = clf::environment::create(config.m_language, config.m_phone_set);
        if (!environment) {
            m_problem = "The language of the voice is not available.";
            return;
        }
        environment->load_phoneme_table();
    }
    if (records_only)
        return;
    if (!load_items())
        return;
    // The numbering holds views of the label names inside records, so it is used and dropped here
    // while those strings stay in place.
    const phoneme_numbering numbering = number_phonemes();
    if (environment) {
        if (!phonemes_in_table(numbering))
            return;
        compute_group_durations(numbering);
    }
    build_index(numbering);
}

bool database::add_sub_database(const std::string& sub)
{
    const config::sub items = loader->load_sub_config(sub);
    // load_sub_config gives an empty list for a missing entry and for a damaged one;
    // damaged_sub_config reads the entry again to choose the message.
    if (items.m_items.empty()) {
        m_problem = loader->damaged_sub_config(sub) ? "The configuration of sub-database '" + sub + "' is damaged."
                                                    : "Sub-database '" + sub + "' lists no items.";
        return false;
    }
    const auto& groups = loader->config.m_sub_database_groups;
    const auto group = groups.find(sub);
    records.reserve(records.size() + items.m_items.size());
    for (const auto& item : items.m_items) {
        auto& record = records.emplace_back();
        record.name = item;
        record.group = group != groups.end() ? group->second : std::string();
        record.sub_name = sub;
    }
    return true;
}

bool database::load_items()
{
    const auto& config = loader->config;
    for (size_t i = 0; i < records.size(); ++i) {
        auto& record = records[i];
        const std::string key = item_key(static_cast<std::int32_t>(i));
        const std::string where = "item '" + key + "' of sub-database '" + record.sub_name + "'";
        auto labels = loader->load_txt_labels(record.sub_name, key);
        auto point_labels = loader->load_txtp_labels(record.sub_name, key);
        // Only the plain labels are required; without point labels the record's second list stays
        // empty.
        if (!labels || labels->empty()) {
            m_problem = "The " + where + " has no labels.";
            return false;
        }
        if (!times_ascend(*labels) || (point_labels && !times_ascend(*point_labels))) {
            m_problem = "The " + where + " has label times that are not finite, run backwards or run past an hour.";
            return false;
        }
        record.labels = std::move(*labels);
        if (point_labels)
            record.point_labels = std::move(*point_labels);
        record.acoustic_loader = loader->make_acoustic_block_loader(record.sub_name, key);
        record.vocoder_loader =
            std::make_unique<vocoder_block_loader>(loader->entry_name(record.sub_name, key, config.m_vocoder_kind), loader);
        if (config.m_acoustic.has_thumbs) {
            record.thumb = loader->load_thumbnail(record.sub_name, key);
            if (!record.thumb) {
                m_problem = "The " + where + " has no usable thumbnail.";
                return false;
            }
        }
    }
    return true;
}

// Thousands of items name a few dozen phonemes: each label is looked up once by name, and
// everything after works on the numbers.
database::phoneme_numbering database::number_phonemes() const
{
    phoneme_numbering numbering;
    std::size_t labels = 0;
    for (const auto& record : records)
        labels += record.labels.names.size();
    numbering.of_label.reserve(labels);
    std::unordered_map<std::string_view, std::uint32_t> numbers;
    for (const auto& record : records) {
        for (const auto& name : record.labels.names) {
            // The number offered is the next free one and is stored only for a new name. Labels a,
            // t, a give names {a, t}, counts {2, 1} and of_label {0, 1, 0}.
            const auto [found, added] = numbers.try_emplace(name, static_cast<std::uint32_t>(numbering.names.size()));
            if (added) {
                numbering.names.push_back(name);
                numbering.counts.push_back(0);
            }
            ++numbering.counts[found->second];
            numbering.of_label.push_back(found->second);
        }
    }
    return numbering;
}

// The engine numbers a recorded phoneme by its place in the language's table: a name the table
// lacks would be sung through no number at all, or another voice's.
bool database::phonemes_in_table(const phoneme_numbering& numbering)
{
    const auto& config = loader->config;
    for (const auto name : numbering.names) {
        std::string looked_up(name); // the table strips trailing digits, as the engine's lookups do
        // A name listed in m_phoneme_categories needs no place in the table. The lookup works on
        // its own copy because it may shorten it, while the message must show the name as
        // recorded.
        if (config.m_phoneme_categories.count(std::string(name)) == 0 && environment->phoneme_table().index_of(looked_up) < 0) {
            m_problem = "Its recordings use the phoneme \"" + std::string(name) + "\", which the " + config.m_language + " \""
                        + config.m_phone_set + "\" phoneme table lacks.";
            return false;
        }
    }
    return true;
}

// A group starts at a vowel and runs up to the next one; labels before the first vowel form a
// group of their own. Each label gets the whole length of its group: t, a, n, o ending at 0.1,
// 0.4, 0.6, 0.9 get 0.1, 0.5, 0.5, 0.3.
void database::compute_group_durations(const phoneme_numbering& numbering)
{
    const auto& phonemes = environment->phoneme_table();
    std::vector<bool> vowel;
    vowel.reserve(numbering.names.size());
    for (const auto name : numbering.names)
        vowel.push_back(phonemes.is_vowel(std::string(name)));
    auto number = numbering.of_label.begin();
    for (auto& record : records) {
        const int n = record.labels.size();
        record.group_durations.assign(static_cast<size_t>(n), 0.0);
        int group_start = 0;
        double total = 0.0;
        const auto close_group = [&](int end) {
            for (int j = group_start; j < end; ++j)
                record.group_durations[static_cast<size_t>(j)] = total;
        };
        for (int i = 0; i < n; ++i) {
            // The increment comes first so that it happens for label 0 too. With i > 0 tested
            // first it would be skipped there, and the labels after it would read a neighbour's
            // number.
            if (vowel[*number++] && i > 0) {
                close_group(i);
                group_start = i;
                total = 0.0;
            }
            const auto& ends = record.labels.ends;
            total += ends[static_cast<size_t>(i)] - (i > 0 ? ends[static_cast<size_t>(i) - 1] : 0.0);
        }
        // No vowel follows the last group, so the end of the item closes it.
        close_group(n);
    }
}

void database::build_index(const phoneme_numbering& numbering)
{
    // Each list is allocated once at its full length.
    std::vector<std::vector<unit_ref>*> lists(numbering.names.size());
    index.reserve(numbering.names.size());
    for (std::size_t k = 0; k < lists.size(); ++k) {
        // unordered_map keeps its values in place when it grows, so these pointers stay valid
        // while further names are inserted, and the fill below reaches a list by number without
        // hashing.
        lists[k] = &index[std::string(numbering.names[k])];
        lists[k]->reserve(numbering.counts[k]);
    }
    auto number = numbering.of_label.begin();
    for (size_t i = 0; i < records.size(); ++i) {
        const auto count = records[i].labels.names.size();
        for (size_t j = 0; j < count; ++j)
            lists[*number++]->push_back(make_unit(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)));
    }
}

// Filters a copy, so the index stays as it was. An unknown phoneme gives no units, and an empty
// group means no filter, whatever by_group_table says. Otherwise the group table decides by the
// unit's sub-database, or, without it, the record's own group must be equal.
std::vector<unit_ref> database::find_units(const std::string& phoneme, const std::string& group, bool by_group_table) const
{
    const auto found = index.find(phoneme);
    if (found == index.end())
        return {};
    std::vector<unit_ref> units = found->second;
    if (group.empty())
        return units;
    std::erase_if(units, [&](const unit_ref& unit) {
        const auto& record = unit.sub_record();
        if (by_group_table)
            return !config::database::group_table_has(loader->config.m_group_table, record.sub_name, group);
        return record.group != group;
    });
    return units;
}

// An unnamed item goes by its position in records, counted across all sub-databases: the
// thirteenth record is "12". load_items forms entry names from this key, so the order of records
// matters.
std::string database::item_key(std::int32_t record) const
{
    const std::string& name = records[static_cast<size_t>(record)].name;
    return name.empty() ? std::to_string(record) : name;
}

std::int32_t database::sequence_cache::size() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::int32_t>(m_values.size());
}

// Copies the value out under the lock, so the caller holds nothing that a later store could
// replace. On a miss, value is left untouched.
bool database::sequence_cache::find(const std::vector<std::int32_t>& key, std::vector<float>& value) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_values.find(key);
    if (found == m_values.end())
        return false;
    value = found->second;
    return true;
}

void database::sequence_cache::store(const std::vector<std::int32_t>& key, const std::vector<float>& value)
{
    std::lock_guard lock(m_mutex);
    m_values[key] = value;
}

// XORs the ids, each shifted left by its position: {3, 5} gives 3 ^ 10 = 9. The key {9} gives 9
// too, which costs only time, since the map compares whole keys.
size_t database::sequence_cache::key_hash::operator()(const std::vector<std::int32_t>& key) const
{
    std::uint64_t hash = 0;
    // The position is taken modulo 64 because shifting a 64-bit value by 64 or more is undefined.
    for (size_t i = 0; i < key.size(); ++i)
        hash ^= static_cast<std::uint64_t>(static_cast<std::int64_t>(key[i])) << (i % 64);
    return static_cast<size_t>(hash);
}

} // namespace qlx
