/*
 * Turns small model images into named container entries, packs them into container bytes and opens
 * those bytes as a pitch model. The entry helpers each serialise one network; a test collects them
 * in an entry_map under the names it wants and hands the map to from_container. The generators
 * from pitch_engines.h are built from fixed seeds, so repeated calls describe the same model.
 */
#pragma once
// Pitch-model container entries and containers for the factory and front-door tests.

#include "engine/container/memstream.h"
#include "engine/pitchapi/f0model_factory.h"
#include "engine/pitchapi/tests/pitch_engines.h"
#include "tools/modelimage/pitch_model_nodes.h"
#include "tools/synthvoice/pitch_voice.h"

#include <map>
#include <string>

namespace pitchapi_test {

using entry_map = std::map<std::string, std::string>;

inline std::string gen1_entry()
{
    return synthvoice::model_entry(modelimage::pitch::exemplar_model(
        {}, modelimage::pitch::note_attr_model(0.005f, {0.0f, 0.005f, 0.0f, 0.0025f, 0.0f})));
}

// This generation is split over two networks, so the helper returns a whole map with its names
// instead of one entry's bytes.
inline entry_map gen2_entries()
{
    return {{"f0model-g2a", synthvoice::model_entry(modelimage::pitch::gru_decoder())},
            {"f0model-g2b", synthvoice::model_entry(modelimage::pitch::embedding_predictor())}};
}

inline std::string gen3_entry()
{
    return synthvoice::model_entry(modelimage::pitch::joint_vae());
}

inline std::string gen4_entry()
{
    return synthvoice::model_entry(modelimage::pitch::gen4_generator());
}

inline std::string gen5_entry()
{
    return synthvoice::model_entry(gen5_node());
}

inline std::string duration_entry()
{
    return synthvoice::model_entry(modelimage::pitch::duration_network());
}

inline std::string dds_entry(int version)
{
    return synthvoice::model_entry(dds_node(version));
}

inline std::unique_ptr<nofs::stream> stream_of(const std::string& bytes)
{
    return std::make_unique<nofs::memstream>(bytes.data(), bytes.size(), 65536);
}

inline std::unique_ptr<qlx::api::f0model> from_container(const entry_map& entries, bool with_voice)
{
    qlx::test_english();
    // The container string is a temporary that lives until create_f0model has returned.
    return qlx::api::create_f0model(stream_of(synthvoice::write_pitch_container(entries, with_voice)));
}

} // namespace pitchapi_test
