/*
 * Turns a flat phoneme sequence into word records in two steps. The first cuts it into syllables
 * by comparing the roles of neighbouring phonemes; the second copies each syllable into a record
 * and splits it further wherever a silence occurs. Callers that already have syllables can enter
 * at the second step.
 */
#include "engine/language/syllables.h"

#include "engine/language/environment.h"

namespace clf {

namespace {

word_record empty_record(const std::shared_ptr<environment>& env)
{
    word_record record;
    record.m_environment = env;
    return record;
}

} // namespace

std::vector<word_record> group_phonemes(const std::shared_ptr<environment>& env,
                                        const std::vector<std::vector<std::string>>& syllables)
{
    const auto& table = env->phoneme_table();
    std::vector<word_record> records;
    for (const auto& syllable : syllables) {
        // The last record is the open one; it is reused while empty, so no empty record is left
        // between syllables.
        if (records.empty() || !records.back().m_phonemes.empty())
            records.push_back(empty_record(env));
        for (const auto& phoneme : syllable) {
            if (table.class_of(phoneme) == phoneme_silence) {
                if (!records.back().m_phonemes.empty())
                    records.push_back(empty_record(env));
                records.back().m_phonemes.push_back(phoneme);
                // Opens a fresh record for what follows: a syllable of a, silence, b gives three
                // records. One left empty at the end is removed below.
                records.push_back(empty_record(env));
            } else {
                records.back().m_phonemes.push_back(phoneme);
            }
        }
    }
    if (!records.empty() && records.back().m_phonemes.empty())
        records.pop_back();
    return records;
}

std::vector<word_record> syllabify(const std::shared_ptr<environment>& env, const std::vector<std::string>& phonemes)
{
    if (phonemes.empty())
        return {};
    const auto& table = env->phoneme_table();
    // Roles fall through a syllable: 1 for an onset, 0 for a vowel or silence, -1 for a coda.
    auto role = [&](const std::string& phoneme) {
        if (table.is_vowel(phoneme))
            return 0;
        const auto phoneme_class = table.class_of(phoneme);
        if (phoneme_class == phoneme_coda)
            return -1;
        return phoneme_class == phoneme_silence ? 0 : 1;
    };

    std::vector<std::vector<std::string>> syllables{{phonemes.front()}};
    int previous_role = role(phonemes.front());
    bool vowel_passed = false;
    for (std::size_t i = 1; i < phonemes.size(); ++i) {
        const int current_role = role(phonemes[i]);
        // After a vowel, a role that does not fall starts a new syllable: 1 0 -1 1 0 is cut before
        // the second 1, and 1 0 0 before the last 0.
        if (current_role >= previous_role && vowel_passed) {
            syllables.push_back({phonemes[i]});
            vowel_passed = table.is_vowel(phonemes[i]);
        } else {
            syllables.back().push_back(phonemes[i]);
            vowel_passed = vowel_passed || table.is_vowel(phonemes[i]);
        }
        previous_role = current_role;
    }
    return group_phonemes(env, syllables);
}

} // namespace clf
