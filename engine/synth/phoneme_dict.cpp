/*
 * Answers questions about phonemes from two sources: the language's phoneme table and a map of
 * extra or overriding categories. Category lookups ask the map first, while numeric ids ask the
 * table first and then the codes worked out at construction. The constructors load the table
 * before they read it. The lookup functions at the end create environments and dictionaries on
 * first use and keep them under one mutex.
 */
#include "engine/synth/phoneme_dict.h"

#include "engine/language/environment.h"
#include "engine/voicedb/types/common_master.h"

#include <mutex>

namespace qlx {
namespace {

// A name's position is its category code, so the order must match phoneme_category, and "breath"
// must stay last at 11, where category_code ends its search.
const char* const category_names[] = {"vowel", "diphthong", "stop",  "affricate", "fricative", "aspirate",
                                      "liquid", "nasal",    "semivowel", "coda",   "silence",   "breath"};

std::int32_t category_code(const std::string& name)
{
    for (std::int32_t code = 0; code <= category_breath; ++code) {
        if (name == category_names[code])
            return code;
    }
    return category_other;
}

// The caches only grow, so every pointer handed out stays valid until the process ends.
struct phoneme_caches {
    std::mutex mutex;
    std::vector<std::shared_ptr<clf::environment>> environments;
    std::unordered_map<std::string, std::shared_ptr<phoneme_dict>> dictionaries;
};

phoneme_caches& caches()
{
    static phoneme_caches shared;
    return shared;
}

} // namespace

// A phoneme of the voice's map borrows the row index of the first table phoneme in the same
// category: if row 5 holds the first nasal, a voice phoneme marked "nasal" gets 5. Without a
// matching row it has no code, and get_phoneme_id gives -1 unless the table itself knows the
// phoneme.
phoneme_dict::phoneme_dict(std::shared_ptr<clf::environment> language, const config::common_master& configuration)
    : environment(std::move(language)), categories(configuration.m_phoneme_categories)
{
    environment->load_phoneme_table();
    const auto rows = environment->phoneme_table().to_rows();
    for (const auto& [phoneme, category] : categories) {
        if (category == "breath") {
            codes[phoneme] = table_index("sil");
            continue;
        }
        const std::int32_t wanted = get_category(phoneme);
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].empty() && get_category(rows[i][0]) == wanted) {
                codes[phoneme] = static_cast<std::int32_t>(i);
                break;
            }
        }
    }
}

phoneme_dict::phoneme_dict(std::shared_ptr<clf::environment> language)
    : environment(std::move(language)), categories {{"br", "breath"}, {"cl", "stop"}}
{
    environment->load_phoneme_table();
    codes["br"] = codes["cl"] = table_index("sil");
}

std::int32_t phoneme_dict::table_index(const std::string& phoneme) const
{
    std::string copy = phoneme; // the table strips trailing digits from what it is given
    return environment->phoneme_table().index_of(copy);
}

// The map overrides the table. A table class outside 0 to 10, such as a negative one, becomes
// category_other, so category_breath can come from the map alone.
std::int32_t phoneme_dict::get_category(const std::string& phoneme) const
{
    const auto own = categories.find(phoneme);
    if (own != categories.end())
        return category_code(own->second);
    const std::int32_t cls = environment->phoneme_table().class_of(phoneme);
    return cls >= 0 && cls <= category_silence ? cls : category_other;
}

bool phoneme_dict::is_vowel(const std::string& phoneme) const
{
    const std::int32_t category = get_category(phoneme);
    return category == category_vowel || category == category_diphthong;
}

bool phoneme_dict::is_silence(const std::string& phoneme) const
{
    const std::int32_t category = get_category(phoneme);
    return category == category_silence || category == category_breath;
}

bool phoneme_dict::is_unknown(const std::string& phoneme) const
{
    return table_index(phoneme) < 0;
}

// Not the opposite of is_unknown: a phoneme in the map but absent from the table passes both
// tests.
bool phoneme_dict::has_phoneme(const std::string& phoneme) const
{
    return table_index(phoneme) >= 0 || categories.count(phoneme) != 0;
}

// Several phonemes may share an id, since a code from the map is the row of a table phoneme;
// list_index tells them apart.
std::int32_t phoneme_dict::get_phoneme_id(const std::string& phoneme) const
{
    const std::int32_t index = table_index(phoneme);
    if (index >= 0)
        return index;
    const auto code = codes.find(phoneme);
    return code != codes.end() ? code->second : -1;
}

std::vector<std::string> phoneme_dict::list_phonemes() const
{
    std::vector<std::string> names;
    for (const auto& row : environment->phoneme_table().to_rows()) {
        if (!row.empty())
            names.push_back(row[0]);
    }
    for (const auto& entry : categories)
        names.push_back(entry.first);
    return names;
}

// Phonemes found in the map alone are numbered after the table's rows: with 40 rows, the map's
// second entry gets 41. The position follows the map's iteration order, which holds as long as the
// map is not changed.
std::int32_t phoneme_dict::list_index(const std::string& phoneme) const
{
    const std::int32_t index = table_index(phoneme);
    if (index >= 0)
        return index;
    std::int32_t position = static_cast<std::int32_t>(environment->phoneme_table().to_rows().size());
    for (const auto& entry : categories) {
        if (entry.first == phoneme)
            return position;
        ++position;
    }
    return -1;
}

std::shared_ptr<clf::environment> get_language_environment(const std::string& language, const std::string& phoneset)
{
    auto& shared = caches();
    // Held through the creation as well, so two threads asking for the same pair cannot both
    // create an environment.
    std::lock_guard lock(shared.mutex);
    for (const auto& known : shared.environments) {
        if (known->language() == language && known->phoneset() == phoneset)
            return known;
    }
    auto created = clf::environment::create(language, phoneset);
    if (created)
        shared.environments.push_back(created);
    return created;
}

const phoneme_dict* get_phoneme_dict(const std::string& language, const std::string& phoneset)
{
    auto& shared = caches();
    const std::string key = language + "-" + phoneset;
    {
        // The inner scope releases the mutex before get_language_environment locks it again;
        // std::mutex is not recursive, so keeping it would deadlock.
        std::lock_guard lock(shared.mutex);
        const auto found = shared.dictionaries.find(key);
        if (found != shared.dictionaries.end())
            return found->second.get();
    }
    auto language_environment = get_language_environment(language, phoneset);
    if (!language_environment)
        return nullptr;
    std::lock_guard lock(shared.mutex);
    // Built under the lock, because the constructor loads the table of an environment that others
    // may share. It calls neither cache function, so it does not wait for the mutex held here.
    auto built = std::make_shared<phoneme_dict>(std::move(language_environment));
    // A dictionary another thread stored meanwhile stays: it may already have been handed out.
    return shared.dictionaries.emplace(key, std::move(built)).first->second.get();
}

} // namespace qlx
