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

} // namespace modelimage::pitch
