#pragma once
// Trains a joint-sequence model on word pairs, writes it in the binary or text form and measures
// it, read back as the front end reads it, on held-out words. Runs on the calling thread.

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "engine/language/jsm_training.h"

namespace clf_tools {

struct model_file {
    std::vector<std::uint8_t> bytes;
    double held_out_error_rate = 0.0; // share of held-out words whose phonemes differ; NaN for none
};

// Every `hold_out_every`-th word (0: none) is kept out of training and used for the error rate.
// Throws std::runtime_error when the written model does not read back.
model_file train_model_file(const clf::multidictionary_entries& pairs, const clf::jsm_settings& settings,
                            std::int32_t epochs, double graphone_mass, bool text_form, std::size_t hold_out_every,
                            std::ostream& progress);

// The same with the held-out words given: `held_out` maps each to its expected phonemes (first
// entry); none of them should be among the training pairs.
model_file train_model_file(const clf::multidictionary_entries& training, const clf::multidictionary_entries& held_out,
                            const clf::jsm_settings& settings, std::int32_t epochs, double graphone_mass,
                            bool text_form, std::ostream& progress);

} // namespace clf_tools
