// The Mandarin, Cantonese and Japanese front end on the generated language data (run scripts/setup
// first): how well held-out dictionary words and the lyric lines of japanese_lyrics.cpp are read,
// how fast lyrics convert, and a cold load of each Chinese dictionary against a plain
// read-and-split of the same file.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <utf8.h>

#include "bench/language/japanese_lyrics.h"
#include "bench/language/language_data_folder.h"
#include "engine/language/codepoint_class.h"
#include "engine/language/environment.h"
#include "engine/language/japanese_environment.h"
#include "engine/language/language_data.h"
#include "engine/language/strutil.h"
#include "engine/language/table_resources.h"

namespace {

// An upper limit on the words scored, for Chinese and Japanese alike; a smaller supply of
// candidates yields fewer.
constexpr std::size_t evaluated_words = 1000;
constexpr int lyric_words = 2000;

// The first two members select the environment. The third is the name under which the dictionary
// is registered as a resource, and the fourth is the file in the data folder that holds its rows.
struct chinese_language {
    const char* language;
    const char* phoneset;
    const char* dictionary;
    const char* file;
};
const chinese_language mandarin{"mandarin", "pinyin-c", "cedict", "cedict.txt"};
const chinese_language cantonese{"cantonese", "xsampa", "cedict-canto", "cedict-canto.txt"};

// Returns false after marking the benchmark as skipped, and the caller must then return at once,
// since nothing has been registered. On success the whole folder is registered, so each benchmark
// that calls this starts from the full data and not from what an earlier one left behind.
bool registered_data(benchmark::State& state, const std::string& file)
{
    const auto folder = bench_language::data_folder(file);
    if (folder.empty()) {
        state.SkipWithError("no clf-data folder: run scripts/setup first");
        return false;
    }
    clf::register_language_data(folder.string());
    return true;
}

// Counts code points, not bytes: a word of two common Chinese characters takes 6 bytes in UTF-8
// but counts as 2. Malformed UTF-8 makes utf8::distance throw.
std::size_t character_count(const std::string& word)
{
    return static_cast<std::size_t>(utf8::distance(word.begin(), word.end()));
}

void register_chinese_words(const char* name, const std::string& text)
{
    // Wraps the text in layers: the string is the source, the table splits it at spaces, and the
    // outer resource reads the rows as dictionary entries. The name is given to the innermost
    // layer alone. BM_ChineseColdDictionaryLoad builds the same chain over a file.
    clf::resource::add(std::make_unique<clf::multidict_resource>(
        std::make_unique<clf::table_resource>(std::make_unique<clf::string_resource>(name, text), clf::table_space),
        clf::multidict_cedict));
}

// 1,000 multi-character words taken out of a Chinese dictionary file (every row that lists one of
// them goes), with the syllables of their first row; the rest of the file is registered in place
// of the dictionary, so the words must be read from their parts.
std::vector<std::pair<std::string, std::vector<std::string>>> hold_out_chinese(const chinese_language& chinese,
                                                                               const std::string& folder)
{
    const auto rows = strutil::split_table(strutil::read_file(folder + "/" + chinese.file), ' ', true);
    std::unordered_map<std::string, std::vector<std::string>> first_reading;
    std::vector<std::string> candidates;
    for (const auto& row : rows) {
        // A usable row has two written forms followed by at least one syllable; shorter rows are
        // ignored here and also dropped from the remaining text.
        if (row.size() < 3)
            continue;
        std::vector<std::string> syllables(row.begin() + 2, row.end());
        // The emplace comes first in the condition, so the first reading is recorded for every
        // form, one-character words included. Only the second form can become a candidate, and
        // only when the emplace was the first for that key. If both forms are equal, the first
        // pass adds the candidate and the second finds the key taken, so no candidate is listed
        // twice.
        for (const auto& key : {row[0], row[1]})
            if (first_reading.emplace(key, syllables).second && character_count(key) >= 2 && key == row[1])
                candidates.push_back(key);
    }
    std::set<std::string> chosen;
    // Spreads the choice over the whole file instead of taking its start. With 50,400 candidates
    // the step is 50 and the indices are 25, 75, 125 and so on, until 1,000 words are chosen. With
    // fewer than 2,000 candidates the step is 1 and the first 1,000 are taken.
    const std::size_t step = std::max<std::size_t>(1, candidates.size() / evaluated_words);
    for (std::size_t i = step / 2; i < candidates.size() && chosen.size() < evaluated_words; i += step)
        chosen.insert(candidates[i]);

    std::string remaining;
    // Both forms are checked, because a row left in under either spelling would let the dictionary
    // answer directly and the word would no longer be held out. Rows are put back together with
    // the same separator that split them.
    for (const auto& row : rows)
        if (row.size() >= 3 && chosen.count(row[0]) == 0 && chosen.count(row[1]) == 0)
            remaining += strutil::join(row, ' ') + "\n";
    // Replaces the dictionary that registered_data has just registered, so this function must run
    // after it.
    register_chinese_words(chinese.dictionary, remaining);

    std::vector<std::pair<std::string, std::vector<std::string>>> words;
    // Each chosen word came from a key of first_reading, so the lookup cannot throw. The words
    // come out in the sorted order of the set.
    for (const auto& word : chosen)
        words.emplace_back(word, first_reading.at(word));
    return words;
}

// Share of held-out words whose every syllable (tone included) matches the dictionary, and the
// share of matching syllables.
void BM_ChineseHeldOutWords(benchmark::State& state, const chinese_language& chinese)
{
    if (!registered_data(state, chinese.file))
        return;
    // The trimmed dictionary is in place before the environment is created and before the first
    // conversion looks up a word.
    const auto words = hold_out_chinese(chinese, bench_language::data_folder(chinese.file).string());
    const auto env = clf::environment::create(chinese.language, chinese.phoneset);
    double word_matches = 0, syllable_matches = 0, syllables = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the counters describe one pass over the words even if the
        // iteration count is raised.
        word_matches = syllable_matches = syllables = 0;
        for (const auto& [word, reference] : words) {
            clf::utterance lyric{env, word, {}};
            lyric.convert(true, false);
            std::vector<std::string> read;
            // Flattens the reading into one list, since the front end may cut a word into several
            // items. Text and tone are joined to match the dictionary's notation: the text ni with
            // tone 3 becomes ni3.
            for (const auto& item : lyric.m_items)
                for (const auto& record : item.m_records)
                    read.push_back(strutil::to_lower(record.m_text) + std::to_string(record.m_tone));
            // Compares by position, so a syllable missing at the front costs the ones after it
            // too: b2 c3 read for a1 b2 c3 matches nothing. Missing syllables count as wrong.
            // Surplus ones at the end do not lower this score but do fail the word comparison
            // below.
            for (std::size_t i = 0; i < reference.size(); ++i)
                syllable_matches += i < read.size() && read[i] == strutil::to_lower(reference[i]) ? 1 : 0;
            syllables += static_cast<double>(reference.size());
            std::vector<std::string> expected;
            for (const auto& syllable : reference)
                expected.push_back(strutil::to_lower(syllable));
            word_matches += read == expected ? 1 : 0;
        }
    }
    state.counters["words"] = static_cast<double>(words.size());
    state.counters["word_match_%"] = 100.0 * word_matches / static_cast<double>(words.size());
    state.counters["syllable_match_%"] = 100.0 * syllable_matches / syllables;
    // Registers the folder again, so that benchmarks run later in this process do not go on with
    // the trimmed dictionary.
    clf::register_language_data(bench_language::data_folder(chinese.file).string());
}
// A single iteration is enough, because what matters here is the match rates and not the time.
BENCHMARK_CAPTURE(BM_ChineseHeldOutWords, mandarin, mandarin)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChineseHeldOutWords, cantonese, cantonese)->Iterations(1)->Unit(benchmark::kMillisecond);

