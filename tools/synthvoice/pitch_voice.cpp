/*
 * Wraps pitch-model entries in container bytes, either beside a complete synthetic voice or on
 * their own without a configuration.
 */
#include "tools/synthvoice/pitch_voice.h"

#include "tools/modelimage/pitch_model_nodes.h"
#include "tools/synthvoice/ai_voice.h"

namespace synthvoice {

std::string model_entry(const modelimage::node& root)
{
    const auto bytes = modelimage::image(root);
    return {bytes.begin(), bytes.end()};
}

std::string write_pitch_container(const std::map<std::string, std::string>& entries, bool with_voice)
{
    ai_voice voice;
    if (with_voice) {
        voice = make_ai_voice();
        voice.entries[voice.config.m_duration_model] = model_entry(modelimage::pitch::duration_network());
    } else {
        voice.write_config = false;
    }
    // Copied last, so a caller's entry replaces a voice entry of the same name, even the duration
    // model set above.
    for (const auto& [name, bytes] : entries)
        voice.entries[name] = bytes;
    return write_ai_voice(voice);
}

} // namespace synthvoice
