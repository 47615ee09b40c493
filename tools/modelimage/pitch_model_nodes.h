#pragma once
// Small pitch models of the second to fourth generations, for the pitch-model interface's tests
// and benchmarks: a note-pitch decoder and embedding predictor (second), a joint VAE model
// (third) and a fourth-generation generator with an optional style book. All sing the phoneme
// set "ja" of the phonemes "a" and "sil" at 5 ms frames; and the phoneme duration network the
// fifth generation pairs with its generator.

#include "tools/modelimage/model_image.h"

#include <string>
#include <vector>

namespace modelimage::pitch {

node gru_decoder();
node embedding_predictor();
node joint_vae();
// "_f0g4v1" under a "_g4fgv0" generator without a style source, or under a "_g4fgv1" whose
// second child is `style` (a vector or a style book).
node gen4_generator();
node gen4_generator(node style);
// A style book of the given names; with a base style when `with_base` is set.
node gen4_style_book(const std::vector<std::string>& names, bool with_base);

// "_pdcnv0": a phoneme duration network over the phonemes "a", "k", "t" and "sil" (others
// read as "sil") whose log-duration weights make "a" long and "k" short.
node duration_network();

// A first-generation note-attribute model ("_f0mov1") at the given frame period whose network
// answers every note with the five fixed outputs. Its note normaliser maps pitch 0..100 onto
// 0..1 (so model units are semitones / 100); its transition normaliser maps every feature
// onto nearly 0.
node note_attr_model(float frame_period, const std::vector<float>& outputs);

// The exemplar table of a first-generation model: `rows` exemplars with all-zero keys (or the
// given keys, six per row), snippets of `snippet_rows` frames holding `deviation` and `fit`,
// each anchored at `anchor`.
struct exemplar_table {
    int rows = 50;
    std::vector<float> keys;
    int snippet_rows = 20;
    float deviation = 0.01f;
    float fit = 1.0f;
    std::vector<float> anchors; // empty: every anchor is `anchor`
    float anchor = 10.0f;
};
// "_f0ebv1": the attribute model, the exemplar set (a list of snippet matrices), keys, anchors.
node exemplar_model(const exemplar_table& table, node attributes);

} // namespace modelimage::pitch
