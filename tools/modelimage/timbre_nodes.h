#pragma once
// Nodes of the folded timbre model tags, tiny and with seeded weights, for the tests of the
// timbre models and of the generators built on them. Phonemes "a" (vowel), "k" (consonant) and
// "sil" (silence); input frames of the log pitch and one control; model frames of the voicing
// flag, the scalar, a coefficient block and five band values.

#include "tools/modelimage/layer_nodes.h"

#include <string>
#include <vector>

namespace modelimage::timbre {

struct shape {
    int phoneme_features = 4;
    int frame_features = 2;
    int output_size = 9;
    int coef_begin = 2;
    int coef_end = 4;
    bool dct = true;
    float frame_period = 0.01f;
    // The primary phone set: its label, phonemes and their classes ("vowel", "consonant" or
    // "silence"); phoneme_features must be one more than the phonemes.
    std::string label = "primary";
    std::vector<std::string> phonemes{"a", "k", "sil"};
    std::vector<std::string> classes{"vowel", "consonant", "silence"};
};

// "_ftmfv0", "_ftmfv1" or "_ftmfv2" with identity normalizers. Version 2 lists the language
// phone sets "jpn" (names unchanged) and "jpn-eng" (which maps "a" to "k").
node format(seeded_layers& s, int version, const shape& f = {}, bool postfilter = false);

// "_ftmdv0" (style 0) or "_ftmdv1" with a linear frame network.
node decoder(seeded_layers& s, node format, const shape& f, int embedding, int taps, int style);

struct predictor_sizes {
    int embedding = 3;
    int noise = 2;
    int encoding = 3;
    int hidden = 4;
    float hidden_scale = 1.0f;
    int style = 0;     // 0: "_ftagv0"
    int lookahead = 0; // phonemes the encoder waits for before it releases an encoding
};
// "_ftagv0" or "_ftagv1".
node predictor(seeded_layers& s, node format, const shape& f, const predictor_sizes& p);

struct autoregressive_sizes {
    int version = 1;
    int style_count = 2;
    int conditioning = 2;
    int language_dim = 2; // version 2 only: one row per language of a version-2 format
    int encoding = 3;
    int hidden = 4;
    bool postnet = true;
    int lookahead = 0;
};
// "_ftarv0", "_ftarv1" or "_ftarv2"; the format must be of version 2 for a language table.
node autoregressive(seeded_layers& s, node format, const shape& f, const autoregressive_sizes& a);

} // namespace modelimage::timbre
