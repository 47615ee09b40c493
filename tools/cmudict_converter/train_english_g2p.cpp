// Trains the English grapheme-to-phoneme model on the pronouncing dictionary of a language-data
// folder, holding out every twentieth word (in sorted order), writes the model in the binary
// format and reports the word error rate on the held-out words.
//
//   clf_train_english_g2p <language-data folder> <model file> [epochs] [graphone mass] [max letters] [max phonemes] [empty phonemes]
//
// The graphone table is pruned to the most probable graphones that together exceed the given
// probability mass: decoding considers every graphone of the table, and the training leaves
// hundreds of thousands of graphones with vanishing probability.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "engine/language/jsm_resource.h"
#include "engine/language/jsm_training.h"
#include "engine/language/language_data.h"
#include "engine/language/strutil.h"
#include "engine/language/table_resources.h"
#include "tools/cmudict_converter/jsm_binary_writer.h"

namespace {

std::vector<std::string> without_stress(std::vector<std::string> phonemes)
{
    for (auto& phoneme : phonemes)
        while (!phoneme.empty() && phoneme.back() >= '0' && phoneme.back() <= '9')
            phoneme.pop_back();
    return phonemes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: clf_train_english_g2p <language-data folder> <model file> [epochs] [graphone mass] [max letters] [max phonemes] [empty phonemes]\n";
        return 2;
    }
    const std::string folder = argv[1];
    const std::string model_path = argv[2];
    const int epochs = argc > 3 ? std::atoi(argv[3]) : 2;
    const double graphone_mass = argc > 4 ? strutil::parse_double(argv[4]) : 0.95;
    clf::jsm_settings settings;
    settings.max_graphemes = argc > 5 ? std::atoi(argv[5]) : settings.max_graphemes;
    settings.max_phonemes = argc > 6 ? std::atoi(argv[6]) : settings.max_phonemes;
    settings.allow_empty_phonemes = argc > 7 ? std::string(argv[7]) == "true" : settings.allow_empty_phonemes;

    clf::register_language_data(folder);
    const auto found = clf::resource::find("cmudict", true);
    const auto* dictionary = dynamic_cast<const clf::multidict_resource*>(found.get());
    const auto stored = dictionary != nullptr ? dictionary->entries() : nullptr;
    const auto entries = stored != nullptr ? std::make_shared<const clf::multidictionary_entries>(stored->to_entries()) : nullptr;
    if (!entries) {
        std::cerr << "cannot read the pronouncing dictionary in " << folder << "\n";
        return 1;
    }

    std::vector<std::string> words;
    for (const auto& [word, pronunciations] : *entries)
        words.push_back(word);
    std::sort(words.begin(), words.end());
    clf::multidictionary_entries training;
    std::vector<std::string> held_out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i % 20 == 19)
            held_out.push_back(words[i]);
        else
            training[words[i]] = entries->at(words[i]);
    }
    std::cout << "Training on " << training.size() << " words, holding out " << held_out.size() << std::endl;

    const auto start = std::chrono::steady_clock::now();
    const auto model = clf::train(training, epochs, settings, std::cout);
    const double kept = model->graphones.prune(graphone_mass);
    std::cout << "Pruned the graphones to a mass of " << graphone_mass << ": kept " << 100.0 * kept << " %" << std::endl;
    const auto bytes = clf_tools::write_jsm_binary(*model);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!clf_tools::save_file_atomically(model_path, bytes)) {
        std::cerr << "cannot write " << model_path << "\n";
        return 1;
    }
    std::cout << "Trained in " << seconds << " s; wrote " << bytes.size() << " bytes to " << model_path << std::endl;

    // Evaluate the model as the environments see it: read back from its binary form.
    clf::jsm_resource written(std::make_unique<clf::binary_resource>("model", bytes));
    clf::jsm_model loaded;
    if (!written.load() || !loaded.load_from_resource(&written)) {
        std::cerr << "the written model does not load\n";
        return 1;
    }
    std::size_t errors = 0;
    std::size_t errors_ignoring_stress = 0;
    for (const auto& word : held_out) {
        const auto predicted = loaded.pronounce_word(word);
        const auto& references = entries->at(word);
        if (std::find(references.begin(), references.end(), predicted) == references.end())
            ++errors;
        const bool matches_without_stress = std::any_of(references.begin(), references.end(), [&](const auto& reference) {
            return without_stress(reference) == without_stress(predicted);
        });
        if (!matches_without_stress)
            ++errors_ignoring_stress;
    }
    const double total = static_cast<double>(held_out.size());
    std::cout << "Held-out word error rate: " << 100.0 * static_cast<double>(errors) / total << " % (ignoring stress: "
              << 100.0 * static_cast<double>(errors_ignoring_stress) / total << " %) over " << held_out.size() << " words"
              << std::endl;
    return 0;
}
