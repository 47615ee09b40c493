#pragma once
// The language of both synthetic singing voices: English "arpabet" exactly as the studio sets it
// up, from the language data scripts/setup writes into clf-data/. The voices are made with the
// studio's phoneme table, so that they sing in the studio as they were made.

#include <cstddef>
#include <string>
#include <vector>

namespace synthvoice {

// The folder of the studio's language data the voices are made with.
std::string singing_language_folder();
// Registers the studio's language data once per process, as the studio's lyrics set-up does; an
// engine needs it before it can be created for either voice. Throws std::runtime_error naming
// the folder when the data has not been written.
void register_singing_language();

// The rows of the studio's English "arpabet" table (registered first when need be).
std::size_t singing_language_phoneme_count();
// The phonemes of the table without "sil", in table order.
std::vector<std::string> arpabet_phonemes();
// The class the table gives a phoneme ("vowel", "stop", ...); empty for a name it lacks.
std::string singing_phoneme_class(const std::string& name);
// Whether the table counts a phoneme as a vowel: its class is "vowel" or "diphthong".
bool is_singing_vowel(const std::string& name);

struct vowels_and_consonants {
    std::vector<std::string> vowels, consonants;
};
// The table's vowels and its consonants, in table order: the standard voice records each
// consonant before each of these vowels.
vowels_and_consonants singing_vowels_and_consonants();

} // namespace synthvoice
