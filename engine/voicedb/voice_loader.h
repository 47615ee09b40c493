#pragma once
// Opens an AI voice from a container stream: reads "voice-config", tells whether it describes a
// voice the engine can build (every model it will need named and present), and serves the model
// files by entry name. Built on one thread; reads go through the container's own lock. Outlives
// every runtime voice built on it.

#include "engine/container/container.h"
#include "engine/voicedb/types/mu_voice_config.h"

#include <memory>
#include <string>

namespace qlx {

// The name under which a voice container stores an entry: "voice-config" has a one-byte stored
// name, every other name is its own.
std::string stored_voice_entry_name(std::string name);

class voice_loader_base {
public:
    virtual ~voice_loader_base() = default;
    // The name the entry is stored under.
    virtual std::string resolve_entry_name(const std::string& name) = 0;
    // One logical name is stored under a one-byte name; every other name is its own.
    virtual std::string map_entry_name(std::string name);
    virtual std::string read_entry(const std::string& stored_name) = 0;
};

class voice_loader_nofs final : public voice_loader_base {
public:
    // Never fails: a stream that is no container or a missing or damaged configuration gives a
    // loader that is not valid and says why.
    explicit voice_loader_nofs(std::unique_ptr<nofs::stream> stream);

    bool is_valid() const { return m_problem.empty(); }
    // Why the voice cannot be built; empty when it can.
    const std::string& problem() const { return m_problem; }

    std::string resolve_entry_name(const std::string& name) override;
    std::string read_entry(const std::string& stored_name) override;
    // A plain entry into a buffer kept across reads; its size, or -1 (see container::read_file_into).
    int64_t read_entry_into(const std::string& stored_name, nofs::byte_buffer& into);
    std::unique_ptr<nofs::stream> release_stream();
    std::string read_config_bytes();

    config::mu_voice config;
    std::unique_ptr<nofs::container> container;

private:
    std::string validate();
    std::string check_model(const std::string& role, const std::string& entry);

    std::string m_problem;
};

} // namespace qlx
