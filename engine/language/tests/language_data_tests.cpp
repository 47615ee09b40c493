#include <gtest/gtest.h>

#include <thread>

#include "engine/language/environment.h"
#include "engine/language/language_data.h"
#include "engine/language/resource.h"
#include "engine/language/tests/environment_fixture.h"
#include "engine/language/tests/test_files.h"

namespace {

std::string first_syllables(const clf::utterance& lyric)
{
    std::string text;
    for (const auto& item : lyric.m_items)
        for (const auto& record : item.m_records)
            for (const auto& phoneme : record.m_phonemes)
                text += phoneme + " ";
    return text;
}

TEST(LanguageData, RegisteredFilesLoadWhileAnotherDirectoryIsSet)
{
    const clf_test::scratch_folder data;
    data.write("cmudict-07b.txt", ";;; test dictionary\nTHE  dh ah0\nDOG  d ao1 g\n");
    data.write("english-arpabet-phones.txt", clf_test::english_phonemes);
    // As with CLF_DIR set: the registered absolute paths must still be found.
    clf::resource::set_directory("/nonexistent/ql-language");
    clf::register_language_data(data.folder().string());

    const auto english = clf::environment::create("english", "arpabet");
    clf::utterance lyric{english, "The dog", {}};
    lyric.convert(true, true);
    EXPECT_EQ(first_syllables(lyric), "dh ax d ao g ");

    clf::utterance unknown{english, "cat", {}};
    EXPECT_THROW(unknown.convert(true, true), clf::environment::missing_resource_error) << "no model file";
    clf::resource::set_directory("");
}

TEST(LanguageData, OneEnvironmentServesSeveralThreads)
{
    clf_test::register_english_data("THE  dh ah0\nDOG  d ao1 g\n");
    const auto english = clf::environment::create("english", "arpabet");
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                clf::utterance lyric{english, "the dog zez", {}};
                lyric.convert(true, true);
                results[t] = first_syllables(lyric);
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, "dh ax d ao g z iy z ");
}

} // namespace
