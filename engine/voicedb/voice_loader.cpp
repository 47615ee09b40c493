/*
 * Opens a voice container, parses its configuration and checks that the models it names exist,
 * before anything is built from them. The constructor runs these steps in order and stops at the
 * first failure, leaving the reason in m_problem; an empty m_problem is what makes the loader
 * valid. Only the presence of a model entry is tested here, not its content. The read methods take
 * stored names, so a logical name has to go through resolve_entry_name first.
 */
#include "engine/voicedb/voice_loader.h"

#include "engine/synth/types/frame_period.h"
#include "engine/synth/types/synth_settings.h"
#include "engine/voicedb/types/config_file.h"
#include "engine/voicedb/types/scramble.h"

#include <climits>

namespace qlx {
namespace {

const char* const config_entry = "voice-config";
const char* const stored_config_entry = "\xF1";

// What the engine requires of each timbre type: the configuration field naming the entry.
const std::string* timbre_entry(const config::mu_voice& voice, std::string& second)
{
    const std::string& type = voice.m_timbre_type;
    // The one type with two models: the decoder name is returned and the predictor name goes out
    // through second, which the other types leave untouched.
    if (type == "gen2") {
        second = voice.m_timbre_predictor_model;
        return &voice.m_timbre_decoder_model;
    }
    if (type == "gen3" || type == "gen4" || type == "vqx")
        return &voice.m_timbre_model;
    if (type == "dds")
        return &voice.m_timbre_predictor_model;
    // Null means an unknown type. A known type whose field is empty still returns a pointer, and
    // check_model reports that case with its own message.
    return nullptr;
}

} // namespace

std::string stored_voice_entry_name(std::string name)
{
    // Computed once, on the first call; C++ guarantees that the initialisation of a local static
    // is thread-safe.
    static const std::string stored = scramble_name(config_entry);
    // Both names are compared in scrambled form. A name of another length is returned without
    // being scrambled.
    if (name.size() == stored.size() && scramble_name(name) == stored)
        return stored_config_entry;
    return name;
}

std::string voice_loader_base::map_entry_name(std::string name)
{
    return stored_voice_entry_name(std::move(name));
}

voice_loader_nofs::voice_loader_nofs(std::unique_ptr<nofs::stream> stream)
    : container(std::make_unique<nofs::container>(std::move(stream), false))
{
    if (!container->is_open()) {
        m_problem = "The file is not a voice container (" + container->open_error() + ").";
        return;
    }
    const std::string bytes = read_entry(voice_loader_base::map_entry_name(config_entry));
    if (bytes.empty()) {
        m_problem = "The voice has no configuration.";
        return;
    }
    // The parser takes a 32-bit length, so a larger entry is refused before the cast could change
    // its size.
    config_binary reader;
    // A configuration read only in part is not applied at all.
    if (bytes.size() > INT32_MAX || !reader.read_record(config, bytes.data(), static_cast<std::int32_t>(bytes.size()))) {
        config = config::mu_voice();
        m_problem = "The configuration of the voice is damaged.";
        return;
    }
    m_problem = validate();
}

// Returns the first problem found, or an empty string for a usable voice. Each model's type is
// settled before its entry is looked up, because the type decides which field names the entry.
std::string voice_loader_nofs::validate()
{
    if (!is_usable_frame_period(config.m_settings.frame_period))
        return "The voice configuration gives no usable frame period.";
    if (config.m_duration_type != "gen2")
        return "The voice has no duration model of a known kind.";
    std::string problem = check_model("duration", config.m_duration_model);
    if (!problem.empty())
        return problem;
    std::string second;
    const std::string* timbre = timbre_entry(config, second);
    if (timbre == nullptr)
        return "The voice has no timbre model of a known kind.";
    problem = check_model("timbre", *timbre);
    // second is filled for this type only; checking it for another would report a predictor that
    // the voice does not need.
    if (problem.empty() && config.m_timbre_type == "gen2")
        problem = check_model("timbre predictor", second);
    if (!problem.empty())
        return problem;
    // The vocoder is optional: without a type the voice is accepted and the vocoder model field is
    // not looked at.
    if (config.m_vocoder_type.empty())
        return {};
    if (config.m_vocoder_type != "gen2" && config.m_vocoder_type != "nhv")
        return "The voice has a vocoder of an unknown kind.";
    return check_model("vocoder", config.m_vocoder_model);
}

std::string voice_loader_nofs::check_model(const std::string& role, const std::string& entry)
{
    // Tested before the lookup, so that the message tells a field left empty from an entry that is
    // named but absent.
    if (entry.empty())
        return "The voice names no " + role + " model.";
    if (!container->exists(resolve_entry_name(entry)))
        return "The " + role + " model '" + entry + "' is missing from the voice.";
    return {};
}

std::string voice_loader_nofs::resolve_entry_name(const std::string& name)
{
    return map_entry_name(name);
}

std::string voice_loader_nofs::read_entry(const std::string& stored_name)
{
    return container->read_file(stored_name);
}

int64_t voice_loader_nofs::read_entry_into(const std::string& stored_name, nofs::byte_buffer& into)
{
    return container->read_file_into(stored_name, into);
}

std::unique_ptr<nofs::stream> voice_loader_nofs::release_stream()
{
    return container->release_stream();
}

// Reads the raw bytes from the container again; the parsed config is neither used nor changed.
std::string voice_loader_nofs::read_config_bytes()
{
    return read_entry(resolve_entry_name(config_entry));
}

} // namespace qlx
