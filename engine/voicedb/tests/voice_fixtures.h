#pragma once
// Opening synthetic voices written by the project's own writer.

#include "engine/container/memstream.h"
#include "engine/voicedb/database_loader.h"
#include "engine/voicedb/voice_loader.h"
#include "tools/synthvoice/ai_voice.h"
#include "tools/synthvoice/standard_voice.h"

#include <memory>
#include <string>

namespace qlx::testing {

inline std::unique_ptr<nofs::stream> stream_of(const std::string& bytes)
{
    return std::make_unique<nofs::memstream>(bytes.data(), bytes.size(), 4096);
}

inline std::unique_ptr<database_loader_nofs> open_standard(const synthvoice::standard_voice& voice)
{
    return std::make_unique<database_loader_nofs>(stream_of(synthvoice::write_standard_voice(voice)), 1);
}

inline std::unique_ptr<voice_loader_nofs> open_ai(const synthvoice::ai_voice& voice)
{
    return std::make_unique<voice_loader_nofs>(stream_of(synthvoice::write_ai_voice(voice)));
}

// Registers the language data the runtime database's language environment loads, as the studio does.
void register_phonemes();

} // namespace qlx::testing
