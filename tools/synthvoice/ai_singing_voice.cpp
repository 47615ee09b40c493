/*
 * Assembles a complete AI voice in memory: a configuration that names its model entries, and
 * serialised model images stored under those same names. The duration and timbre networks are
 * built for every voice, while the requested vocoder kind decides whether a third image is added.
 * The phoneme list made here also sets the order in which the hand-weighted models index phonemes,
 * so list and models have to change together.
 */
#include "tools/synthvoice/ai_voice.h"

#include "tools/modelimage/vocoder_nodes.h"
#include "tools/synthvoice/ai_singing_models.h"
#include "tools/synthvoice/singing_language.h"

#include <cmath>

namespace synthvoice {
namespace {

using modelimage::node;

constexpr int model_input = 72; // values the vocoder modules hand a model per frame

std::string image_bytes(const node& root)
{
    const auto image = modelimage::image(root);
    return {image.begin(), image.end()};
}

// Model input frames: voicing, f0, glottal shape and the coefficients, then zeros.
std::vector<float> input_mean()
{
    std::vector<float> mean(model_input, 0.0f);
    // f0 is given in log form, about 5.39 for 220 Hz, in the second place of the frame.
    mean[1] = std::log(220.0f);
    mean[2] = 1.0f;
    return mean;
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
    // Built on the first call and kept, so the returned reference stays valid; if the language
    // data is missing the exception leaves it unbuilt and a later call tries again.
    static const std::vector<std::string> names = [] {
        // "sil" has to stay first, because the models take index 0 as silence.
        std::vector<std::string> all{"sil"};
        for (auto& name : arpabet_phonemes())
            all.push_back(std::move(name));
        return all;
    }();
    return names;
}

ai_voice make_singing_ai_voice(ai_vocoder_kind vocoder, const ai_model_sizes& sizes, const ai_voice_timing& timing)
{
    ai_voice voice;
    auto& c = voice.config;
    c.m_language = "english";
    c.m_phone_set = "arpabet";
    c.m_settings.frame_period = timing.frame_period;
    c.m_settings.sample_rate = 44100.0;
    // Without a vocoder the rate is 0, the vocoder type and model keep their defaults and no entry
    // is written.
    c.m_settings.vocoder_sample_rate = vocoder == ai_vocoder_kind::none ? 0.0 : timing.vocoder_rate;
    c.m_duration_type = "gen2";
    c.m_duration_model = "duration.hnni";
    c.m_timbre_type = "gen4";
    c.m_timbre_model = "timbre.hnni";
    voice.entries["duration.hnni"] = image_bytes(singing_models::duration_network());
    voice.entries["timbre.hnni"] = image_bytes(singing_models::timbre_generator(sizes, timing.frame_period));
    if (vocoder == ai_vocoder_kind::autoregressive) {
        c.m_vocoder_type = "gen2";
        c.m_vocoder_model = "vocoder.hnni";
        voice.entries["vocoder.hnni"] = image_bytes(singing_models::autoregressive_vocoder(sizes, timing));
    } else if (vocoder == ai_vocoder_kind::filter_based) {
        c.m_vocoder_type = "nhv";
        c.m_vocoder_model = "vocoder.hnni";
        voice.entries["vocoder.hnni"] = image_bytes(filter_based_vocoder(timing));
    }
    return voice;
}

} // namespace synthvoice
