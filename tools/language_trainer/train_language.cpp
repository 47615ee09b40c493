// Trains the models of the Chinese and Japanese language data and reports how well each does on
// words it did not see (every twentieth word, in sorted order, is held out).
//
//   clf_train_language chinese <data folder> <mandarin|cantonese> <phoneme set> <model file> [words] [epochs]
//   clf_train_language kanji <readings file> <dictionary words> <model file> [epochs] [characters per graphone]
//   clf_train_language romaji <data folder> <readings file> <model file> [words] [epochs]
//   clf_train_language tokenizer <dictionary words> <model file> [passes]
//
// A model file ending in ".txt" gets the text form, any other the binary form. The readings file
// is the "word reading" list that tools/japanese_converter writes from edict; the dictionary
// words are the "word reading cost kind" list it writes from mecab-ipadic. The kanji model holds
// out every twentieth edict word (in sorted order) and reports its error rate on them.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/language/environment.h"
#include "engine/language/language_data.h"
#include "engine/language/strutil.h"
#include "engine/language/tokenizer.h"
#include "tools/cmudict_converter/jsm_binary_writer.h"
#include "tools/language_trainer/dictionary_words.h"
#include "tools/language_trainer/half_floats.h"
#include "tools/language_trainer/model_file.h"
#include "tools/language_trainer/training_pairs.h"

