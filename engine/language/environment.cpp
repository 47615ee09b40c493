/*
 * Provides what the languages share: creating an environment by language name, loading its phoneme
 * table and grapheme-to-phoneme model on first use, and turning a word into phonemes and
 * syllables. The loaders get their resource names from virtual methods that the derived classes
 * override. pronounce tries the dictionary first and loads the model only when that gives no
 * entry.
 */
#include "engine/language/environment.h"

#include <utf8.h>

#include "engine/language/chinese_environment.h"
#include "engine/language/codepoint_class.h"
#include "engine/language/english_environment.h"
#include "engine/language/japanese_environment.h"
#include "engine/language/jsm_resource.h"
#include "engine/language/strutil.h"
#include "engine/language/syllables.h"
#include "engine/language/table_resources.h"

namespace clf {

std::shared_ptr<environment> environment::create(const std::string& language, const std::string& phoneset)
{
    std::shared_ptr<environment> created;
    if (language == "english")
        created = std::make_shared<english_environment>(phoneset);
    else if (language == "mandarin")
        created = std::make_shared<mandarin_environment>(phoneset);
    else if (language == "japanese")
        created = std::make_shared<japanese_environment>(phoneset);
    else if (language == "cantonese")
        created = std::make_shared<cantonese_environment>(phoneset);
    else
        throw invalid_language_error(language);
    // This cannot be done in the constructor, which runs before a shared_ptr to the object exists.
    created->m_self = created;
    return created;
}

environment::environment(std::string language, std::string phoneset)
    : m_language(std::move(language)), m_phoneset(std::move(phoneset)), m_g2p(std::make_unique<jsm_model>())
{
}

environment::~environment() = default;

void environment::load_phoneme_table()
{
    if (m_phoneme_table.is_loaded())
        return;
    std::lock_guard lock(m_mutex);
    // Another thread may have filled the table while this one waited for the lock.
    if (m_phoneme_table.is_loaded())
        return;
    const std::string name = phoneme_table_name();
    const auto found = resource::find(name, true);
    const auto* table = dynamic_cast<const table_resource*>(found.get());
    const auto rows = table != nullptr ? table->rows() : nullptr;
    if (!rows)
        throw missing_resource_error(name);
    clf::phoneme_table built;
    // The finished table replaces the old one whole, so a flag set earlier has to be carried over
    // or it would be lost.
    built.set_strip_digits(m_phoneme_table.strips_digits());
    if (!built.build(*rows))
        throw missing_resource_error(name);
    // Filled aside and published whole, so a failed build leaves no half table behind.
    m_phoneme_table = built;
}

void environment::load_g2p_model()
{
    if (m_g2p->is_loaded())
        return;
    std::lock_guard lock(m_mutex);
    if (m_g2p->is_loaded())
        return;
    const std::string name = g2p_model_name();
    const auto found = resource::find(name, true);
    bool filled = false;
    // The model can come as a jsm_resource or as plain table rows; a resource of neither type is
    // reported as missing.
    if (const auto* model = dynamic_cast<const jsm_resource*>(found.get())) {
        filled = m_g2p->load_from_resource(model);
    } else if (const auto* table = dynamic_cast<const table_resource*>(found.get())) {
        const auto rows = table->rows();
        filled = rows && m_g2p->load_from_rows(*rows);
    } else {
        throw missing_resource_error(name);
    }
    // The model now holds its own copy; the resource need not keep the data twice.
    resource::release_chain(found.get(), true);
    if (!filled)
        throw missing_resource_error(name);
}

void environment::convert_romanised_word(item& target)
{
    load_phoneme_table();
    // Copied because pronounce lower-cases its argument, while the item keeps its own spelling.
    std::string text = target.m_text;
    target.m_records = syllabify(pronounce(text));
}

std::vector<std::string> environment::pronounce(std::string& word)
{
    // Changes the caller's string; the dictionary and the model both get the lower-case word.
    word = strutil::to_lower(word);
    const auto found = resource::find(dictionary_name(), true);
    if (const auto* dictionary = dynamic_cast<const multidict_resource*>(found.get())) {
        if (const auto entries = dictionary->entries())
            if (auto entry = entries->first_entry(word))
                return std::move(*entry);
    }
    // Reached when the dictionary is absent, is of another type, has no entries or lacks the word.
    load_g2p_model();
    return m_g2p->pronounce_word(word);
}

std::vector<word_record> environment::syllabify(const std::vector<std::string>& phonemes)
{
    load_phoneme_table();
    return clf::syllabify(self(), phonemes);
}

std::int32_t environment::codepoint_classes(const std::string& text)
{
    std::uint32_t mask = 0;
    auto it = text.begin();
    while (it != text.end()) {
        try {
            // For "a1" the letter and basic bits of "a" join the digit and basic bits of "1",
            // giving 0x29. An invalid_utf8 error ends the scan and keeps the bits found so far.
            mask |= codepoint_class(utf8::next(it, text.end()));
        } catch (const utf8::invalid_utf8&) {
            break;
        }
    }
    return static_cast<std::int32_t>(mask);
}

std::string environment::dictionary_name()
{
    return {};
}

std::string environment::g2p_model_name()
{
    return {};
}

std::string environment::phoneme_table_name()
{
    return {};
}

void environment::set_option(const std::string& name, bool value)
{
    m_options[name] = value ? "true" : "false";
}

// Without this overload a string literal would pick the bool one, since the built-in
// pointer-to-bool conversion ranks above the conversion to std::string. A null pointer is stored
// as an empty value.
void environment::set_option(const std::string& name, const char* value)
{
    m_options[name] = value != nullptr ? value : "";
}

void environment::set_option(const std::string& name, const std::string& value)
{
    m_options[name] = value;
}

std::string environment::get_option(const std::string& name, std::string default_value) const
{
    const auto found = m_options.find(name);
    return found == m_options.end() ? default_value : found->second;
}

bool environment::get_bool_option(const std::string& name, bool default_value) const
{
    const auto found = m_options.find(name);
    if (found == m_options.end() || found->second.empty())
        return default_value;
    // Only the exact text "true" counts, so "1" or "TRUE" reads as false. A stored empty value
    // gives the default here, whereas get_option returns it as it is.
    return found->second == "true";
}

} // namespace clf
