#include "tools/synthvoice/ai_singing_models.h"

#include "tools/modelimage/layer_nodes.h"
#include "tools/modelimage/timbre_nodes.h"
#include "tools/modelimage/zoo_nodes.h"
#include "tools/synthvoice/singing_language.h"

#include <cmath>

namespace synthvoice::singing_models {
namespace {

using modelimage::make_node;
using modelimage::node;
using modelimage::words;

constexpr int model_input = 72; // values the vocoder modules hand a model per frame
const char* const phoneset_label = "english-arpabet";

constexpr int silence_index = 0; // in singing_phonemes()

// The duration bound of every consonant (vowels and silence are not bounded), about its share of
// a half-second note: like a trained voice's, a consonant keeps its own length on a long note
// instead of taking a share of it.
constexpr float longest_consonant = 0.04f;

// A gate bias whose sigmoid is 0 to float precision: the unit takes its candidate and forgets.
constexpr float closed_gate = -40.0f;
// One whose sigmoid keeps all but 1/8000 of the state a step: at the vocoder's 11,025 steps a
// second, a memory of about 0.7 s.
constexpr float remembering_gate = 9.0f;

struct weights {
    weights(int rows, int cols) : rows(rows), cols(cols), values(static_cast<std::size_t>(rows * cols), 0.0f) {}
    float& at(int row, int col) { return values[static_cast<std::size_t>(row * cols + col)]; }

