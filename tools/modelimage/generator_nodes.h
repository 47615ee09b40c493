#pragma once
// Nodes of the neural pitch generators' tags with working shapes and seeded weights, for the
// generator tests and benchmarks. Sizes are parameters so that a benchmark can build models of
// realistic width from the same layouts.

#include "tools/modelimage/timbre_nodes.h"
#include "tools/modelimage/zoo_nodes.h"

#include <string>
#include <vector>

namespace modelimage::generators {

// The phoneme inventory every pitch format node below carries: two language sets ("ja-kana"
// and "zh-mandarin") and a default set, each of "a", "i", "n", "sil" and "br".
std::vector<std::string> pitch_phonemes();

// "_ff0pv0" (attributes 0) or "_ff0pv1" with the pitch statistics mean 60, deviation 10.
node phoneticf0_format(int attribute_size = 0, bool phoneme_classes = false, float frame_period = 0.005f);
// "_ff0p3a": ten note features.
node phoneticf0_format_v3(float frame_period = 0.005f);

struct gen5_sizes {
    int phoneme_embedding = 3;
    int language_embedding = 2;
    int note_hidden = 3;    // per direction
    int phoneme_hidden = 2; // per direction
    int frame_width = 6;
    int frame_hidden = 3; // per direction
    int condition = 4;
    int decoder_hidden = 4;
    int constants = 2;
    int attributes = 0; // the attribute variant when positive
};

// Sizes of realistic width, for the benchmarks.
gen5_sizes gen5_benchmark_sizes();

// A gen5 pitch network over phoneticf0_format(sizes.attributes); a WaveGRU decoder drawing
// through the pitch output layers, or the two-step decoder.
node f0_gen5(seeded_layers& s, const gen5_sizes& sizes, bool two_step = false);
// "_g5fgv0" around a network.
node f0_generator_gen5(node model, float base_temperature);

struct dds_sizes {
    int phoneme_embedding = 3;
    int language_embedding = 2;
    int note_hidden = 2;    // per direction
    int phoneme_hidden = 2; // per direction
    int style = 2;
    int trunk = 6;
    int condition = 4;
    int frames = 3;
    int embed = 4; // sinusoidal code length
    int gate = 4;
    int skip = 4;
    int layers = 2;
};

dds_sizes dds_benchmark_sizes();

// "_pfcev0" over note features of feature_size values.
node f0_context_encoder(seeded_layers& s, const dds_sizes& sizes, int feature_size);
// "_didsv0" (noise_dim values per frame, one output channel), "_didsf2" (three channels),
// "_ddsf3b" and "_ddsf3c" (blocks of `block` frames).
node distilled_diffusion_sampler(seeded_layers& s, const dds_sizes& sizes, int noise_dim);
node distilled_diffusion_sampler_f0v2(seeded_layers& s, const dds_sizes& sizes);
node distilled_diffusion_sampler_f0v3(seeded_layers& s, const dds_sizes& sizes, int block);
// "_f0dsv0", "_f0dsv2" or "_f0ds3b" (version 3 guided per-frame when block is 1, in blocks
// otherwise) with their format, style vector, context encoder and diffusion sampler.
node f0_distilled_sampler(seeded_layers& s, const dds_sizes& sizes, int version, int block = 1);
// "_ddfgv0", "_ddfgv2" or "_ddfg3b" around a sampler of that version.
node f0_generator_dds(node sampler, int version, float neutral_strength = 0.8f, float u_factor = 1.0f,
                      float rap_strength_factor = 0.7f);

struct timbre_encoder_sizes {
    int phoneme = 5;  // phoneme vector
    int encoding = 3; // phoneme network output
    int constant = 2;
    int language = 2; // embedding dimension; 0: no embedding child
    int style = 2;    // style weights per frame; 0: none
    int output1 = 4;
    int output2 = 3;
};

// "_vqctx1" with sequential linear networks sized for frames of every given input.
node timbre_context_encoder_v2(seeded_layers& s, const timbre_encoder_sizes& sizes);

struct rldm_sizes {
    int constant = 2;
    int language = 2;
    int style = 2;
    int stream1 = 4; // encoder output 1, the decoders' main input
    int stream2 = 3;
    int noise = 2;
    int latent = 3;
    int first_part = 4; // decoder 1 values per frame; decoder 2 gives the rest of the frame
};

// "_rldms0" over modelimage::timbre::format(version 2) with decoders that fill its frames.
node timbre_rldm_sampler(seeded_layers& s, const rldm_sizes& sizes);
// "_rldtg0": the sampler and a style book of two styles.
node codeswitching_generator(seeded_layers& s, const rldm_sizes& sizes);

struct vqvae_sizes {
    int context = 5;  // segment context vector
    int summary = 3;  // segment network output
    int token = 2;
    int phonesets = 2; // phoneset embedding dimension; 0: none
    int style = 0;
    int conditioning = 4;
    int codebooks = 2; // stages of the code sampler
    int code_dim = 3;
    int entries = 4;  // codes per codebook
    int latent = 3;
    int hidden = 5;
    int features = 4; // code sampler's output network
    int frame = 6;    // residual decoder's output
};

// "_vqctx0" producing `conditioning` values per frame.
node vq_context_encoder(seeded_layers& s, const vqvae_sizes& sizes);
// "_vqres0" with its own context encoder.
node vqvae_2d_residual(seeded_layers& s, const vqvae_sizes& sizes);
// "_fpred0" of `codebooks` stages, and "_tsgru0" around one.
node frame_pred_stack(seeded_layers& s, const vqvae_sizes& sizes);
node code_sampler(seeded_layers& s, const vqvae_sizes& sizes);

// "_vqdif0" over modelimage::timbre::format(version 2): tokens of two parts of `token` values
// each, noise of `latent` values, styles of `style` values (which must be positive).
node vqvae_sampler(seeded_layers& s, const vqvae_sizes& sizes);
// "_vqxtv0": the sampler and a style vector.
node vqx_generator(seeded_layers& s, const vqvae_sizes& sizes);

} // namespace modelimage::generators
