// Writes seed inputs for the voice-database fuzzers from the synthetic voice writer, one folder
// per fuzzer under the folder given: config/, labels/, rules/ and sgm/.

#include "engine/container/frame_codec.h"
#include "engine/signal/frame.h"
#include "engine/voicedb/types/config_file.h"
#include "engine/voicedb/types/label_file.h"
#include "engine/voicedb/types/sgm_fields.h"
#include "engine/voicedb/types/sub_config.h"
#include "fuzz/seed_folder.h"
#include "tools/synthvoice/ai_voice.h"
#include "tools/synthvoice/standard_voice.h"
#include "tools/synthvoice/vocoder_frames.h"

#include <filesystem>
#include <fstream>

namespace {

// Makes the subfolder on every call, as main creates none of them itself; an existing file of that
// name is replaced.
void save(const std::filesystem::path& folder, const std::string& name, const std::string& bytes)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

// The writer collects its output in its own buffer, so the text is returned as a string that
// outlives it.
std::string text_form(const qlx::config::common_base& record)
{
    qlx::config_text writer;
    writer.write_record(record);
    return writer.buffer;
}

} // namespace

int main(int argc, char** argv)
{
    const auto seeds = seed_folder(argc, argv);
    if (!seeds)
        return 2;
    const std::filesystem::path& root = *seeds;
    const auto voice = synthvoice::make_standard_voice(1, 1, 6, 2, 0);
    const auto ai = synthvoice::make_ai_voice();
    qlx::config::sub items;
    // The only seed record filled by hand here; the other configurations come from the synthetic
    // voices.
    items.m_items = {"a", "b", "c"};
    save(root / "config", "database", synthvoice::config_bytes(voice.config));
    save(root / "config", "voice", synthvoice::config_bytes(ai.config));
    save(root / "config", "sub", synthvoice::config_bytes(items));
    save(root / "config", "voice-text", text_form(ai.config));

    qlx::label_binary labels;
    labels.write(synthvoice::make_labels(6));
    save(root / "labels", "binary", labels.buffer);
    qlx::label_text text_labels;
    text_labels.write(synthvoice::make_labels(3));
    save(root / "labels", "text", text_labels.buffer);

    qlx::ruleset_binary rules;
    rules.write(voice.rules);
    save(root / "rules", "binary", rules.buffer);
    qlx::ruleset_text text_rules;
    text_rules.write(voice.rules);
    save(root / "rules", "text", text_rules.buffer);

    // The configuration table serves only to derive the field specs. They are held separately, so
    // the table is freed at once and the specs serve all four frames below.
    sgm_member_table* config = synthvoice::make_vocoder_configuration();
    nofs::frame_specs specs;
    specs.fields = qlx::sgm_frame_specs(*config);
    sgm_delete_member_table(config);
    for (int i = 0; i < 4; ++i) {
        sgm_member_table* frame = synthvoice::make_vocoder_frame(i);
        // The leading zero is the byte the sgm fuzzer takes as its mask of fields to turn into
        // byte arrays. With no bit set, all fields keep their kind and the encoded frame after it
        // is decoded as written.
        std::string bytes(1, '\0');
        nofs::encode_frame_bytes(specs, qlx::encode_sgm_frame(*frame), bytes);
        // The frame table belongs to this loop and is not needed once encoded; without this call
        // each pass would leak one.
        sgm_delete_member_table(frame);
        save(root / "sgm", "frame" + std::to_string(i), bytes);
    }
    return 0;
}