namespace {

constexpr std::size_t held_out_every = 20;
constexpr double graphone_mass = 0.99;
constexpr double kanji_graphone_mass = 0.999;

bool save(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    if (clf_tools::save_file_atomically(path, bytes)) {
        std::cout << "Wrote " << bytes.size() << " bytes to " << path << std::endl;
        return true;
    }
    std::cerr << "cannot write " << path << "\n";
    return false;
}

std::shared_ptr<const clf::multidictionary_entries> dictionary(const std::string& name)
{
    const auto found = clf::resource::find(name, true);
    const auto* resource = dynamic_cast<const clf::multidict_resource*>(found.get());
    const auto entries = resource != nullptr ? resource->entries() : nullptr;
    return entries != nullptr ? std::make_shared<const clf::multidictionary_entries>(entries->to_entries()) : nullptr;
}

int train_model(const clf::multidictionary_entries& pairs, const clf::jsm_settings& settings, int epochs,
                const std::string& path)
{
    const auto start = std::chrono::steady_clock::now();
    const auto written = clf_tools::train_model_file(pairs, settings, epochs, graphone_mass,
                                                     strutil::get_extension(path) == "txt", held_out_every, std::cout);
    std::cout << "Trained in " << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
              << " s; held-out word error rate " << 100.0 * written.held_out_error_rate << " %" << std::endl;
    return save(path, written.bytes) ? 0 : 1;
}

std::vector<std::string> read_lines(const std::string& path)
{
    return strutil::split_lines(strutil::read_file(path), true);
}

// The first `limit` entries in key order, so a run can be bounded in time.
clf::multidictionary_entries first_entries(const clf::multidictionary_entries& entries, std::size_t limit)
{
    const auto keys = clf_tools::sorted_keys(entries);
    // Spread over the whole list rather than its first letters.
    clf::multidictionary_entries taken;
    const std::size_t step = std::max<std::size_t>(1, keys.size() / std::max<std::size_t>(1, limit));
    for (std::size_t i = 0; i < keys.size() && taken.size() < limit; i += step)
        taken[keys[i]] = entries.at(keys[i]);
    return taken;
}

int train_chinese(const std::vector<std::string>& args)
{
    const std::string language = args[1];
    const std::string phoneset = args[2];
    clf::register_language_data(args[0]);
    const auto words = dictionary(language == "cantonese" ? "cedict-canto" : "cedict");
    const auto syllables = dictionary(language + "-" + phoneset + "-dict");
    if (!words || !syllables) {
        std::cerr << "cannot read the " << language << " dictionaries in " << args[0] << "\n";
        return 1;
    }
    const std::size_t limit = args.size() > 4 ? std::stoul(args[4]) : 20000;
    const int epochs = args.size() > 5 ? std::stoi(args[5]) : 3;
    clf::jsm_settings settings;
    settings.max_graphemes = 3;
    return train_model(clf_tools::chinese_romanised_words(*words, *syllables, limit), settings, epochs, args[3]);
}

int train_kanji(const std::vector<std::string>& args)
{
    const auto edict_lines = read_lines(args[0]);
    const auto held_out = clf_tools::edict_held_out(edict_lines);
    std::set<std::string> held_out_words;
    for (const auto& [word, reading] : held_out)
        held_out_words.insert(word);
    const auto words = clf_tools::read_dictionary_words(read_lines(args[1]));
    if (words.empty()) {
        std::cerr << "no words in " << args[1] << "\n";
        return 1;
    }
    const auto pairs = clf_tools::weighted_kanji_readings(words, clf_tools::kanji_readings(edict_lines), held_out_words);
    const int epochs = args.size() > 3 ? std::stoi(args[3]) : 3;
    clf::jsm_settings settings;
    settings.max_graphemes = args.size() > 4 ? std::stoi(args[4]) : 1;
    settings.max_phonemes = 4;
    // Every character is read: kana are read as written in the end, so a kanji that took their
    // sound into its own reading would have it twice.
    settings.allow_empty_phonemes = false;
    const auto start = std::chrono::steady_clock::now();
    // Rare graphones stay: the iteration mark repeats each kanji's reading through one of its own.
    const auto written = clf_tools::train_model_file(pairs, held_out, settings, epochs, kanji_graphone_mass,
                                                     strutil::get_extension(args[2]) == "txt", std::cout);
    std::cout << "Trained in " << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
              << " s; held-out edict word error rate " << 100.0 * written.held_out_error_rate << " %" << std::endl;
    return save(args[2], written.bytes) ? 0 : 1;
}

int train_romaji(const std::vector<std::string>& args)
{
    clf::register_language_data(args[0]);
    const auto japanese = clf::environment::create("japanese", "romaji");
    const std::size_t limit = args.size() > 3 ? std::stoul(args[3]) : 20000;
    const int epochs = args.size() > 4 ? std::stoi(args[4]) : 3;
    const auto readings = first_entries(clf_tools::kanji_readings(read_lines(args[1])), limit);
    clf::jsm_settings settings;
    settings.max_graphemes = 3;
    return train_model(clf_tools::romaji_words(*japanese, readings), settings, epochs, args[2]);
}

int train_tokenizer(const std::vector<std::string>& args)
{
    const int passes = args.size() > 2 ? std::stoi(args[2]) : 3;
    const auto words = clf_tools::read_dictionary_words(read_lines(args[0]));
    if (words.empty()) {
        std::cerr << "no words in " << args[0] << "\n";
        return 1;
    }
    std::mt19937 random(2024);
    clf::tokenizer model(12, 14, 2, 2, 2, 2, 0.9, 0.1);
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < passes; ++pass)
        std::cout << "Pass " << pass + 1 << ": running accuracy " << model.train(clf_tools::phrase_stream(words, random))
                  << std::endl;
    std::cout << "Trained in " << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
              << " s" << std::endl;
    return save(args[1], clf_tools::half_bytes(model.to_floats())) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "chinese" && args.size() >= 4)
        return train_chinese(args);
    if (command == "kanji" && args.size() >= 3)
        return train_kanji(args);
    if (command == "romaji" && args.size() >= 3)
        return train_romaji(args);
    if (command == "tokenizer" && args.size() >= 2)
        return train_tokenizer(args);
    std::cerr << "usage:\n"
                 "  clf_train_language chinese <data folder> <mandarin|cantonese> <phoneme set> <model file> [words] [epochs]\n"
                 "  clf_train_language kanji <readings file> <dictionary words> <model file> [epochs] [characters per graphone]\n"
                 "  clf_train_language romaji <data folder> <readings file> <model file> [words] [epochs]\n"
                 "  clf_train_language tokenizer <dictionary words> <model file> [passes]\n";
    return 2;
}