bool has_kanji(const std::string& word)
{
    // The loop has no increment because utf8::next moves the iterator past the character it
    // returns. An empty word gives false, and malformed UTF-8 throws.
    for (auto it = word.begin(); it != word.end();)
        if ((clf::codepoint_class(utf8::next(it, word.end())) & clf::cp_ideograph) != 0)
            return true;
    return false;
}

// The readings file as word -> first reading.
std::vector<std::pair<std::string, std::string>> edict_readings(const std::string& folder)
{
    std::vector<std::pair<std::string, std::string>> readings;
    std::set<std::string> seen;
    for (const auto& line : strutil::split_lines(strutil::read_file(folder + "/edict-readings.txt"), true)) {
        const auto fields = strutil::split(line, ' ');
        // The field count is tested before the insert, so a malformed line cannot claim a word and
        // block its later valid reading.
        if (fields.size() == 2 && seen.insert(fields[0]).second)
            readings.emplace_back(fields[0], fields[1]);
    }
    // The held-out words are picked by their index in this order, so a change to the sort or to
    // the filter above would move other words, possibly ones used in training, into the
    // evaluation. Words are unique here, so the reading never decides the order.
    std::sort(readings.begin(), readings.end());
    return readings;
}

// Every kana of the tables converts to its own romaji; 1,000 edict words with kanji that the
// model's training held out (every twentieth word in sorted order) read as edict reads them.
void BM_JapaneseReadings(benchmark::State& state)
{
    if (!registered_data(state, "edict-readings.txt"))
        return;
    const std::string folder = bench_language::data_folder("edict-readings.txt").string();
    const auto env = clf::environment::create("japanese", "romaji");
    // The reference form of the cast throws std::bad_cast if the environment is of another type.
    // It refers to the object that env owns, so env has to stay alive.
    auto& japanese = dynamic_cast<clf::japanese_environment&>(*env);

    double kana = 0, kana_exact = 0;
    for (const char* table : {"japanese-hira2romaji-dict.txt", "japanese-kata2romaji-dict.txt"}) {
        for (const auto& row : strutil::split_table(strutil::read_file(folder + "/" + table), ' ', true)) {
            kana += 1;
            // Exact means a single syllable equal to the table's romaji; a kana that converts to
            // two syllables fails even if their joined text is the same.
            kana_exact += japanese.kana_to_romaji(row[0]) == std::vector<std::string>{row[1]} ? 1 : 0;
        }
    }

    const auto readings = edict_readings(folder);
    std::vector<std::pair<std::string, std::string>> held_out;
    // Takes indices 19, 39, 59 and so on of the full sorted list. The kanji test comes after the
    // index is chosen, since filtering first would shift the positions away from the training
    // split.
    for (std::size_t i = 19; i < readings.size(); i += 20)
        if (has_kanji(readings[i].first))
            held_out.push_back(readings[i]);
    std::vector<std::pair<std::string, std::string>> words;
    // Thins the held-out words evenly: 3,500 of them give a step of 3 and the indices 0, 3, 6 up
    // to 2,997, which makes 1,000 words.
    const std::size_t step = std::max<std::size_t>(1, held_out.size() / evaluated_words);
    for (std::size_t i = 0; i < held_out.size() && words.size() < evaluated_words; i += step)
        words.push_back(held_out[i]);

    // Words read otherwise than edict reads them are listed when QL_SHOW_READINGS is set.
    const bool show = std::getenv("QL_SHOW_READINGS") != nullptr;
    double matches = 0, unreadable = 0;
    for (auto _ : state) {
        matches = unreadable = 0;
        for (const auto& [word, reading] : words) {
            try {
                const auto read = japanese.kanji_reading(word);
                // Both readings are compared as romaji, so a difference in kana spelling that
                // converts to the same syllables is not an error.
                const bool match = japanese.kana_to_romaji(read) == japanese.kana_to_romaji(reading);
                matches += match ? 1 : 0;
                if (!match && show)
                    std::printf("%s read %s, edict %s\n", word.c_str(), read.c_str(), reading.c_str());
            } catch (const clf::environment::unknown_item_error&) {
                // A word the front end cannot read also stays in the divisor of the match rate, so
                // it lowers that rate as well as showing up in this counter.
                unreadable += 1;
            }
        }
    }
    state.counters["kana_exact_%"] = 100.0 * kana_exact / kana;
    state.counters["kana"] = kana;
    state.counters["kanji_words"] = static_cast<double>(words.size());
    state.counters["romaji_match_%"] = 100.0 * matches / static_cast<double>(words.size());
    state.counters["unreadable"] = unreadable;
}
BENCHMARK(BM_JapaneseReadings)->Iterations(1)->Unit(benchmark::kMillisecond);

