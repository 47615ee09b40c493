#pragma once
// The seed schedule of a pitch run: a contextual seed at the first frame of every phoneme
// (hashed with its neighbours and the run's salt) XORed with the note's own seed (or 0) from
// the first frame of every note.

#include "engine/generators/seeds/iterative_seed.h"

namespace qlx {

inline seed_aggregrator pitch_seed(const std::vector<std::string>& phonemes,
                                   const std::vector<std::int32_t>& phoneme_frames, std::int32_t salt,
                                   const std::vector<std::int32_t>& note_seeds,
                                   const std::vector<std::int32_t>& note_frames)
{
    seed_aggregrator seed;
    seed.add_child(std::make_unique<contextual_seed>(phonemes, phoneme_frames, salt));
    seed.add_child(std::make_unique<local_seed>(note_seeds, note_frames));
    return seed;
}

} // namespace qlx
