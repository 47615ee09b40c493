#pragma once
// The English arpabet environment of the engine tests, with a small phoneme table registered
// once per process.

#include "engine/language/table_resources.h"
#include "engine/synth/phoneme_dict.h"

#include <memory>

namespace qlx {

inline std::shared_ptr<clf::environment> test_english()
{
    static const bool registered = [] {
        clf::resource::add(std::make_unique<clf::table_resource>(
            std::make_unique<clf::string_resource>("english-arpabet-phonemes",
                                                   "aa vowel\nay diphthong\nk stop\ns fricative\nsil silence\n"
                                                   "iy vowel\nw semivowel\nt stop\n"),
            clf::table_space));
        return true;
    }();
    (void)registered;
    return get_language_environment("english", "arpabet");
}

} // namespace qlx
