#pragma once
// An AI voice ready to sing: the models its configuration names, loaded from its container and
// wrapped as the AI engine's duration, timbre and vocoder modules, with the inference backend and
// parameter pool that hold their weights. Built once, then only read: engines take their own
// working copies of the modules, from any thread. The operations the engine uses are inline, so
// the engine needs only this header.

#include "engine/aivoice/duration_module.h"
#include "engine/aivoice/timbre_module.h"
#include "engine/aivoice/vocoder_module.h"
#include "engine/voicedb/types/mu_voice_config.h"

#include <cstdint>
#include <memory>
#include <string>

namespace clf {
class environment;
}

namespace nofs {
struct byte_buffer;
}

namespace hnni {
class backend;
class component;
class loader;
class parameter_pool;
class weight_cache;
} // namespace hnni

namespace qlx {

class voice_loader_nofs;

class mu_voice {
public:
    struct backend_options {
        bool enable_f16c = true;
        bool enable_quantization = true;
        std::int32_t pipeline_parallelism = 4;
        // Where the laid-out weights of the voice's models are kept between loads (see
        // hnni::weight_cache); empty keeps none. The identity names the voice file as it is
        // (its path, size and time, say): a cache made from anything else is not used.
        std::string weight_cache_path;
        std::string weight_cache_identity;
    };

    struct inference_store {
        inference_store();
        ~inference_store();
        std::unique_ptr<hnni::backend> backend;
        std::unique_ptr<hnni::weight_cache> weights; // read by matrices of the pool
        std::unique_ptr<hnni::parameter_pool> pool;
        std::unique_ptr<hnni::loader> model_loader;
    };

    // Never fails for a missing, damaged or unusable model: ok() tells whether every module was
    // built. The loader must outlive the voice.
    mu_voice(voice_loader_nofs& loader, backend_options options);
    // A voice of modules built elsewhere (voices assembled in memory, tests).
    mu_voice(config::mu_voice configuration, std::unique_ptr<duration_module> duration,
             std::unique_ptr<timbre_module> timbre, std::unique_ptr<vocoder_module> vocoder)
        : m_ok(duration && timbre),
          m_own_config(std::move(configuration)),
          m_config(&m_own_config),
          m_duration(std::move(duration)),
          m_timbre(std::move(timbre)),
          m_vocoder(std::move(vocoder))
    {
    }
    ~mu_voice();
    mu_voice(const mu_voice&) = delete;
    mu_voice& operator=(const mu_voice&) = delete;

    bool ok() const { return m_ok; }
    // Why the voice must not sing, for the user; empty when nothing forbids it. A module that
    // fails to build leaves ok() false without one.
    const std::string& problem() const { return m_problem; }
    const config::mu_voice& get_config() const { return *m_config; }
    // The process-wide environment of the voice's own language and phone set, or of the pair
    // named; empty when the language front end has none.
    std::shared_ptr<clf::environment> get_language_environment() const;
    std::shared_ptr<clf::environment> get_language_environment(const std::string& language,
                                                               const std::string& phoneset) const;
    bool has_duration_module() const { return m_duration != nullptr; }
    bool has_timbre_module() const { return m_timbre != nullptr; }
    bool has_vocoder_module() const { return m_vocoder != nullptr; }

    // Working copies; the duration and timbre modules must exist.
    std::unique_ptr<duration_module> query_duration_module(std::int32_t mode) const
    {
        return m_duration->instantiate(static_cast<std::uint32_t>(mode));
    }
    std::unique_ptr<timbre_module> query_timbre_module(std::int32_t mode) const
    {
        return m_timbre->instantiate(static_cast<std::uint32_t>(mode));
    }
    // None for mode 0 or a voice without a vocoder.
    std::unique_ptr<vocoder_module> query_vocoder_module(std::int32_t mode) const
    {
        if (mode == 0 || !m_vocoder)
            return nullptr;
        return m_vocoder->instantiate(static_cast<std::uint32_t>(mode));
    }

    // Both modules accept the tag (language "-" phone set).
    bool supports(const std::string& tag) const
    {
        return m_ok && m_duration->supports_language(tag) && m_timbre->supports_language(tag);
    }
    bool supports(const std::string& language, const std::string& phoneset) const
    {
        return supports(language + "-" + phoneset);
    }

private:
    // The modules from the voice's models, on a new parameter pool.
    void build_modules();
    bool build_duration();
    bool build_timbre();
    bool build_vocoder();
    // The vocoder model's own rate against the one the configuration declares.
    bool check_vocoder_rate(double model_rate);
    std::unique_ptr<hnni::component> load_model(const std::string& entry);

    voice_loader_nofs* m_loader = nullptr;
    nofs::byte_buffer* m_model_bytes = nullptr; // while the constructor loads models
    bool m_ok = true;
    std::string m_problem;
    config::mu_voice m_own_config;
    const config::mu_voice* m_config = nullptr;
    std::unique_ptr<inference_store> m_store;
    std::unique_ptr<duration_module> m_duration;
    std::unique_ptr<timbre_module> m_timbre;
    std::unique_ptr<vocoder_module> m_vocoder;
};

} // namespace qlx
