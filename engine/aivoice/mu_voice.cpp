/*
 * Builds the duration, timbre and vocoder modules of a voice from the models its configuration
 * names. The constructor sets up the backend and, when one is configured, a weight cache;
 * build_modules then makes a new pool and loader and runs the three builders, which fetch models
 * through load_model and check their class with take_as. A failed builder shows as a false m_ok,
 * and trouble with the vocoder rate also as text in m_problem. The modules rely on weights held by
 * the store, so they are released before it.
 */
#include "engine/aivoice/mu_voice.h"

#include "engine/aivoice/folded_timbre_module.h"
#include "engine/aivoice/nhv_vocoder_module.h"
#include "engine/aivoice/wavernn_vocoder_module.h"
#include "engine/generators/timbre/codeswitching_lcod_generator.h"
#include "engine/generators/vqx/folded_lcod_generator_vqx.h"
#include "engine/generators/vqx/vqvae_tags.h"
#include "engine/inference/backend_eigen.h"
#include "engine/inference/jit/backend_asmjit.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/inference/weight_cache.h"
#include "engine/models/families/duration/phoneme_duration_cnn.h"
#include "engine/models/families/registry/family_tags.h"
#include "engine/models/families/timbre/folded_lcod_generators.h"
#include "engine/models/families/timbre/folded_timbre_autoregressive.h"
#include "engine/models/families/timbre/folded_timbre_decoder.h"
#include "engine/models/families/timbre/timbre_embedding_predictor.h"
#include "engine/models/families/vocoder/generic_autoregressive_vocoder.h"
#include "engine/models/families/vocoder/vocoder_format.h"
#include "engine/synth/phoneme_dict.h"
#include "engine/vocoder/loader.h"
#include "engine/vocoder/pipeline.h"
#include "engine/voicedb/voice_loader.h"

#include <climits>
#include <cmath>
#include <string>

