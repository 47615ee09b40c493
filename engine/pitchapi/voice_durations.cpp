#include "engine/pitchapi/voice_durations.h"

#include "engine/inference/loader.h"
#include "engine/models/families/duration/phoneme_duration_cnn.h"
#include "engine/pitchapi/cnn_duration_source.h"
#include "engine/voicedb/voice_loader.h"

namespace qlx {

std::unique_ptr<f0_duration_source> voice_duration_source(voice_loader_nofs& voice, hnni::loader& loader)
{
    // An invalid voice may name no duration model at all; asking it for one is the caller's
    // failure to report, not something to build on.
    if (!voice.is_valid())
        return nullptr;
    const std::string bytes = voice.read_entry(voice.resolve_entry_name(voice.config.m_duration_model));
    std::unique_ptr<hnni::component> root =
        loader.load(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    auto* network = dynamic_cast<qlslab::phoneme_duration_cnn*>(root.get());
    if (network == nullptr)
        return nullptr;
    root.release();
    return std::make_unique<cnn_duration_source>(std::unique_ptr<qlslab::phoneme_duration_cnn>(network));
}

} // namespace qlx
