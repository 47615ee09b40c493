/*
 * Builds trees of tagged nodes for neural pitch and timbre generators, taking layers from a
 * seeded_layers source and widths from the size structs. Small helpers make recurrent and linear
 * blocks, which are nested into encoders and samplers, and these in turn into complete generators.
 * Layer widths are computed from shared sizes, so a change to one block's output has to be carried
 * into the input sums of the blocks that use it. The order of children and of data words is the
 * layout of each tag. Braced lists are evaluated left to right, so layers are requested from the
 * source in the order written there.
 */
#include "tools/modelimage/generator_nodes.h"

namespace modelimage::generators {

namespace {

// The phonemes and classes lists are parallel: entry i of one belongs to entry i of the other, so
// "a" and "i" are both vowels. The class_names list holds each distinct class once.
const std::vector<std::string> phonemes{"a", "i", "n", "sil", "br"};
const std::vector<std::string> classes{"vowel", "vowel", "nasal", "silence", "breath"};
const std::vector<std::string> class_names{"vowel", "nasal", "silence", "breath"};

// Both sets share one inventory. The language embeddings of the pitch networks have two entries,
// as many as there are sets here.
node pitch_phonesets()
{
    return list({zoo::phoneset(1, "ja-kana", phonemes, classes, {}, class_names),
                 zoo::phoneset(1, "zh-mandarin", phonemes, classes, {}, class_names)});
}

node default_phoneset()
{
    return zoo::phoneset(1, "default", phonemes, classes, {}, class_names);
}

// Needs at least three features because index 2 is written unconditionally. With the usual (x -
// mean) / deviation, a value of 70 there becomes 1, while the other features keep their values.
node pitch_statistics(int features)
{
    std::vector<float> mean(static_cast<std::size_t>(features), 0.0f);
    std::vector<float> deviation(static_cast<std::size_t>(features), 1.0f);
    mean[2] = 60.0f;
    deviation[2] = 10.0f;
    return zoo::meanstd_normalizer(mean, deviation);
}

// Two cells of equal shape, one per direction, so the layers that follow count 2 * hidden values
// per step.
node bigru(seeded_layers& s, int inputs, int hidden)
{
    return make_node("modl6", {s.grucell(inputs, hidden), s.grucell(inputs, hidden)});
}

node sequential_linear(seeded_layers& s, int inputs, int outputs)
{
    return make_node("modm0", {s.linear(inputs, outputs)});
}

// Both linear layers give 3 values, the input width of the GRU cell. The hidden state is reduced
// to the 2 values the gaussian takes. The hidden size is also written as a data word and must
// agree with the cell.
node pitch_wavegru(seeded_layers& s, int hidden, int cond_size)
{
    const node pdf = make_node("_fpolv0", {sequential_linear(s, hidden, 2), zoo::gaussian(s, 2, 1, 0.0f)}, words({0}));
    return make_node("_wgv0", {s.linear(1, 3), s.linear(cond_size, 3), pdf, s.grucell(3, hidden)},
                     words({1, hidden, 0}));
}

// Values are stored in the order given, so callers must list them in the order of the tag's
// layout.
std::vector<std::uint8_t> float_words(std::initializer_list<float> values)
{
    writer w;
    for (float v : values)
        w.f32(v);
    return w.data;
}

} // namespace

std::vector<std::string> pitch_phonemes()
{
    return phonemes;
}

// These sizes give frame_inputs = 64 + 0 + 64 + 8 + 4 + 4 = 144 in f0_gen5, projected to 128. The
// attributes size stays 0, so the plain variant is built.
gen5_sizes gen5_benchmark_sizes()
{
    gen5_sizes z;
    z.phoneme_embedding = 16;
    z.language_embedding = 4;
    z.note_hidden = 32;
    z.phoneme_hidden = 32;
    z.frame_width = 128;
    z.frame_hidden = 64;
    z.condition = 64;
    z.decoder_hidden = 128;
    z.constants = 4;
    return z;
}

// The context encoder's frame becomes 64 + 64 + 8 + 8 + 4 = 148 values with these sizes, and the
// diffusion conditioning for one noise value is 32 + 2 * 32 + 1 = 97.
dds_sizes dds_benchmark_sizes()
{
    dds_sizes z;
    z.phoneme_embedding = 16;
    z.language_embedding = 4;
    z.note_hidden = 32;
    z.phoneme_hidden = 32;
    z.style = 8;
    z.trunk = 128;
    z.condition = 64;
    z.frames = 32;
    z.embed = 32;
    z.gate = 64;
    z.skip = 64;
    z.layers = 6;
    return z;
}

// The attribute size is written only for "_ff0pv1" and sits between the class flag and the frame
// period, so the period is the second word in one form and the third in the other.
node phoneticf0_format(int attribute_size, bool phoneme_classes, float frame_period)
{
    writer w;
    w.i32(phoneme_classes ? 1 : 0);
    if (attribute_size != 0)
        w.i32(attribute_size);
    w.f32(frame_period);
    return make_node(attribute_size != 0 ? "_ff0pv1" : "_ff0pv0",
                     {pitch_phonesets(), default_phoneset(), pitch_statistics(4)}, w.data);
}

// The class flag is fixed at 0 and no attribute size is written. The statistics cover ten
// features, which must match the feature_size given to the context encoder.
node phoneticf0_format_v3(float frame_period)
{
    writer w;
    w.i32(0).f32(frame_period);
    return make_node("_ff0p3a", {pitch_phonesets(), default_phoneset(), pitch_statistics(10)}, w.data);
}

node f0_gen5(seeded_layers& s, const gen5_sizes& z, bool two_step)
{
    const int notes = 2 * z.note_hidden;
    // The sum of what is joined for one frame. With the default sizes it is 6 + 0 + 4 + 8 + 2 + 2
    // = 22; a further input has to be added here as well.
    const int frame_inputs =
        notes + z.attributes + 2 * z.phoneme_hidden + 8 + z.constants + z.language_embedding;
    const int count = static_cast<int>(phonemes.size());
    // The decoder is built before the child list, so its layers are requested from s first
    // although it is the tenth child. In the two-step form the wavenet's skip width equals
    // z.condition, the conditioning width of both WaveGRUs.
    node decoder = two_step ? make_node("_ftsav0",
                                        {pitch_wavegru(s, z.decoder_hidden, z.condition),
                                         pitch_wavegru(s, z.decoder_hidden, z.condition),
                                         zoo::noncausal_wavenet(s, 1, 4, z.condition, 2, z.condition)},
                                        words({0, 0}))
                            : pitch_wavegru(s, z.decoder_hidden, z.condition);
    std::vector<node> children{phoneticf0_format(z.attributes),
                               s.embedding(z.phoneme_embedding, count),
                               s.embedding(z.language_embedding, 2),
                               bigru(s, 4, z.note_hidden),
                               bigru(s, z.phoneme_embedding, z.phoneme_hidden),
                               sequential_linear(s, frame_inputs, z.frame_width),
                               bigru(s, z.frame_width, z.frame_hidden),
                               sequential_linear(s, 2 * z.frame_hidden, z.condition),
                               zoo::gaussian(s, z.condition, 1, 0.0f),
                               std::move(decoder),
                               s.vector(z.constants)};
    // The attribute layers are appended after the constants, which leaves the positions of the
    // earlier children unchanged. The same test picks the tag, so tag and child count stay in
    // step.
    if (z.attributes > 0) {
        children.push_back(sequential_linear(s, notes + z.constants, 4));
        children.push_back(zoo::gaussian(s, 4, z.attributes, 0.0f));
    }
    return make_node(z.attributes > 0 ? "_f0g5a0" : "_f0g5v0", std::move(children));
}

node f0_generator_gen5(node model, float base_temperature)
{
    return make_node("_g5fgv0", {std::move(model)}, float_words({base_temperature}));
}

// Default sizes give a frame of 4 + 4 + 8 + 2 + 2 = 20 values, reduced to the trunk of 6. Two
// separate layers then read the trunk: one gives the condition for the sampler's first layer, the
// other the frames part of its wavenet conditioning.
node f0_context_encoder(seeded_layers& s, const dds_sizes& z, int feature_size)
{
    const int frame = 2 * z.note_hidden + 2 * z.phoneme_hidden + 8 + z.style + z.language_embedding;
    return make_node("_pfcev0",
                     {s.embedding(z.phoneme_embedding, static_cast<int>(phonemes.size())),
                      s.embedding(z.language_embedding, 2), bigru(s, feature_size, z.note_hidden),
                      bigru(s, z.phoneme_embedding, z.phoneme_hidden), sequential_linear(s, frame, z.trunk),
                      sequential_linear(s, z.trunk, z.condition), sequential_linear(s, z.trunk, z.frames)},
                     words({0}));
}

// The condition is widened to the gate size, passed through the wavenet and reduced from skip to
// one channel. The wavenet conditioning is 3 + 2 * 4 + 1 = 12 values wide with default sizes and
// one noise value.
node distilled_diffusion_sampler(seeded_layers& s, const dds_sizes& z, int noise_dim)
{
    writer w;
    w.i32(noise_dim).i32(z.embed).f32(1000.0f);
    return make_node("_didsv0",
                     {sequential_linear(s, z.condition, z.gate),
                      zoo::noncausal_wavenet(s, z.gate, z.gate, z.skip, z.layers, z.frames + 2 * z.embed + noise_dim),
                      sequential_linear(s, z.skip, 1)},
                     w.data);
}

// The noise width is fixed at one value, so it is counted in the conditioning sum but not written
// to the data.
node distilled_diffusion_sampler_f0v2(seeded_layers& s, const dds_sizes& z)
{
    writer w;
    w.i32(z.embed).f32(1000.0f);
    return make_node("_didsf2",
                     {sequential_linear(s, z.condition, z.gate),
                      zoo::noncausal_wavenet(s, z.gate, z.gate, z.skip, z.layers, z.frames + 2 * z.embed + 1),
                      sequential_linear(s, z.skip, 3)},
                     w.data);
}

// A block of 1 selects "_ddsf3b", which stores no block word; any other value selects "_ddsf3c"
// and appends it. The second wavenet takes the first one's skip output as its input.
node distilled_diffusion_sampler_f0v3(seeded_layers& s, const dds_sizes& z, int block)
{
    writer w;
    w.i32(z.embed).f32(1000.0f);
    if (block != 1)
        w.i32(block);
    // With default sizes and blocks of 4 frames this is 3 + 8 + 4 = 15, and the first wavenet then
    // takes 4 inputs, the block itself, instead of the gate width.
    const int cond = z.frames + 2 * z.embed + block;
    const int first_inputs = block != 1 ? block : z.gate;
    return make_node(block != 1 ? "_ddsf3c" : "_ddsf3b",
                     {sequential_linear(s, z.condition, z.gate), s.linear(1, z.frames), s.linear(1, z.frames),
                      s.linear(1, z.frames), sequential_linear(s, 2 * z.frames, z.frames),
                      zoo::noncausal_wavenet(s, first_inputs, z.gate, z.skip, z.layers, cond),
                      zoo::noncausal_wavenet(s, z.skip, z.gate, z.skip, z.layers, cond), sequential_linear(s, z.skip, 1),
                      sequential_linear(s, z.skip, 1)},
                     w.data);
}

// Versions other than 1 and 2 build the third form, the only one that uses block. The feature size
// given to the encoder, 4 or 10, has to equal that of the format node beside it.
node f0_distilled_sampler(seeded_layers& s, const dds_sizes& z, int version, int block)
{
    if (version == 1)
        return make_node("_f0dsv0", {phoneticf0_format(), s.vector(z.style), f0_context_encoder(s, z, 4),
                                     distilled_diffusion_sampler(s, z, 1)});
    if (version == 2)
        return make_node("_f0dsv2", {phoneticf0_format(), s.vector(z.style), s.linear(1, z.style),
                                     f0_context_encoder(s, z, 4), distilled_diffusion_sampler_f0v2(s, z)});
    return make_node("_f0ds3b", {phoneticf0_format_v3(), s.vector(z.style), s.linear(1, z.style),
                                 f0_context_encoder(s, z, 10), distilled_diffusion_sampler_f0v3(s, z, block)});
}

// The version must be the one the sampler was built with, as it alone picks the tag. The
// rap_strength_factor is written for version 3 and ignored otherwise.
node f0_generator_dds(node sampler, int version, float neutral_strength, float u_factor, float rap_strength_factor)
{
    if (version == 3)
        return make_node("_ddfg3b", {std::move(sampler)},
                         float_words({neutral_strength, u_factor, rap_strength_factor, 0.0f}));
    return make_node(version == 2 ? "_ddfgv2" : "_ddfgv0", {std::move(sampler)},
                     float_words({neutral_strength, u_factor}));
}

// The default frame is 3 + 8 + 2 + 2 + 2 = 17 values. The network for output2 comes before the one
// for output1. A language size of 0 drops out of the sum and also leaves out the embedding child.
node timbre_context_encoder_v2(seeded_layers& s, const timbre_encoder_sizes& z)
{
    const int frame = z.encoding + 8 + z.constant + z.language + z.style;
    std::vector<node> children{sequential_linear(s, z.phoneme, z.encoding), sequential_linear(s, frame, z.output2),
                               sequential_linear(s, frame, z.output1)};
    if (z.language > 0)
        children.push_back(s.embedding(z.language, 3));
    return make_node("_vqctx1", std::move(children));
}

// The encoder takes its widths from the format's shape and from z, so its two outputs fit the
// parts below: stream2 enters the diffusion network, and stream1 is part of its conditioning and
// the main input of both decoders.
node timbre_rldm_sampler(seeded_layers& s, const rldm_sizes& z)
{
    const timbre::shape f;
    timbre_encoder_sizes e;
    e.phoneme = f.phoneme_features;
    e.constant = z.constant;
    e.language = z.language;
    e.style = z.style;
    e.output1 = z.stream1;
    e.output2 = z.stream2;
    writer w;
    w.i32(z.noise).i32(4).f32(1000.0f);
    // The 8 in the conditioning is twice the code length 4 written above, so the two must change
    // together. Default sizes give 4 + 8 + 2 = 14.
    const node diffusion = make_node("_didsv0",
                                     {sequential_linear(s, z.stream2, 4),
                                      zoo::noncausal_wavenet(s, 4, 4, 4, 2, z.stream1 + 8 + z.noise),
                                      sequential_linear(s, 4, z.latent)},
                                     w.data);
    // The first decoder is conditioned on the latent, the second on the first one's output. The
    // second fills what is left of the frame, so first_part must be smaller than f.output_size.
    return make_node("_rldms0",
                     {timbre::format(s, 2, f), s.vector(z.constant), timbre_context_encoder_v2(s, e), diffusion,
                      zoo::noncausal_wavenet(s, z.stream1, 4, 4, 2, z.latent), sequential_linear(s, 4, z.first_part),
                      zoo::noncausal_wavenet(s, z.stream1, 4, 4, 2, z.first_part),
                      sequential_linear(s, 4, f.output_size - z.first_part)});
}

// Both style vectors have z.style values, the width the encoder inside the sampler reserves for
// style in each frame.
node codeswitching_generator(seeded_layers& s, const rldm_sizes& z)
{
    return make_node("_rldtg0", {timbre_rldm_sampler(s, z),
                                 zoo::style_book({"soft", "bright"}, none(), {s.vector(z.style), s.vector(z.style)})});
}

// Default sizes make the frame 3 + 8 + 2 + 2 + 0 = 15 values. With phonesets at 0 the embedding
// child is left out and adds nothing to the sum.
node vq_context_encoder(seeded_layers& s, const vqvae_sizes& z)
{
    const int frame = z.summary + 8 + z.token + z.phonesets + z.style;
    std::vector<node> children{sequential_linear(s, z.context, z.summary), sequential_linear(s, frame, z.conditioning)};
    if (z.phonesets > 0)
        children.push_back(s.embedding(z.phonesets, 3));
    return make_node("_vqctx0", std::move(children));
}

// One vector from each codebook is joined before the first layer, 2 * 3 = 6 values by default. The
// context encoder's output width is the wavenet's conditioning width, both from z.conditioning.
node vqvae_2d_residual(seeded_layers& s, const vqvae_sizes& z)
{
    std::vector<node> books;
    for (int b = 0; b < z.codebooks; ++b)
        books.push_back(s.embedding(z.code_dim, z.entries));
    return make_node("_vqres0", {list(std::move(books)), sequential_linear(s, z.codebooks * z.code_dim, 4),
                                 zoo::noncausal_wavenet(s, 4, 4, 4, 2, z.conditioning), sequential_linear(s, 4, z.frame),
                                 vq_context_encoder(s, z)});
}

node frame_pred_stack(seeded_layers& s, const vqvae_sizes& z)
{
    std::vector<node> children;
    for (int b = 0; b < z.codebooks; ++b) {
        children.push_back(sequential_linear(s, z.features, z.entries));
        // The layer from a code back to features leads to the next stage, so the last stage has
        // none: two codebooks give 3 + 2 = 5 children.
        if (b + 1 < z.codebooks)
            children.push_back(sequential_linear(s, z.code_dim, z.features));
        children.push_back(s.embedding(z.code_dim, z.entries));
    }
    return make_node("_fpred0", std::move(children), words({z.code_dim, 0}));
}

// The GRU cell takes the latent joined with one code vector per codebook, 3 + 2 * 3 = 9 values by
// default. Its output is mapped to z.features, the input width of the first prediction stage.
node code_sampler(seeded_layers& s, const vqvae_sizes& z)
{
    return make_node("_tsgru0",
                     {frame_pred_stack(s, z), s.grucell(z.latent + z.codebooks * z.code_dim, z.hidden),
                      sequential_linear(s, z.hidden, z.features)},
                     words({z.codebooks}));
}

node vqvae_sampler(seeded_layers& s, const vqvae_sizes& z)
{
    const timbre::shape f;
    // Each stage gets its own copy of the sizes, because the same field has a different width in
    // each.
    vqvae_sizes latent_stage = z;
    latent_stage.context = f.phoneme_features;
    // Copied after the context is set, so the decoder shares the phoneme feature width. Its style
    // is then cleared, which narrows its context frame, and its output is set to fill the format's
    // frame.
    vqvae_sizes decoder_stage = latent_stage;
    decoder_stage.style = 0;
    decoder_stage.frame = f.output_size;
    vqvae_sizes code_stage = z;
    // The code sampler reads the wavenet's output rather than the raw latent, so its GRU input
    // becomes 4 + 6 = 10 values instead of 9.
    code_stage.latent = z.conditioning;
    // The embedding holds both token parts in one row of 2 * z.token values, and the data words
    // repeat z.token once for each part.
    return make_node("_vqdif0",
                     {timbre::format(s, 2, f), s.embedding(2 * z.token, 3), vq_context_encoder(s, latent_stage),
                      vqvae_2d_residual(s, decoder_stage),
                      zoo::noncausal_wavenet(s, z.latent, 4, z.conditioning, 2, z.conditioning),
                      code_sampler(s, code_stage)},
                     words({z.latent, z.token, z.token, 0}));
}

// The style vector has the same width as the style input of the sampler's first context encoder,
// since both come from z.style.
node vqx_generator(seeded_layers& s, const vqvae_sizes& z)
{
    return make_node("_vqxtv0", {vqvae_sampler(s, z), s.vector(z.style)});
}

} // namespace modelimage::generators
