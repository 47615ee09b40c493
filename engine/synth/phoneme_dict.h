#pragma once
// The engine's view of a phoneme in one language and phoneme set: its category, whether it is a
// vowel or a silence, whether the phoneme set knows it, and a numeric code. Joins the language
// environment's phoneme table with the voice's own phoneme-to-category table. A dictionary does
// not change after construction and may be queried from any thread; the process-wide caches of
// environments and dictionaries share one mutex.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace clf {
class environment;
}

namespace qlx {

namespace config {
class common_master;
}

// Category codes: the front end's classes 0 "vowel" to 10 "silence", then 11 "breath" and 12 for
// any other category name.
enum phoneme_category : std::int32_t { category_vowel = 0, category_diphthong = 1, category_silence = 10, category_breath = 11, category_other = 12 };

class phoneme_dict {
public:
    // The voice's own categories from its configuration; loads the environment's phoneme table.
    phoneme_dict(std::shared_ptr<clf::environment> language, const config::common_master& configuration);
    // "br" as a breath and "cl" as a stop, both coded as "sil".
    explicit phoneme_dict(std::shared_ptr<clf::environment> language);

    std::int32_t get_category(const std::string& phoneme) const;
    bool is_vowel(const std::string& phoneme) const;
    bool is_silence(const std::string& phoneme) const;
    bool is_unknown(const std::string& phoneme) const;
    bool has_phoneme(const std::string& phoneme) const;
    std::int32_t get_phoneme_id(const std::string& phoneme) const;
    std::vector<std::string> list_phonemes() const;
    std::int32_t list_index(const std::string& phoneme) const;

    std::shared_ptr<clf::environment> environment;
    std::unordered_map<std::string, std::string> categories;
    std::unordered_map<std::string, std::int32_t> codes;

private:
    std::int32_t table_index(const std::string& phoneme) const;
};

// The cached environment of a language and phoneme set, created on first use; empty when none
// could be made. Errors of the language front end pass to the caller and nothing is cached.
std::shared_ptr<clf::environment> get_language_environment(const std::string& language, const std::string& phoneset);
// The cached dictionary of a language and phoneme set, valid until the process ends; null when
// no environment could be made.
const phoneme_dict* get_phoneme_dict(const std::string& language, const std::string& phoneset);

} // namespace qlx