    int rows;
    int cols;
    std::vector<float> values;
};

std::vector<float> filled(int size, float value = 0.0f)
{
    return std::vector<float>(static_cast<std::size_t>(size), value);
}

node linear(const weights& w, const std::vector<float>& bias)
{
    return modelimage::fixed_linear(w.cols, w.rows, w.values, bias);
}

node linear(const weights& w)
{
    return linear(w, filled(w.rows));
}

// "modl1" of kernel 2 × frames + 1 holding w in its centre tap: w's values `frames` frames later.
node lookahead_linear(const weights& w, int frames)
{
    const int kernel = 2 * frames + 1;
    std::vector<node> children;
    for (int k = 0; k < kernel; ++k)
        children.push_back(modelimage::dense_matrix(w.rows, w.cols, k == frames ? w.values : filled(w.rows * w.cols)));
    children.push_back(modelimage::parameter_vector(filled(w.rows)));
    modelimage::writer settings;
    settings.i32(kernel).i32(1).i32(frames).i32(1).i32(1);
    return make_node("modl1", std::move(children), settings.data);
}

// A "modl3" GRU cell that forgets at once: its state is tanh of the first units of its input.
node forgetting_grucell(int inputs, int hidden, int passed)
{
    weights candidate(hidden, inputs);
    for (int k = 0; k < passed && k < hidden && k < inputs; ++k)
        candidate.at(k, k) = 1.0f;
    const std::vector<node> input_side{
        modelimage::dense_matrix(hidden, inputs, filled(hidden * inputs)), modelimage::parameter_vector(filled(hidden)),
        modelimage::dense_matrix(hidden, inputs, filled(hidden * inputs)),
        modelimage::parameter_vector(filled(hidden, closed_gate)),
        modelimage::dense_matrix(hidden, inputs, candidate.values), modelimage::parameter_vector(filled(hidden))};
    std::vector<node> children(input_side);
    for (int gate = 0; gate < 3; ++gate) {
        children.push_back(modelimage::dense_matrix(hidden, hidden, filled(hidden * hidden)));
        children.push_back(modelimage::parameter_vector(filled(hidden)));
    }
    return make_node("modl3", std::move(children));
}

// The models' two classes besides silence: vowels (diphthongs too) and consonants.
std::vector<std::string> phoneme_classes()
{
    std::vector<std::string> classes;
    for (const auto& name : singing_phonemes()) {
        const auto kind = singing_phoneme_class(name);
        classes.push_back(kind == "silence" ? kind : is_singing_vowel(name) ? "vowel" : "consonant");
    }
    return classes;
}

// Indices in singing_phonemes() of the phonemes of a class.
std::vector<int> phonemes_of_class(const std::string& kind)
{
    std::vector<int> indices;
    const auto classes = phoneme_classes();
    for (std::size_t k = 0; k < classes.size(); ++k)
        if (classes[k] == kind)
            indices.push_back(static_cast<int>(k));
    return indices;
}

node primary_phoneset()
{
    return modelimage::zoo::phoneset(2, phoneset_label, singing_phonemes(), phoneme_classes(), singing_phonemes(),
                                     {"vowel", "consonant", "silence"});
}

// The frames' units, in the first three places of every encoding: vowel, consonant, silence.
weights phoneme_classes_of(int phoneme_features, int encoding)
{
    weights w(encoding, phoneme_features);
    for (int v : phonemes_of_class("vowel"))
        w.at(0, v) = 1.0f;
    for (int c : phonemes_of_class("consonant"))
        w.at(1, c) = 1.0f;
    w.at(2, silence_index) = 1.0f;
    return w;
}

weights passing_first(int inputs, int outputs, int passed)
{
    weights w(outputs, inputs);
    for (int k = 0; k < passed; ++k)
        w.at(k, k) = 1.0f;
    return w;
}

} // namespace

node duration_network()
{
    const int phonemes = static_cast<int>(singing_phonemes().size());
    const int width = phonemes + 4;
    const node format =
        make_node("_durfv0",
                  {primary_phoneset(), modelimage::zoo::meanstd_normalizer(filled(width), filled(width, 1.0f)),
                   modelimage::zoo::meanstd_normalizer({0.0f}, {1.0f}),
                   modelimage::parameter_vector(filled(phonemes, longest_consonant)),
                   modelimage::parameter_vector(filled(phonemes, 0.01f))},
                  words({width, 0}));
    // Shares of the note: a consonant e^-2.5 of a vowel's, 38 ms of a half-second "k aa".
    weights shares(1, width);
    for (int c : phonemes_of_class("consonant"))
        shares.at(0, c) = -2.5f;
    return make_node("_pdcnv0", {format, lookahead_linear(shares, 1)});
}

node timbre_generator(const ai_model_sizes& sizes, float frame_period)
{
    constexpr int frame_encoding = 5;
    constexpr int decoder_conditioning = 3;
    constexpr int feedback = 2;
    constexpr int conditioning = 2;
    constexpr int style_count = 2;
    const int encoding = std::max(sizes.timbre_encoding, 3);
    const int hidden = std::max(sizes.timbre_hidden, 3);

    modelimage::timbre::shape shape;
    shape.label = phoneset_label;
    shape.phonemes = singing_phonemes();
    shape.classes = phoneme_classes();
    shape.phoneme_features = static_cast<int>(shape.phonemes.size()) + 1;
    shape.frame_features = 1;
    // Voicing, glottal shape, the coefficients and the generator's five band values.
    shape.output_size = 2 + sizes.coefficients + 5;
    shape.coef_begin = 2;
    shape.coef_end = 2 + sizes.coefficients;
    shape.dct = false;
    shape.frame_period = frame_period;
    modelimage::seeded_layers no_draws(0); // a format without a DCT draws nothing
    node format = modelimage::timbre::format(no_draws, 1, shape);

    // The decoder's state holds tanh(1) in the unit of the phoneme's class; a = 1 / tanh(1).
    const float a = 1.0f / std::tanh(1.0f);
    weights out(shape.output_size, hidden);
    std::vector<float> out_bias = filled(shape.output_size);
    out.at(0, 0) = a; // voiced while a vowel sings
    out_bias[1] = 1.0f;
    for (int i = shape.coef_begin; i < shape.coef_end; ++i) {
        out.at(i, 0) = 12.0f * a;
        out.at(i, 1) = 9.0f * a;
        out_bias[static_cast<std::size_t>(i)] = -12.0f;
    }
    const node decoder = make_node(
        "_ardev0",
        {make_node("_gstkv0",
                   {modelimage::list({forgetting_grucell(decoder_conditioning + feedback, hidden, decoder_conditioning)})},
                   words({0})),
         make_node("modm0", {linear(weights(feedback, shape.output_size)), make_node("moda1")}),
         make_node("modm0", {linear(out, out_bias)})},
        words({feedback, shape.output_size, 0, decoder_conditioning}));

    const int frame_input = encoding + 8 + conditioning + style_count;
    const node model = make_node(
        "_ftarv1",
        {std::move(format), modelimage::parameter_vector(filled(conditioning)),
         lookahead_linear(phoneme_classes_of(shape.phoneme_features, encoding), 1),
         linear(passing_first(frame_input, frame_encoding, 3)),
         linear(passing_first(frame_encoding, decoder_conditioning, 3)), decoder, modelimage::none(), modelimage::none(),
         modelimage::none()},
        modelimage::writer().i32(0).i32(frame_input).i32(decoder_conditioning + hidden).i32(style_count).data);
    return make_node("_g4tgv0", {model});
}

node autoregressive_vocoder(const ai_model_sizes& sizes, const ai_voice_timing& timing)
{
    constexpr int bands = 2;
    constexpr int pitch_code = 2;
    constexpr int conditioning = 3;
    constexpr int encoded = model_input + pitch_code - 1;
    constexpr int x = 4;
    const int hidden = std::max(sizes.vocoder_hidden, 1);
    const int classes = std::max(sizes.vocoder_classes, 2);

    modelimage::writer w;
    w.i32(encoded).i32(bands).i32(timing.vocoder_rate).f32(timing.frame_period);
    w.i32(model_input).i32(0).i32(bands).i32(classes);
    w.i32(pitch_code).i32(1).i32(0); // the step input ends with the sinusoid of the frame's pitch
    std::vector<float> low = filled(model_input, -10.0f);
    std::vector<float> high = filled(model_input, 10.0f);
    low[1] = std::log(50.0f);
    high[1] = std::log(1000.0f);
    // The lower band is interpolated to the full rate; the upper one is not heard.
    const node bank = make_node("_ppusv0", {modelimage::parameter_vector({0.5f, 1.0f, 0.5f}),
                                            modelimage::parameter_vector({0.0f, 0.0f, 0.0f})});
    const node format = make_node("_vocfv0",
                                  {modelimage::zoo::maxmin_normalizer(low, high, -1, 1),
                                   modelimage::zoo::meanstd_normalizer({0, 0}, {1, 1}), bank, modelimage::none()},
                                  w.data);

    // The step's sinusoid (its last input) goes to x[0], then through a unit that forgets at
    // once: the state's first unit is tanh of the sinusoid. Like a trained vocoder's, the second
    // unit remembers: it follows the pitch of the frames over most of a second, and stands still
    // while the vocoder rests, so what the vocoder sings depends a little on the notes before.
    weights sinusoid(x, conditioning + 1);
    sinusoid.at(0, conditioning) = 1.0f;
    weights gates(3 * hidden, x);
    std::vector<float> gate_bias = filled(3 * hidden);
    for (int k = 0; k < hidden; ++k)
        gate_bias[static_cast<std::size_t>(k)] = closed_gate;
    gates.at(2 * hidden, 0) = 1.0f;
    const bool remembers = hidden >= 2;
    if (remembers) {
        sinusoid.at(1, 0) = 1.0f;
        gate_bias[1] = remembering_gate;
        gates.at(2 * hidden + 1, 1) = 1.0f;
    }

    // The lower band's target, in the classes' mu-law scale, peaks at 0.62 (0.3 once expanded);
    // each head's logits -beta (u_c - target)^2 (less its constant) pick the nearest class u_c.
    constexpr float target_gain = 0.81f;
    constexpr float memory_gain = 0.05f;
    constexpr float beta = 1000.0f;
    weights trunk(2 * hidden, hidden);
    trunk.at(0, 0) = target_gain;
    if (remembers)
        trunk.at(0, 1) = memory_gain;
    std::vector<node> heads;
    for (int band = 0; band < bands; ++band) {
        weights head(classes, hidden);
        std::vector<float> bias = filled(classes);
        for (int c = 0; c < classes; ++c) {
            const float u = 2.0f * static_cast<float>(c) / static_cast<float>(classes - 1) - 1.0f;
            head.at(c, 0) = 2.0f * beta * u;
            bias[static_cast<std::size_t>(c)] = -beta * u * u;
        }
        heads.push_back(linear(head, bias));
    }
    const node output = make_node("_vwrpv0",
                                  {make_node("modm0", {linear(trunk)}),
                                   make_node("_mcolv0", {modelimage::list(std::move(heads))})},
                                  words({bands, 2 * hidden}));
    const node network = make_node("_wrv0",
                                   {linear(weights(x, bands)), linear(weights(3 * hidden, hidden)),
                                    linear(gates, gate_bias), linear(sinusoid), output},
                                   words({bands, hidden, classes}));

    // The sinusoid carries the pitch and the voicing its level; of the conditioning, only the
    // first pitch code goes on, to the remembering unit.
    weights pitch_code_of(conditioning, encoded);
    pitch_code_of.at(0, 1) = 1.0f;
    std::vector<node> taps;
    for (int k = 0; k < 3; ++k)
        taps.push_back(modelimage::dense_matrix(conditioning, encoded, k == 1 ? pitch_code_of.values : filled(conditioning * encoded)));
    taps.push_back(modelimage::parameter_vector(filled(conditioning)));
    const node conditioner = make_node(
        "modm0", {make_node("modl1", std::move(taps), modelimage::writer().i32(3).i32(1).i32(1).i32(1).i32(1).data),
                  make_node("moda1")});
    return make_node("_vwrv0", {format, network, conditioner}, words({conditioning}));
}

} // namespace synthvoice::singing_models