// Romaji syllables of a kana text whose phrases are parted by spaces.
std::vector<std::string> sung_syllables(clf::japanese_environment& japanese, const std::string& kana)
{
    std::vector<std::string> syllables;
    // Each phrase is converted on its own, so kana on the two sides of a space cannot merge into
    // one syllable.
    for (const auto& phrase : strutil::split(kana, ' ')) {
        const auto read = japanese.kana_to_romaji(phrase);
        syllables.insert(syllables.end(), read.begin(), read.end());
    }
    return syllables;
}

// Edit distance between two syllable lists.
std::size_t syllable_distance(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    // One row of the edit-distance table is enough. Before step i, row[j] is the distance between
    // the first i - 1 syllables of a and the first j of b; the starting row is the cost of
    // inserting j syllables.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is saved before it is overwritten, because it is the diagonal
            // neighbour of the next column. For ka wa against ka ha wa the row goes from 0 1 2 3
            // to 1 0 1 2 and then to 2 1 1 1, so the distance is 1, for the missing ha.
            const std::size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Share of sung morae that the front end reads right on lyric lines of public-domain songs: every
// mora that the edit distance between its syllables and the sung ones does not charge. Lines read
// wrong are listed, word by word, when the environment variable QL_SHOW_LYRICS is set.
void BM_JapaneseLyrics(benchmark::State& state)
{
    if (!registered_data(state, "edict-readings.txt"))
        return;
    const auto env = clf::environment::create("japanese", "romaji");
    auto& japanese = dynamic_cast<clf::japanese_environment&>(*env);
    // Long vowels stay as spelled: the sung kana are cut into phrases, not into the front end's
    // words, so う after お would merge on one side and not on the other.
    env->set_option("resolve_ou_to_oo", false);
    env->set_option("resolve_ei_to_ee", false);
    // Only the presence of the variable counts; an empty value or 0 turns the listing on too.
    const bool show = std::getenv("QL_SHOW_LYRICS") != nullptr;
    double morae = 0, wrong = 0, lines_right = 0;
    for (auto _ : state) {
        morae = wrong = lines_right = 0;
        for (const auto& line : bench_language::japanese_lyrics()) {
            clf::utterance lyric{env, line.written, {}};
            lyric.convert(true, false);
            std::vector<std::string> read, words;
            for (const auto& item : lyric.m_items) {
                words.push_back(item.m_text);
                for (const auto& record : item.m_records)
                    read.push_back(record.m_text);
            }
            const auto sung = sung_syllables(japanese, line.sung);
            // Capped at the number of sung syllables, because surplus syllables could otherwise
            // charge a line more than it holds: 12 read against 5 sung have a distance of at least
            // 7 but count as 5. The share of right morae therefore cannot fall below zero.
            const std::size_t distance = std::min(syllable_distance(read, sung), sung.size());
            morae += static_cast<double>(sung.size());
            wrong += static_cast<double>(distance);
            lines_right += distance == 0 ? 1 : 0;
            if (show && distance != 0)
                std::printf("%s\n  read: %s\n  sung: %s\n", strutil::join(words, '|').c_str(),
                            strutil::join(read, ' ').c_str(), strutil::join(sung, ' ').c_str());
        }
    }
    state.counters["lines"] = static_cast<double>(bench_language::japanese_lyrics().size());
    state.counters["morae"] = morae;
    state.counters["morae_right_%"] = 100.0 * (morae - wrong) / morae;
    state.counters["lines_right_%"] = 100.0 * lines_right / static_cast<double>(bench_language::japanese_lyrics().size());
}
BENCHMARK(BM_JapaneseLyrics)->Iterations(1)->Unit(benchmark::kMillisecond);

// 2,000 dictionary words, a comma after every tenth.
std::string make_lyric(const std::vector<std::string>& words, const std::string& comma)
{
    // The fixed seed makes the lyric the same in every run for the same word list. The list must
    // not be empty, since size() - 1 would wrap around to the largest index.
    std::mt19937 random(2024);
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    std::string lyric;
    for (int i = 0; i < lyric_words; ++i)
        lyric += words[pick(random)] + (i % 10 == 9 ? comma : "");
    return lyric;
}

void convert_lyric(benchmark::State& state, const std::shared_ptr<clf::environment>& env, const std::string& lyric)
{
    // The first conversion is left out of the timing, so the loop measures steady-state speed and
    // not the loading of the dictionaries.
    clf::utterance warm_up{env, lyric, {}};
    warm_up.convert(true, true); // loads the tables and models
    for (auto _ : state) {
        // A new utterance is needed for each round because convert leaves its results in the
        // object. Its construction and destruction are part of the measured time.
        clf::utterance utterance{env, lyric, {}};
        utterance.convert(true, true);
        benchmark::DoNotOptimize(utterance.m_items);
    }
    // Reports words per second; the commas are not counted as items.
    state.SetItemsProcessed(state.iterations() * lyric_words);
}

void BM_ChineseConversion(benchmark::State& state, const chinese_language& chinese)
{
    if (!registered_data(state, chinese.file))
        return;
    const auto folder = bench_language::data_folder(chinese.file).string();
    std::vector<std::string> words;
    // A word with several rows is listed once for each and is drawn that much more often. Unlike
    // in the held-out test, every word here is in the registered dictionary.
    for (const auto& row : strutil::split_table(strutil::read_file(folder + "/" + chinese.file), ' ', true))
        if (row.size() >= 3 && character_count(row[1]) >= 2)
            words.push_back(row[1]);
    convert_lyric(state, clf::environment::create(chinese.language, chinese.phoneset), make_lyric(words, ", "));
}
BENCHMARK_CAPTURE(BM_ChineseConversion, mandarin, mandarin)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChineseConversion, cantonese, cantonese)->Unit(benchmark::kMillisecond);

