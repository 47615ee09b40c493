// The English front end on the generated language data (run scripts/setup and the data generation
// first): a cold load of the pronouncing dictionary through the resource chain against a plain
// read-and-split of the same file, and the conversion of a 2,000-word lyric with 10% of its words
// missing from the dictionary.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/language/language_data_folder.h"
#include "engine/language/environment.h"
#include "engine/language/language_data.h"
#include "engine/language/strutil.h"
#include "engine/language/table_resources.h"

namespace {

std::filesystem::path data_folder()
{
    return bench_language::data_folder("cmudict-07b.txt");
}

std::unique_ptr<clf::resource> dictionary_chain(const std::filesystem::path& file)
{
    return std::make_unique<clf::multidict_resource>(
        std::make_unique<clf::table_resource>(std::make_unique<clf::file_resource>("cmudict", file.string()),
                                              clf::table_space | clf::table_skip_empty),
        clf::multidict_cmudict);
}

void BM_PlainReadAndSplit(benchmark::State& state)
{
    const auto folder = data_folder();
    if (folder.empty()) {
        state.SkipWithError("no clf-data folder: generate the language data first");
        return;
    }
    const std::string file = (folder / "cmudict-07b.txt").string();
    for (auto _ : state) {
        auto rows = strutil::split_table(strutil::read_file(file), ' ', true);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_PlainReadAndSplit)->Unit(benchmark::kMillisecond);

void BM_ColdDictionaryLoad(benchmark::State& state)
{
    const auto folder = data_folder();
    if (folder.empty()) {
        state.SkipWithError("no clf-data folder: generate the language data first");
        return;
    }
    for (auto _ : state) {
        clf::resource::add(dictionary_chain(folder / "cmudict-07b.txt"));
        auto found = clf::resource::find("cmudict", true);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ColdDictionaryLoad)->Unit(benchmark::kMillisecond);

// 2,000 words: 1,800 dictionary words and 200 made-up ones, with a comma after every 12th word.
std::string make_lyric(const clf::multidictionary_entries& dictionary)
{
    std::vector<std::string> known;
    for (const auto& [word, pronunciations] : dictionary)
        if (word.size() >= 2 && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            known.push_back(word);
    std::sort(known.begin(), known.end());
    std::mt19937 random(2024);
    std::uniform_int_distribution<std::size_t> pick(0, known.size() - 1);

    std::string lyric;
    for (int i = 0; i < 2000; ++i) {
        std::string word = known[pick(random)];
        if (i % 10 == 9) {
            // Halves of two dictionary words, until the dictionary lacks the result.
            do
                word = word.substr(0, word.size() / 2 + 1) + known[pick(random)].substr(1);
            while (dictionary.count(word) != 0);
        }
        lyric += word;
        lyric += i % 12 == 11 ? ", " : " ";
    }
    return lyric;
}

void BM_EnglishConversion(benchmark::State& state)
{
    const auto folder = data_folder();
    if (folder.empty()) {
        state.SkipWithError("no clf-data folder: generate the language data first");
        return;
    }
    clf::register_language_data(folder.string());
    const auto found = clf::resource::find("cmudict", true);
    const auto entries = dynamic_cast<clf::multidict_resource&>(*found).entries();
    const std::string lyric = make_lyric(entries->to_entries());

    const auto english = clf::environment::create("english", "arpabet");
    clf::utterance warm_up{english, lyric, {}};
    warm_up.convert(true, true); // loads the phoneme table and the model
    for (auto _ : state) {
        clf::utterance utterance{english, lyric, {}};
        utterance.convert(true, true);
        benchmark::DoNotOptimize(utterance.m_items);
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_EnglishConversion)->Unit(benchmark::kMillisecond);

} // namespace
