#include "tools/synthvoice/ai_voice.h"

#include "tools/modelimage/timbre_nodes.h"
#include "tools/modelimage/vocoder_nodes.h"
#include "tools/modelimage/zoo_nodes.h"

#include <cmath>

namespace synthvoice {
namespace {

using modelimage::make_node;
using modelimage::node;
using modelimage::words;

constexpr int model_input = 72; // values the vocoder modules hand a model per frame
const char* const phoneset_label = "english-arpabet";

std::vector<std::string> phoneme_classes()
{
    return {"silence", "vowel", "vowel", "consonant", "consonant", "consonant"};
}

std::string image_bytes(const node& root)
{
    const auto image = modelimage::image(root);
    return {image.begin(), image.end()};
}

node primary_phoneset()
{
    return modelimage::zoo::phoneset(2, phoneset_label, singing_phonemes(), phoneme_classes(), singing_phonemes(),
                                     {"vowel", "consonant", "silence"});
}

// Rows of one-hot phoneme, position, count and log duration; durations between 10 ms and 2 s.
node duration_network(modelimage::seeded_layers& s)
{
    const int phonemes = static_cast<int>(singing_phonemes().size());
    const int width = phonemes + 4;
    const node format =
        make_node("_durfv0",
                  {primary_phoneset(),
                   modelimage::zoo::meanstd_normalizer(std::vector<float>(static_cast<std::size_t>(width), 0.0f),
                                                       std::vector<float>(static_cast<std::size_t>(width), 1.0f)),
                   modelimage::zoo::meanstd_normalizer({0.0f}, {1.0f}),
                   modelimage::parameter_vector(std::vector<float>(static_cast<std::size_t>(phonemes), 2.0f)),
                   modelimage::parameter_vector(std::vector<float>(static_cast<std::size_t>(phonemes), 0.01f))},
                  words({width, 0}));
    return make_node("_pdcnv0", {format, s.lookahead_linear(width, 1, 1)});
}

modelimage::timbre::shape timbre_shape(const ai_model_sizes& sizes, float frame_period)
{
    modelimage::timbre::shape f;
    f.label = phoneset_label;
    f.phonemes = singing_phonemes();
    f.classes = phoneme_classes();
    f.phoneme_features = static_cast<int>(f.phonemes.size()) + 1;
    f.frame_features = 1;
    // Voicing, glottal shape, the coefficients and the generator's five band values.
    f.output_size = 2 + sizes.coefficients + 5;
    f.coef_begin = 2;
    f.coef_end = 2 + sizes.coefficients;
    f.frame_period = frame_period;
    return f;
}

node timbre_generator(modelimage::seeded_layers& s, const ai_model_sizes& sizes, float frame_period)
{
    const auto shape = timbre_shape(sizes, frame_period);
    modelimage::timbre::autoregressive_sizes a;
    a.hidden = sizes.timbre_hidden;
    a.encoding = sizes.timbre_encoding;
    a.lookahead = 1;
    return make_node("_g4tgv0",
                     {modelimage::timbre::autoregressive(s, modelimage::timbre::format(s, 1, shape), shape, a)});
}

// Model input frames: voicing, f0, glottal shape and the coefficients, then zeros.
std::vector<float> input_mean()
{
    std::vector<float> mean(model_input, 0.0f);
    mean[1] = std::log(220.0f);
    mean[2] = 1.0f;
    return mean;
}

node autoregressive_vocoder(modelimage::seeded_layers& s, const ai_model_sizes& sizes, const ai_voice_timing& timing)
{
    constexpr int bands = 2;
    constexpr int pitch_code = 2;
    constexpr int conditioning = 3;
    constexpr int encoded = model_input + pitch_code - 1;
    const int hidden = sizes.vocoder_hidden;
    const int classes = sizes.vocoder_classes;
    modelimage::writer w;
    w.i32(encoded).i32(bands).i32(timing.vocoder_rate).f32(timing.frame_period);
    w.i32(model_input).i32(0).i32(bands).i32(classes);
    w.i32(pitch_code).i32(1).i32(0);
    std::vector<float> low(model_input, -10.0f);
    std::vector<float> high(model_input, 10.0f);
    low[1] = std::log(50.0f);
    high[1] = std::log(1000.0f);
    const node format = make_node("_vocfv0",
                                  {modelimage::zoo::maxmin_normalizer(low, high, -1, 1),
                                   modelimage::zoo::meanstd_normalizer({0, 0}, {1, 1}),
                                   make_node("_ppusv0", {s.vector(3), s.vector(3)}), modelimage::none()},
                                  w.data);
    const int x = 4;
    const node output = make_node("_vwrpv0",
                                  {make_node("modm0", {s.linear(hidden, 2 * hidden)}),
                                   modelimage::zoo::multi_categorical(s, bands, hidden, classes)},
                                  words({bands, 2 * hidden}));
    const node network = make_node("_wrv0",
                                   {s.linear(bands, x), s.linear(hidden, 3 * hidden), s.linear(x, 3 * hidden),
                                    s.linear(conditioning + 1, x), output},
                                   words({bands, hidden, classes}));
    const node conditioner = make_node("modm0", {s.conv1d(3, 1, 1, encoded, conditioning), make_node("moda1")});
    return make_node("_vwrv0", {format, network, conditioner}, words({conditioning}));
}

node filter_based_vocoder(const ai_voice_timing& timing)
{
    namespace mv = modelimage::vocoder;
    mv::nhv_settings settings;
    settings.log_noise_gain = std::log(0.1f);
    const node format =
        mv::feature_format(timing.vocoder_rate, timing.frame_period, input_mean(), std::vector<float>(model_input, 1.0f));
    return mv::nhv_pipeline(1, settings, {format, mv::ltv_simple(4), mv::ltv_simple(4)});
}

} // namespace

const std::vector<std::string>& singing_phonemes()
{
    static const std::vector<std::string> names{"sil", "aa", "iy", "k", "s", "t"};
    return names;
}

ai_voice make_singing_ai_voice(ai_vocoder_kind vocoder, const ai_model_sizes& sizes, const ai_voice_timing& timing)
{
    modelimage::seeded_layers s(sizes.seed);
    ai_voice voice;
    auto& c = voice.config;
    c.m_language = "english";
    c.m_phone_set = "arpabet";
    c.m_settings.frame_period = timing.frame_period;
    c.m_settings.sample_rate = 44100.0;
    c.m_settings.vocoder_sample_rate = vocoder == ai_vocoder_kind::none ? 0.0 : timing.vocoder_rate;
    c.m_duration_type = "gen2";
    c.m_duration_model = "duration.hnni";
    c.m_timbre_type = "gen4";
    c.m_timbre_model = "timbre.hnni";
    voice.entries["duration.hnni"] = image_bytes(duration_network(s));
    voice.entries["timbre.hnni"] = image_bytes(timbre_generator(s, sizes, timing.frame_period));
    if (vocoder == ai_vocoder_kind::autoregressive) {
        c.m_vocoder_type = "gen2";
        c.m_vocoder_model = "vocoder.hnni";
        voice.entries["vocoder.hnni"] = image_bytes(autoregressive_vocoder(s, sizes, timing));
    } else if (vocoder == ai_vocoder_kind::filter_based) {
        c.m_vocoder_type = "nhv";
        c.m_vocoder_model = "vocoder.hnni";
        voice.entries["vocoder.hnni"] = image_bytes(filter_based_vocoder(timing));
    }
    return voice;
}

} // namespace synthvoice
