/*
 * Keeps phonemes in two parallel lists, names and class codes, with a map from name to position.
 * build() fills them and raises the loaded flag last, with release order, so a thread that sees
 * the flag through is_loaded() also sees the rows. The class queries go through index_of().
 */
#include "engine/language/phoneme_table.h"

#include <algorithm>

#include "engine/language/strutil.h"

namespace clf {

// A name's position is its class code, so the order must match phoneme_class: "nasal" at 7 is
// phoneme_nasal.
const std::vector<std::string>& phoneme_class_names()
{
    static const std::vector<std::string> names = {
        "vowel", "diphthong", "stop", "affricate", "fricative", "aspirate",
        "liquid", "nasal", "semivowel", "coda", "silence",
    };
    return names;
}

// Atomics cannot be copied, so their values are read out and stored anew.
phoneme_table::phoneme_table(const phoneme_table& other)
    : m_strip_digits(other.strips_digits()), m_index(other.m_index), m_names(other.m_names),
      m_classes(other.m_classes), m_loaded(other.is_loaded())
{
}

phoneme_table& phoneme_table::operator=(const phoneme_table& other)
{
    set_strip_digits(other.strips_digits());
    m_index = other.m_index;
    m_names = other.m_names;
    m_classes = other.m_classes;
    m_loaded.store(other.is_loaded(), std::memory_order_release);
    return *this;
}

std::int32_t phoneme_table::index_of(std::string& phoneme) const
{
    if (phoneme.empty())
        return -1;
    // With stripping on, "AH0" is looked up as "AH", and the caller's string is shortened too.
    if (strips_digits())
        while (!phoneme.empty() && phoneme.back() >= '0' && phoneme.back() <= '9')
            phoneme.pop_back();
    const auto found = m_index.find(phoneme);
    return found == m_index.end() ? -1 : found->second;
}

std::int32_t phoneme_table::class_of(const std::string& phoneme) const
{
    // index_of() may cut digits off its argument; the copy spares the caller's string.
    std::string copy = phoneme;
    const std::int32_t index = index_of(copy);
    return index < 0 ? phoneme_silence : m_classes[static_cast<std::size_t>(index)];
}

// Vowel (0) and diphthong (1) are the codes below stop (2). An unknown phoneme counts as silence
// and so is no vowel.
bool phoneme_table::is_vowel(const std::string& phoneme) const
{
    return class_of(phoneme) < phoneme_stop;
}

bool phoneme_table::build(const std::vector<std::vector<std::string>>& rows)
{
    const auto& names = phoneme_class_names();
    for (const auto& row : rows) {
        if (row.empty())
            break;
        if (row.size() != 2)
            return false;
        const auto name = std::find(names.begin(), names.end(), row[1]);
        if (name == names.end())
            return false;
        // A repeated phoneme is looked up at its later row.
        m_index[row[0]] = static_cast<std::int32_t>(m_names.size());
        m_names.push_back(row[0]);
        m_classes.push_back(static_cast<std::int32_t>(name - names.begin()));
    }
    m_loaded.store(true, std::memory_order_release);
    return true;
}

bool phoneme_table::build_from_text(const std::string& text)
{
    return build(strutil::split_table(text, ' ', true));
}

std::vector<std::vector<std::string>> phoneme_table::to_rows() const
{
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < m_names.size(); ++i)
        rows.push_back({m_names[i], phoneme_class_names()[static_cast<std::size_t>(m_classes[i])]});
    return rows;
}

} // namespace clf
