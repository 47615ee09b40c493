#pragma once
// Synthetic AI voices for tests: a configuration and model entries that tests change to leave
// out or damage a part, and the container bytes written by the container's own writer.

#include "engine/voicedb/types/mu_voice_config.h"
#include "tools/synthvoice/singing_language.h"

#include <map>
#include <string>
#include <vector>

namespace synthvoice {

struct ai_voice {
    qlx::config::mu_voice config;
    bool write_config = true;
    // Entry name -> bytes; "voice-config" here replaces the written configuration.
    std::map<std::string, std::string> entries;
};

// A valid voice: "gen2" duration, "gen3" timbre and "nhv" vocoder models, each a small model
// image, frame period 0.01 s, English "arpabet".
ai_voice make_ai_voice();
std::string write_ai_voice(const ai_voice& voice);

// Sizes of the models of a singing voice: tiny by default; a benchmark asks for widths like a
// real voice's.
struct ai_model_sizes {
    int coefficients = 64; // spectral coefficients per frame, before the five band values
    int timbre_hidden = 4;
    int timbre_encoding = 3;
    int vocoder_hidden = 6;
    int vocoder_classes = 16;

    // A timbre network of 256, an encoding of 64 and an autoregressive vocoder GRU of 256 with
    // 256 classes per band.
    static ai_model_sizes of_a_real_voice()
    {
        ai_model_sizes s;
        s.timbre_hidden = 256;
        s.timbre_encoding = 64;
        s.vocoder_hidden = 256;
        s.vocoder_classes = 256;
        return s;
    }
};

enum class ai_vocoder_kind { none, autoregressive, filter_based };

// The frame period every model of a singing voice works with, and its vocoder's rate.
struct ai_voice_timing {
    float frame_period = 0.005f;
    int vocoder_rate = 22050;
};

// A voice whose models all load and sing: a "gen2" duration network with one phoneme of
// look-ahead, a "gen4" autoregressive timbre generator, and an autoregressive ("gen2") or
// filter-based ("nhv") vocoder or none; English "arpabet" with the phonemes of
// singing_phonemes(), 44,100 Hz output, and by default 0.005 s frames and a 22,050 Hz vocoder.
// The weights are chosen so that the autoregressive vocoder sings vowels at the notes' pitch and
// falls silent in rests (see ai_singing_models.h).
ai_voice make_singing_ai_voice(ai_vocoder_kind vocoder = ai_vocoder_kind::autoregressive,
                               const ai_model_sizes& sizes = {}, const ai_voice_timing& timing = {});
// "sil" and every "arpabet" phoneme.
const std::vector<std::string>& singing_phonemes();

} // namespace synthvoice
