#include "engine/standard/engine/engine_v.h"

#include "engine/language/table_resources.h"
#include "engine/standard/engine/tests/singing_database.h"
#include "tools/synthvoice/standard_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qlx {
namespace {

// The studio's own phoneme table of a language, as the data tools wrote it into the language data.
std::string studio_phoneme_table(const std::string& file)
{
    std::ifstream in(std::filesystem::path(QL_LANGUAGE_DATA) / file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A standard voice sings in each language with the studio's table: the engine pads every phoneme
// context with the silence "sil" and looks its number up in the language's table. The Japanese and
// Chinese tables once listed no "sil", and a voice of theirs planned no phrase at all. The test
// voice's recordings are relabelled with the case's phonemes, as a voice of that language is
// labelled with its own.
TEST(StandardEngineLanguage, AVoiceOfEachLanguageSingsWithTheStudiosPhonemeTable)
{
    struct Case
    {
        const char* language;
        const char* phone_set;
        const char* file;
        const char* phonemes;
    };
    const Case cases[] = {
        { "english", "arpabet", "english-arpabet-phones.txt", "k aa" },
        { "japanese", "romaji", "japanese-romaji-phones.txt", "k a" },
        { "mandarin", "pinyin-c", "mandarin-pinyin-c-phones.txt", "m a" },
        { "mandarin", "xsampa", "mandarin-xsampa-phones.txt", "m a" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string table = studio_phoneme_table(c.file);
        if (table.empty())
            GTEST_SKIP() << "no language data in " << QL_LANGUAGE_DATA << " (scripts/setup writes it)";
        clf::resource::add(std::make_unique<clf::table_resource>(
            std::make_unique<clf::string_resource>(std::string(c.language) + "-" + c.phone_set + "-phonemes", table),
            clf::table_space));
        auto voice = synthvoice::make_singing_voice();
        voice.config.m_language = c.language;
        voice.config.m_phone_set = c.phone_set;
        // Its context network numbers the phonemes of this table, as a voice of that language's does.
        const auto phonemes = static_cast<int>(std::count(table.begin(), table.end(), '\n'));
        voice.unit_models["context"] = synthvoice::context_network(phonemes, 4, 5);
        std::vector<std::string> recorded;
        std::istringstream words(c.phonemes);
        for (std::string word; words >> word;)
            recorded.push_back(word);
        for (auto& sub : voice.subs)
            for (auto& item : sub.items) {
                auto& names = item.labels.names;
                for (std::size_t j = 0; j < names.size(); ++j)
                    names[j] = j == 0 || j + 1 == names.size() ? "sil" : recorded[(j - 1) % recorded.size()];
            }
        testing::singing_database shared(voice);

        engine_v engine(shared.db);
        ASSERT_TRUE(engine.ready);
        engine.add_leading_rest();
        note sung;
        sung.text = c.phonemes;
        sung.pitch = 60;
        sung.duration = 0.5;
        engine.add_note(sung);
        engine.add_trailing_rest();
        double energy = 0.0;
        float block[512];
        for (int step = 0; step < 2000000; ++step) {
            std::int32_t r = 0;
            ASSERT_NO_THROW(r = engine.synthesize());
            for (std::int32_t got; (got = engine.read_samples(block, 512)) > 0;)
                for (std::int32_t i = 0; i < got; ++i)
                    energy += static_cast<double>(block[i]) * block[i];
            if (r == 2)
                break;
        }
        EXPECT_GT(energy, 1.0) << "the note is sung";
    }
}

} // namespace
} // namespace qlx
