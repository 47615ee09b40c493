/*
 * Makes a small synthetic AI voice and turns any such voice into container bytes. The
 * configuration and the entries stay plain data between the two steps, so a caller can alter, drop
 * or add parts before writing. Writing goes through an in-memory container and throws if an entry
 * can't be stored.
 */
#include "tools/synthvoice/ai_voice.h"

#include "engine/container/container.h"
#include "engine/container/memstream.h"
#include "engine/voicedb/voice_loader.h"
#include "tools/modelimage/model_image.h"
#include "tools/synthvoice/standard_voice.h"

#include <memory>
#include <stdexcept>

namespace synthvoice {
namespace {

std::string model_bytes(int size)
{
    // A square matrix filled with one value: size 2 gives four values of 0.25. The three models
    // use different sizes, so their images differ.
    std::vector<float> values(static_cast<size_t>(size * size), 0.25f);
    const auto image = modelimage::image(modelimage::dense_matrix(size, size, values));
    return {image.begin(), image.end()};
}

} // namespace

ai_voice make_ai_voice()
{
    ai_voice voice;
    auto& c = voice.config;
    c.m_language = "english";
    c.m_phone_set = "arpabet";
    c.m_settings.frame_period = 0.01;
    c.m_duration_type = "gen2";
    c.m_duration_model = "duration.hnni";
    c.m_timbre_type = "gen3";
    c.m_timbre_model = "timbre.hnni";
    c.m_vocoder_type = "nhv";
    c.m_vocoder_model = "vocoder.hnni";
    c.m_timbre.pitch_max_note = "C6";
    c.m_vocoder.voicing_source = 1;
    c.m_vocoder.centroid_threshold = 0.5f;
    c.m_smoother.enabled = true;
    c.m_smoother.unvoiced_envelope = {0.1f, 0.2f};
    voice.entries["duration.hnni"] = model_bytes(2);
    voice.entries["timbre.hnni"] = model_bytes(3);
    voice.entries["vocoder.hnni"] = model_bytes(4);
    return voice;
}

std::string write_ai_voice(const ai_voice& voice)
{
    nofs::container c(std::make_unique<nofs::memstream>(65536), true);
    // The configuration is written before the entries, so an entry of the same name comes after
    // it.
    if (voice.write_config && !c.write_file(qlx::stored_voice_entry_name("voice-config"), config_bytes(voice.config)))
        throw std::runtime_error("synthetic voice: could not write the configuration");
    for (const auto& [name, bytes] : voice.entries) {
        if (!c.write_file(qlx::stored_voice_entry_name(name), bytes))
            throw std::runtime_error("synthetic voice: could not write " + name);
    }
    // All writes must come before this point, since the result is read from the stream that the
    // container gives up here.
    auto stream = c.release_stream();
    return nofs::stream_to_string(*stream);
}

} // namespace synthvoice