namespace qlx {
namespace {

// Picks the asmjit backend where it reports support and the Eigen one elsewhere. The caller's
// switches can only turn a feature off, because each is combined with the value jit starts with.
std::unique_ptr<hnni::backend> make_backend(const mu_voice::backend_options& o)
{
    if (!hnni::backend_asmjit::is_supported())
        return std::make_unique<hnni::backend_eigen>();
    hnni::backend_asmjit::options jit(true);
    jit.f16c = jit.f16c && o.enable_f16c;
    jit.ssse3 = jit.ssse3 && o.enable_quantization;
    jit.accumulator_budget = o.pipeline_parallelism;
    // Voices share the process's kernels: a voice of widths met before compiles nothing.
    return hnni::backend_asmjit::on_shared_core(jit);
}

// Hz: the rates a neural vocoder may render at.
constexpr double min_vocoder_rate = 8000.0;
constexpr double max_vocoder_rate = 192000.0;

// The component as T, or null (the component destroyed) when it is of another class.

template <typename T>
std::unique_ptr<T> take_as(std::unique_ptr<hnni::component> c)
{
    // A null component gives a null result too, so callers can pass load_model's answer straight
    // in.
    auto* typed = dynamic_cast<T*>(c.get());
    if (typed == nullptr)
        return nullptr;
    // Ownership moves to the typed pointer; without the release both would delete the component.
    c.release();
    return std::unique_ptr<T>(typed);
}

} // namespace

mu_voice::inference_store::inference_store() = default;
mu_voice::inference_store::~inference_store()
{
    // Users go before what they use: the loader was built on the pool, and the pool works with the
    // cache and the backend.
    model_loader.reset();
    pool.reset();
    weights.reset();
    backend.reset();
}

mu_voice::mu_voice(voice_loader_nofs& loader, backend_options options) : m_loader(&loader), m_config(&loader.config)
{
    m_store = std::make_unique<inference_store>();
    m_store->backend = make_backend(options);
    const std::string layout = m_store->backend->parameter_layout();
    // Without a path or a layout name the cache pointer stays null, and the later cache steps are
    // skipped.
    if (!options.weight_cache_path.empty() && !layout.empty())
        m_store->weights = std::make_unique<hnni::weight_cache>(options.weight_cache_path,
                                                                options.weight_cache_identity, layout);
    build_modules();
    // A kept structure that does not build (left by another build of the studio, say): the voice
    // is built again from its file alone, and the cache written anew.
    if (!m_ok && m_store->weights && m_store->weights->served_structure()) {
        // The second build drops whatever modules the first one made, and its outcome stands:
        // there is no third.
        m_store->weights->restart();
        build_modules();
    }
    // Written while the voice is already in use; one that failed to be written is made again at
    // the next load.
    if (m_store->weights && m_ok && !m_store->weights->complete())
        m_store->weights->save_in_background();
}

void mu_voice::build_modules()
{
    // On a second run the old modules and loader must go before the pool they refer to is
    // replaced.
    m_vocoder.reset();
    m_timbre.reset();
    m_duration.reset();
    m_problem.clear();
    m_store->model_loader.reset();
    m_store->pool = std::make_unique<hnni::parameter_pool>(m_store->backend.get());
    m_store->pool->set_weight_cache(m_store->weights.get());
    m_store->model_loader = std::make_unique<hnni::loader>(*m_store->pool);
    qlslab::loader::attach_handlers(*m_store->model_loader);
    halvenor::timbre_vqvae::loader::attach_handlers(*m_store->model_loader);
    codeswitching_lcod_generator_dds::attach_handler(*m_store->model_loader);
    nhv::loader::attach_handlers(*m_store->model_loader);
    // Every builder runs, whatever an earlier one gave. The models are read one after another
    // into one buffer, which the loader only reads while it builds.
    nofs::byte_buffer model_bytes;
    // Points at a local, so load_model may read entries from the voice file only between here and
    // the reset below.
    m_model_bytes = &model_bytes;
    const bool duration = build_duration();
    const bool timbre = build_timbre();
    const bool vocoder = build_vocoder();
    m_model_bytes = nullptr;
    m_ok = duration && timbre && vocoder;
    m_store->pool->set_weight_cache(nullptr);
}

mu_voice::~mu_voice()
{
    // The cache being written reads the modules' matrices. A voice built from modules has no store.
    if (m_store && m_store->weights)
        m_store->weights->wait_for_save();
    m_vocoder.reset();
    m_timbre.reset();
    m_duration.reset();
    m_store.reset();
}

std::shared_ptr<clf::environment> mu_voice::get_language_environment() const
{
    return get_language_environment(m_config->m_language, m_config->m_phone_set);
}

std::shared_ptr<clf::environment> mu_voice::get_language_environment(const std::string& language,
                                                                     const std::string& phoneset) const
{
    // Qualified, since the plain name would find this member again and recurse without end.
    return qlx::get_language_environment(language, phoneset);
}

// Gives the component built from an entry, or null when the name is empty, the size is unusable or
// the loader makes nothing of it. The bytes come from the cache's kept structure when there is
// one, otherwise from the voice file through the shared buffer, which the next read reuses.
std::unique_ptr<hnni::component> mu_voice::load_model(const std::string& entry)
{
    if (entry.empty())
        return nullptr;
    hnni::weight_cache* cache = m_store->weights.get();
    const unsigned char* image = nullptr;
    std::int64_t size = 0;
    // The structure the weight cache kept spares reading and walking the model's weights.
    const std::string_view kept = cache != nullptr ? cache->structure(entry) : std::string_view();
    if (!kept.empty()) {
        image = reinterpret_cast<const unsigned char*>(kept.data());
        size = static_cast<std::int64_t>(kept.size());
    } else {
        size = m_loader->read_entry_into(m_loader->resolve_entry_name(entry), *m_model_bytes);
        image = m_model_bytes->data.get();
    }
    // The loader takes an int, so a larger size would be cut short by the cast below.
    if (size <= 0 || size > INT_MAX)
        return nullptr;
    auto model = m_store->model_loader->load(image, static_cast<int>(size));
    // Only entries that loaded are reported, whether their bytes came from the cache or from the
    // voice file.
    if (model && cache != nullptr)
        cache->loaded(entry, image, static_cast<int>(size));
    return model;
}

bool mu_voice::build_duration()
{
    const auto& c = *m_config;
    if (c.m_duration_type != "gen2")
        return false;
    auto network = take_as<qlslab::phoneme_duration_cnn>(load_model(c.m_duration_model));
    if (!network)
        return false;
    m_duration = std::make_unique<qlslab_cnn_duration_module>(std::move(network));
    return true;
}

// Each known type yields a folded_lcod_generator by its own route, and one module class wraps
// whichever came out. An unknown type leaves the generator null and fails the check at the end.
bool mu_voice::build_timbre()
{
    const auto& c = *m_config;
    const std::string& type = c.m_timbre_type;
    std::unique_ptr<qlslab::folded_lcod_generator> generator;
    if (type == "gen2") {
        auto decoder = take_as<qlslab::folded_timbre_decoder>(load_model(c.m_timbre_decoder_model));
        if (!decoder)
            return false;
        auto predictor = take_as<qlslab::timbre_embedding_predictor_argru>(load_model(c.m_timbre_predictor_model));
        if (!predictor)
            return false;
        generator = std::make_unique<qlslab::folded_lcod_generator_ae>(std::move(decoder), std::move(predictor));
    } else if (type == "gen3") {
        auto model = take_as<qlslab::folded_timbre_autoregressive>(load_model(c.m_timbre_model));
        if (!model)
            return false;
        generator = std::make_unique<qlslab::folded_lcod_generator_ar>(std::move(model));
    } else if (type == "gen4") {
        // The same generator class as for gen3, but here the entry itself loads as the generator
        // rather than as the model inside it.
        generator = take_as<qlslab::folded_lcod_generator_ar>(load_model(c.m_timbre_model));
    } else if (type == "vqx") {
        generator = take_as<halvenor::timbre_vqvae::folded_lcod_generator_vqx>(load_model(c.m_timbre_model));
    } else if (type == "dds") {
        // Reads the entry named in the predictor field, not m_timbre_model.
        generator = take_as<codeswitching_lcod_generator_dds>(load_model(c.m_timbre_predictor_model));
    }
    if (!generator || generator->format() == nullptr)
        return false;
    m_timbre = std::make_unique<qlslab_folded_timbre_module>(std::move(generator));
    return true;
}

bool mu_voice::check_vocoder_rate(double model_rate)
{
    // A wrong claim plays the voice at the wrong speed and pitch; a huge one sizes buffers by it.
    const auto usable = [](double rate) { return rate >= min_vocoder_rate && rate <= max_vocoder_rate; };
    // A NaN rate fails the range comparisons and so counts as unusable. The model is judged before
    // the declaration, and the message names the first trouble found.
    const double declared = m_config->m_settings.vocoder_sample_rate;
    if (!usable(model_rate))
        m_problem = "The vocoder model of the voice gives no usable sample rate.";
    else if (!usable(declared))
        m_problem = "The voice gives no usable vocoder sample rate.";
    else if (std::fabs(declared - model_rate) > 0.5)
        m_problem = "The voice declares a vocoder sample rate of " + std::to_string(std::llround(declared))
                    + " Hz, but its vocoder model renders at " + std::to_string(std::llround(model_rate)) + " Hz.";
    // Relies on build_modules having cleared the text.
    return m_problem.empty();
}

bool mu_voice::build_vocoder()
{
    const auto& c = *m_config;
    // A voice may have no vocoder: m_vocoder stays null and the build still counts as good.
    if (c.m_vocoder_type.empty())
        return true;
    if (c.m_vocoder_type == "gen2") {
        auto model = take_as<qlslab::vocoder_generic_autoregressive>(load_model(c.m_vocoder_model));
        // The format is tested first because the rate is read through it.
        if (!model || model->m_format == nullptr || !check_vocoder_rate(model->m_format->sample_rate()))
            return false;
        m_vocoder = std::make_unique<qlslab_wavernn_vocoder_module>(std::move(model));
        return true;
    }
    if (c.m_vocoder_type == "nhv") {
        auto pipeline = take_as<nhv::pipeline>(load_model(c.m_vocoder_model));
        if (!pipeline || !check_vocoder_rate(std::get<2>(pipeline->frame_timing())))
            return false;
        m_vocoder = std::make_unique<nhv_vocoder_module>(std::move(pipeline));
        return true;
    }
    // A type that is named but not known here fails the voice, unlike an empty one.
    return false;
}

} // namespace qlx
