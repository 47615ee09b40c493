/*
 * Builds the in-memory tables for the language tests and registers them under the names the
 * English environment looks up; a later call replaces the earlier tables.
 */
#include "engine/language/tests/environment_fixture.h"

#include <memory>

#include "engine/language/table_resources.h"

namespace clf_test {

// The extern declaration in the header gives this constant external linkage, which a const at
// namespace scope otherwise lacks.
const char* const english_phonemes =
    "aa vowel\nae vowel\nah vowel\nao vowel\nax vowel\neh vowel\ner vowel\nih vowel\niy vowel\nuw vowel\n"
    "ay diphthong\now diphthong\n"
    "b stop\nd stop\ng stop\nk stop\np stop\nt stop\n"
    "dh fricative\ns fricative\nz fricative\nhh aspirate\nl liquid\nr liquid\n"
    "m nasal\nn nasal\nng nasal\nw semivowel\ny semivowel\n";

namespace {

const char* const text_model =
    "false\ttrue\t1\t2\n"
    "6\t1\n"
    "z\t1\nz\t0.5\n"
    "q\t1\nk_w\t0.5\n"
    "e\t1\niy1\t0.5\n"
    "x\t0\n";

} // namespace

std::unique_ptr<clf::table_resource> text_table(const std::string& name, const std::string& text, std::uint32_t flags)
{
    return std::make_unique<clf::table_resource>(std::make_unique<clf::string_resource>(name, text), flags);
}

void register_english_data(const std::string& dictionary)
{
    // 0x12 is table_space with table_skip_empty. Without the second flag, the two blanks after a
    // word would yield an empty field before its phonemes.
    clf::resource::add(std::make_unique<clf::multidict_resource>(text_table("cmudict", dictionary, 0x12), clf::multidict_cmudict));
    clf::resource::add(text_table("english-arpabet-phonemes", english_phonemes, clf::table_space));
    clf::resource::add(text_table("english-arpabet-jsm", text_model, clf::table_tab));
}

} // namespace clf_test
