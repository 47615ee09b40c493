#pragma once
// The language of both synthetic singing voices: English "arpabet" with one phoneme table that holds
// the standard voice's phonemes and the AI voice's, so that one process can sing with both.

#include <cstddef>

namespace synthvoice {

// "sil", "a", "i", "k", "s", "n", "y" (the standard voice's, in this order, so their indexes stay
// below the size of its unit-context network's table), then the AI voice's own "aa", "iy", "t".
std::size_t singing_language_phoneme_count();
// Registers the table once per process under the name the language environment loads; an
// engine needs it before it can be created for either voice.
void register_singing_language();

} // namespace synthvoice
