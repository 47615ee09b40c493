#pragma once
// Synthetic standard voices for tests: a description that tests change to leave out or damage a
// part, and its container bytes written by the container's own writer.

#include "engine/standard/types/label_list.h"
#include "engine/voicedb/types/database_config.h"
#include "engine/voicedb/types/ruleset.h"

#include <map>
#include <string>
#include <vector>

namespace synthvoice {

struct item {
    std::string name;
    qlx::label_list labels;       // empty: no "txt" entry
    qlx::label_list point_labels; // empty: no "txtp" entry
    int thumb_frames = 0;         // 0: no thumbnail
    int acoustic_frames = 0;      // 0: no acoustic table
    int vocoder_frames = 0;       // 0: no vocoder table
    // Acoustic frames that follow the labels as a singer's would: quiet in "sil", noise in
    // unvoiced consonants, a voiced spectrum elsewhere. Otherwise every frame is a loud formula.
    bool sung_frames = false;
};

struct sub_database {
    std::string name;
    std::vector<item> items;
    bool write_config = true;
};

struct standard_voice {
    qlx::config::database config;
    bool write_master = true;
    std::vector<sub_database> subs;
    qlx::ruleset rules;
    std::vector<float> ude;
    // Unit-context networks by name, written as ("ude", name); list them in
    // config.m_unit_model_names for the loader to build them.
    std::map<std::string, std::vector<float>> unit_models;
    // Written last under their full entry names: raw or damaged entries.
    std::map<std::string, std::string> raw_entries;
};

// A valid configuration: English, "arpabet", kinds "voc" and "acou", 0.005 s acoustic frames of
// dimension 3 + 4 + 2 (split), thumbnails, sub-databases declared in group "normal".
qlx::config::database valid_database_config();
// Labels cycling through a, k, iy, n, 0.05 s each, every third flag cleared.
qlx::label_list make_labels(int count);
// subs sub-databases of items items, each with labels, a thumbnail and frame tables of frames
// frames, a small rule set and a "ude" array.
standard_voice make_standard_voice(int subs, int items, int labels, int thumb_frames, int frames);
// The container bytes.
std::string write_standard_voice(const standard_voice& voice);
// The name the voice's compact naming gives an entry.
std::string entry_of(const qlx::config::database& config, const std::string& base, const std::string& qualifier,
                     const std::string& kind = "");
// Little-endian floats as entry bytes.
std::string bytes_of(const std::vector<float>& values);
// The binary form of a configuration record.
std::string config_bytes(const qlx::config::common_base& record);

} // namespace synthvoice
