#pragma once
// Opens a standard voice database from a container stream: reads and validates the master
// configuration, forms entry names, and serves sub-database configurations, labels, raw
// entries, float vectors, frame tables as blocks and the engine's models. Built on one thread; afterwards any thread
// may read through it (the container serialises its reads). Outlives everything built on it.

#include "engine/container/container.h"
#include "engine/standard/types/label_list.h"
#include "engine/voicedb/block_loader.h"
#include "engine/voicedb/types/database_config.h"
#include "engine/voicedb/types/sub_config.h"

#include <memory>
#include <string>
#include <vector>

namespace nofs {
class frame;
}

namespace qlx {

class frame_variation_model;
class stat_model;
class transformer_base;
class transformer_chain;

namespace nn {
class udemodel_set;
}

// The unit-model variant text that selects the factorized networks.
inline constexpr const char* factorized_unit_models = "factorized";

class database_loader_base : public block_loader_base {
public:
    virtual std::string entry_name(const std::string& base, const std::string& qualifier, const std::string& kind) const = 0;
    virtual std::string entry_name(const std::string& base, const std::string& qualifier) const;
    virtual std::string compact_entry_name(const std::string& base, const std::string& qualifier,
                                           const std::string& kind) const;

    config::database config;
};

class database_loader_nofs final : public database_loader_base {
public:
    // Never fails: a stream that is no container or a missing or damaged master configuration
    // gives a loader that is not valid and says why.
    database_loader_nofs(std::unique_ptr<nofs::stream> stream, int compact);
    ~database_loader_nofs() override;

    bool is_valid() const;
    // Why the loader is not valid; empty when it is.
    std::string problem() const;
    std::unique_ptr<nofs::stream> release_stream();

    bool probe_vocoder_table(vocoder_block_loader& table) override;
    bool probe_acoustic_table(acoustic_block_loader& table) override;
    std::unique_ptr<vocoder_block> load_vocoder_block(const vocoder_block_loader& table) override;
    std::unique_ptr<acoustic_block> load_acoustic_block(const acoustic_block_loader& table) override;
    std::unique_ptr<ranged_vocoder_block> load_vocoder_range(vocoder_block_loader& table, int first, int last) override;
    std::unique_ptr<ranged_acoustic_block> load_acoustic_range(acoustic_block_loader& table, int first, int last) override;

    // The configuration of a sub-database, defaults when it has none; a damaged one is empty
    // and reported by damaged_sub_config.
    virtual config::sub load_sub_config(const std::string& sub);
    virtual std::unique_ptr<reduced_acoustic_block> load_thumbnail(const std::string& base, const std::string& qualifier);
    using database_loader_base::entry_name;
    std::string entry_name(const std::string& base, const std::string& qualifier, const std::string& kind) const override;
    std::string textual_entry_name(const std::string& base, const std::string& qualifier, const std::string& kind) const;
    virtual std::unique_ptr<label_list> load_labels(const std::string& entry);
    virtual std::string read_entry(const std::string& entry);
    // The entry as little-endian floats; empty unless its length is a multiple of 4.
    virtual std::vector<float> read_floats(const std::string& entry);

    std::unique_ptr<label_list> load_txt_labels(const std::string& base, const std::string& qualifier);
    std::unique_ptr<label_list> load_txtp_labels(const std::string& base, const std::string& qualifier);
    std::unique_ptr<acoustic_block_loader> make_acoustic_block_loader(const std::string& base, const std::string& qualifier);
    // True when the sub-database's configuration entry exists but could not be read.
    bool damaged_sub_config(const std::string& sub);

    // The builders of the standard engine's models are defined with that engine, which links them
    // (engine/standard/engine/model_builders.cpp).
    // The unit-context networks the configuration names, in its order, of the kind its variant
    // text selects; null when it names none or any of them is missing or malformed.
    std::unique_ptr<nn::udemodel_set> load_unit_models();
    // The raw contents of every named unit-model entry (empty for an absent one).
    std::vector<std::string> read_unit_model_entries();
    // Null when the entry is missing or is not exactly one chain.
    std::unique_ptr<transformer_chain> load_transformer_chain(const std::string& key);
    // The voice transformer the configuration names, with its factor; null when it names none
    // or the entry is missing or not exactly one transformer.
    std::unique_ptr<transformer_base> load_voice_transformer();
    // The frame variation network with the configured limits; null when its entry is missing or
    // is not exactly one network.
    std::unique_ptr<frame_variation_model> load_output_model();
    // The statistical frame model of the entry the key names; null when the entry is missing or
    // holds no whole model.
    std::unique_ptr<stat_model> load_stat_model(const std::string& key);

    std::unique_ptr<nofs::container> container;
    bool compact_names;

private:
    std::string m_open_problem;
};

// An acoustic frame of one float array (unsplit) or of three float scalars and two float
// arrays (split); null for any other shape.
std::unique_ptr<acoustic_frame> make_acoustic_frame(const nofs::frame& frame);

} // namespace qlx
