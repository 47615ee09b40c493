#pragma once
// The language of both synthetic singing voices: English "arpabet" with one phoneme table that holds
// the standard voice's phonemes and the AI voice's, so that one process can sing with both.

#include <cstddef>
#include <string>
#include <vector>

namespace synthvoice {

// "sil", then every phoneme of English "arpabet" with the classes the language gives them, and the
// standard voice's own vowels "a" and "i". Both voices sing every "arpabet" phoneme.
std::size_t singing_language_phoneme_count();
// The "arpabet" phonemes of the table (neither "sil" nor "a" and "i"), in table order.
std::vector<std::string> arpabet_phonemes();
// The class the table gives a phoneme ("vowel", "stop", ...); empty for a name it lacks.
std::string singing_phoneme_class(const std::string& name);
// Whether the table counts a phoneme as a vowel: its class is "vowel" or "diphthong".
bool is_singing_vowel(const std::string& name);

struct vowels_and_consonants {
    std::vector<std::string> vowels, consonants;
};
// The vowels "a" and "i", then the "arpabet" vowels, and the "arpabet" consonants, in table
// order: the standard voice records each consonant before each of these vowels.
vowels_and_consonants singing_vowels_and_consonants();
// Registers the table once per process under the name the language environment loads; an
// engine needs it before it can be created for either voice.
void register_singing_language();

} // namespace synthvoice
