#include "engine/voicedb/tests/voice_fixtures.h"

#include "engine/language/table_resources.h"

namespace qlx::testing {

void register_phonemes()
{
    static const bool registered = [] {
        const char* const table = "a vowel\niy vowel\nay diphthong\nk stop\nn nasal\nt stop\np stop\n";
        clf::resource::add(std::make_unique<clf::table_resource>(
            std::make_unique<clf::string_resource>("english-arpabet-phonemes", table), clf::table_space));
        return true;
    }();
    (void)registered;
}

} // namespace qlx::testing
