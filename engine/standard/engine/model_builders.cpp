// The loader's builders of the standard engine's models: each reads its entry, lets the model
// parse itself and hands back an owned model, or null for anything missing or malformed.

#include "engine/voicedb/database_loader.h"

#include "engine/standard/frame_variation_model.h"
#include "engine/standard/stat_model.h"
#include "engine/standard/unit_context_model.h"
#include "engine/synth/voice_transformer.h"

#include <stdexcept>

namespace qlx {

std::unique_ptr<nn::udemodel_set> database_loader_nofs::load_unit_models()
{
    const auto names = config.m_unit_model_names;
    // A voice that names no networks gets null, and so does one with a bad entry, so only the
    // config tells the two apart.
    if (names.empty())
        return nullptr;
    auto set = std::make_unique<nn::udemodel_set>();
    for (const auto& name : names) {
        std::unique_ptr<nn::udemodel> model;
        // One setting picks the class for the whole set, so plain and factorized networks never
        // mix in it.
        if (config.m_unit_model_variant == factorized_unit_models)
            model = std::make_unique<nn::udemodel_factorized>();
        else
            model = std::make_unique<nn::udemodel>();
        // One unreadable network drops those already read; a set that comes back was given a model
        // for each name, in the order of the config.
        if (!model->read(read_floats(entry_name("ude", name))))
            return nullptr;
        set->add(std::move(model));
    }
    return set;
}

std::vector<std::string> database_loader_nofs::read_unit_model_entries()
{
    std::vector<std::string> entries;
    // An empty string stands in when the container is closed, so entry i still belongs to name i.
    for (const auto& name : config.m_unit_model_names)
        entries.push_back(container->is_open() ? container->read_file(entry_name("ude", name)) : std::string());
    return entries;
}

std::unique_ptr<transformer_chain> database_loader_nofs::load_transformer_chain(const std::string& key)
{
    auto chain = std::make_unique<transformer_chain>();
    if (!chain->read_data(read_floats(entry_name(key, ""))))
        return nullptr;
    return chain;
}

std::unique_ptr<transformer_base> database_loader_nofs::load_voice_transformer()
{
    const auto& key = config.m_voice_transformer_key;
    if (key.empty())
        return nullptr;
    const auto values = read_floats(entry_name(key, ""));
    if (values.empty())
        return nullptr;
    auto transformer = std::make_unique<voice_transformer>();
    try {
        const float* end = values.data() + values.size();
        // The parser must stop exactly at the end: with 100 values, stopping at 98 means leftover
        // data and the entry is refused. read_whole runs only once that check has passed.
        if (transformer->read(values.data(), end) != end || !transformer->read_whole())
            return nullptr;
    } catch (const std::length_error&) {
        // A length_error from parsing counts as malformed data; exceptions of other types go on to
        // the caller.
        return nullptr;
    }
    transformer->posterior_scale = static_cast<float>(config.m_voice_transformer_factor);
    return transformer;
}

std::unique_ptr<frame_variation_model> database_loader_nofs::load_output_model()
{
    auto model = std::make_unique<frame_variation_model>();
    if (!model->read(read_floats(entry_name(config.m_output_model_key, ""))))
        return nullptr;
    // The limits come from the config, not from the entry, and the upper one goes first.
    model->set_limits(static_cast<float>(config.m_output_upper_limit), static_cast<float>(config.m_output_lower_limit));
    return model;
}

std::unique_ptr<stat_model> database_loader_nofs::load_stat_model(const std::string& key)
{
    auto model = std::make_unique<stat_model>();
    if (!model->parse(read_floats(entry_name(key, ""))))
        return nullptr;
    return model;
}

} // namespace qlx
