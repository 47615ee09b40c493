#pragma once
// Synthetic AI voices for tests: a configuration and model entries that tests change to leave
// out or damage a part, and the container bytes written by the container's own writer.

#include "engine/voicedb/types/mu_voice_config.h"

#include <map>
#include <string>

namespace synthvoice {

struct ai_voice {
    qlx::config::mu_voice config;
    bool write_config = true;
    // Entry name -> bytes; "voice-config" here replaces the written configuration.
    std::map<std::string, std::string> entries;
};

// A valid voice: "gen2" duration, "gen3" timbre and "nhv" vocoder models, each a small model
// image, frame period 0.01 s, English "arpabet".
ai_voice make_ai_voice();
std::string write_ai_voice(const ai_voice& voice);

} // namespace synthvoice
