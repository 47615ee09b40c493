/*
 * Gives the records their behaviour, mostly by handing themselves to their environment, which
 * changes them in place. Each forwarding call locks the weak reference first, and the shared
 * pointer it gets keeps the environment alive until the call returns.
 */
#include "engine/language/records.h"

#include "engine/language/environment.h"
#include "engine/language/strutil.h"

namespace clf {

std::string item_type_name(std::int32_t type)
{
    switch (type) {
    case item_word: return "word";
    case item_number: return "number";
    case item_index: return "index";
    case item_currency: return "currency";
    case item_unit: return "unit";
    case item_punctuation: return "punctuation";
    case item_alphabet_chunk: return "alphabet_chunk";
    case item_cjk_chunk: return "cjk_chunk";
    default: return "unknown";
    }
}

namespace {

// A chunk's type settles the answer before the environment is looked at, so the language matters
// only for other types; without an environment those start as not romanised.
bool initially_romanised(const std::shared_ptr<environment>& env, std::int32_t type)
{
    if (type == item_cjk_chunk)
        return false;
    if (type == item_alphabet_chunk)
        return true;
    return env != nullptr && env->language() == "english";
}

} // namespace

item::item(const std::shared_ptr<environment>& env, std::int32_t type)
    : m_environment(env), m_type(type), m_romanised(initially_romanised(env, type))
{
}

void word_record::convert()
{
    if (auto env = m_environment.lock())
        env->convert_record(*this);
}

void item::convert(bool romanise)
{
    if (auto env = m_environment.lock())
        env->convert_item(*this, romanise);
}

void utterance::convert(bool normalize, bool romanise)
{
    if (auto env = m_environment.lock())
        env->convert(*this, normalize, romanise);
}

void utterance::segment()
{
    if (auto env = m_environment.lock())
        env->segment(*this);
}

// Counts characters, not bytes, so a three-byte CJK character counts as one.
std::int32_t count_single_character_words(const std::vector<std::string>& words)
{
    std::int32_t count = 0;
    for (const auto& word : words)
        if (strutil::split_utf8(word, true).size() == 1)
            ++count;
    return count;
}

} // namespace clf