void BM_JapaneseConversion(benchmark::State& state)
{
    if (!registered_data(state, "edict-readings.txt"))
        return;
    std::vector<std::string> words;
    // Takes all words of the readings file, with or without kanji, and uses only their written
    // form.
    for (const auto& [word, reading] : edict_readings(bench_language::data_folder("edict-readings.txt").string()))
        words.push_back(word);
    convert_lyric(state, clf::environment::create("japanese", "romaji"), make_lyric(words, "\u3001"));
}
BENCHMARK(BM_JapaneseConversion)->Unit(benchmark::kMillisecond);

void BM_ChinesePlainReadAndSplit(benchmark::State& state, const chinese_language& chinese)
{
    const auto folder = bench_language::data_folder(chinese.file);
    if (folder.empty()) {
        state.SkipWithError("no clf-data folder: run scripts/setup first");
        return;
    }
    const std::string file = (folder / chinese.file).string();
    for (auto _ : state) {
        // The rows are destroyed at the end of each iteration with the timer running, so freeing
        // them is included.
        auto rows = strutil::split_table(strutil::read_file(file), ' ', true);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK_CAPTURE(BM_ChinesePlainReadAndSplit, mandarin, mandarin)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChinesePlainReadAndSplit, cantonese, cantonese)->Unit(benchmark::kMillisecond);

void BM_ChineseColdDictionaryLoad(benchmark::State& state, const chinese_language& chinese)
{
    const auto folder = bench_language::data_folder(chinese.file);
    if (folder.empty()) {
        state.SkipWithError("no clf-data folder: run scripts/setup first");
        return;
    }
    for (auto _ : state) {
        // Registering destroys the dictionary of the last round, which is no part of a load.
        state.PauseTiming();
        // The measurement rests on add() leaving the file unread until the dictionary is asked
        // for; any work done here falls outside the timing.
        clf::resource::add(std::make_unique<clf::multidict_resource>(
            std::make_unique<clf::table_resource>(
                std::make_unique<clf::file_resource>(chinese.dictionary, (folder / chinese.file).string()), clf::table_space),
            clf::multidict_cedict));
        state.ResumeTiming();
        // The lookup is what triggers the load being timed. Cold refers to the parsed dictionary;
        // after the first round the operating system may well serve the file from its cache, as in
        // the plain read.
        auto found = clf::resource::find(chinese.dictionary, true);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK_CAPTURE(BM_ChineseColdDictionaryLoad, mandarin, mandarin)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChineseColdDictionaryLoad, cantonese, cantonese)->Unit(benchmark::kMillisecond);

} // namespace
