/*
 * Trains a joint-sequence model, prunes and serialises it, then loads the bytes again and scores
 * the loaded copy on words kept out of training. The first overload only splits the pairs and
 * hands over to the second, which does the work. Because the score comes from the reloaded copy,
 * it includes whatever pruning and the written form lose.
 */
#include "tools/language_trainer/model_file.h"

#include <limits>
#include <ostream>
#include <stdexcept>

#include "engine/language/jsm_resource.h"
#include "engine/language/strutil.h"
#include "tools/cmudict_converter/jsm_binary_writer.h"
#include "tools/language_trainer/training_pairs.h"

namespace clf_tools {

namespace {

std::unique_ptr<clf::jsm_model> read_back(const std::vector<std::uint8_t>& bytes, bool text_form)
{
    auto loaded = std::make_unique<clf::jsm_model>();
    if (text_form) {
        loaded->load_from_rows(strutil::split_table(std::string(bytes.begin(), bytes.end()), '\t', true));
    } else {
        clf::jsm_resource written(std::make_unique<clf::binary_resource>("model", bytes));
        if (written.load())
            loaded->load_from_resource(&written);
    }
    // A binary resource that fails to load leaves the model empty, so both forms' failures end up
    // here.
    if (!loaded->is_loaded())
        throw std::runtime_error("the written model does not read back");
    return loaded;
}

} // namespace

model_file train_model_file(const clf::multidictionary_entries& pairs, const clf::jsm_settings& settings,
                            std::int32_t epochs, double graphone_mass, bool text_form, std::size_t hold_out_every,
                            std::ostream& progress)
{
    const auto [training, held_out_words] = hold_out(pairs, hold_out_every);
    clf::multidictionary_entries held_out;
    // The split returns only the names of the held-out words, so their pronunciations are fetched
    // from the full set.
    for (const auto& word : held_out_words)
        held_out[word] = pairs.at(word);
    return train_model_file(training, held_out, settings, epochs, graphone_mass, text_form, progress);
}

model_file train_model_file(const clf::multidictionary_entries& training, const clf::multidictionary_entries& held_out,
                            const clf::jsm_settings& settings, std::int32_t epochs, double graphone_mass,
                            bool text_form, std::ostream& progress)
{
    progress << "Training on " << training.size() << " words, holding out " << held_out.size() << std::endl;
    const auto model = clf::train(training, epochs, settings, progress);
    // Pruning has to come before writing, or the file would hold the unpruned model.
    model->graphones.prune(graphone_mass);

    model_file written;
    if (text_form) {
        const std::string text = strutil::join_table(model->to_rows(), '\t', false);
        written.bytes.assign(text.begin(), text.end());
    } else {
        written.bytes = write_jsm_binary(*model);
    }
    const auto loaded = read_back(written.bytes, text_form);
    std::size_t errors = 0;
    // A word counts as one error however many phonemes differ, and only its first pronunciation is
    // accepted; a word with no pronunciation is an error too.
    for (const auto& [word, pronunciations] : held_out)
        if (pronunciations.empty() || loaded->pronounce_word(word) != pronunciations.front())
            ++errors;
    written.held_out_error_rate = held_out.empty() ? std::numeric_limits<double>::quiet_NaN()
                                                   : static_cast<double>(errors) / static_cast<double>(held_out.size());
    return written;
}

} // namespace clf_tools
