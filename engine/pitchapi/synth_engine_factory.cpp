#include "engine/pitchapi/synth_engine_factory.h"

#include "engine/aivoice/engine_mu.h"
#include "engine/container/stream.h"
#include "engine/standard/engine/engine_v.h"
#include "engine/voicedb/database.h"
#include "engine/voicedb/database_loader.h"
#include "engine/aivoice/mu_voice.h"
#include "engine/voicedb/voice_loader.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace qlx::api {

struct synth_engine::record {
    // Declared so that the engine goes first, then the voice loader, then the database loader:
    // the engine reads through both loaders.
    std::unique_ptr<database_loader_nofs> m_database_loader;
    std::unique_ptr<voice_loader_nofs> m_voice_loader;
    std::unique_ptr<qlx::synth_engine> m_engine;
};

synth_engine::synth_engine() : m_record(std::make_unique<record>()) {}
synth_engine::~synth_engine() = default;

bool synth_engine::has_engine() const { return m_record->m_engine != nullptr; }
qlx::synth_engine* synth_engine::engine() const { return m_record->m_engine.get(); }

void synth_engine::reset()
{
    if (auto* e = engine())
        e->reset();
}

void synth_engine::set_sample_rate(double rate)
{
    if (auto* e = engine())
        e->set_sample_rate(rate);
}

void synth_engine::set_output_time(double seconds)
{
    if (auto* e = engine())
        e->set_output_time(seconds);
}

std::int32_t synth_engine::synthesize()
{
    auto* e = engine();
    return e != nullptr ? e->synthesize() : 2;
}

std::int32_t synth_engine::available(bool samples)
{
    auto* e = engine();
    return e != nullptr ? e->available(samples) : 0;
}

std::int32_t synth_engine::read_samples(float* out, std::int32_t n)
{
    auto* e = engine();
    return e != nullptr ? e->read_samples(out, n) : 0;
}

std::int32_t synth_engine::read_sample_pairs(float* first, float* second, std::int32_t n)
{
    auto* e = engine();
    return e != nullptr ? e->read_sample_pairs(first, second, n) : 0;
}

void synth_engine::add_leading_rest()
{
    if (auto* e = engine())
        e->add_leading_rest();
}

void synth_engine::add_trailing_rest()
{
    if (auto* e = engine())
        e->add_trailing_rest();
}

std::int32_t synth_engine::note_window_full()
{
    auto* e = engine();
    return e != nullptr ? e->note_window_full() : 0;
}

std::int32_t synth_engine::add_control_point(const control_point& point)
{
    auto* e = engine();
    return e != nullptr ? e->add_control_point(point) : 0;
}

std::int32_t synth_engine::add_note(const note& n)
{
    auto* e = engine();
    return e != nullptr ? e->add_note(n) : 0;
}

std::vector<std::vector<std::pair<std::string, double>>> synth_engine::take_segments()
{
    std::vector<std::vector<std::pair<std::string, double>>> lists;
    auto* e = engine();
    if (e == nullptr)
        return lists;
    for (const note_segment& segment : e->take_segments()) {
        auto& list = lists.emplace_back();
        // A segment whose timings were never filled pairs as far as both go.
        const std::size_t n = std::min(segment.phonemes.size(), segment.timings.size());
        for (std::size_t i = 0; i < n; ++i)
            list.emplace_back(segment.phonemes[i], segment.timings[i]);
    }
    return lists;
}

namespace {

// The AI engine's options from the caller's: its rendering mode is the flag as 0 or 1, and the
// caller's flag asks for the single-threaded engine.
engine_mu::options synth_factory_mu_options(const engine_options& o)
{
    engine_mu::options mu;
    mu.render_mode = o.neural_vocoder != 0 ? 1u : 0u;
    mu.threaded = o.single_thread == 0;
    mu.language = o.language;
    mu.phoneset = o.phoneset;
    mu.style_values.clear();
    mu.timbre_control = 0.8f;
    return mu;
}

bool synth_factory_build(synth_engine::record& r, std::unique_ptr<nofs::stream> stream, const engine_options& options)
{
    r.m_engine.reset();
    r.m_database_loader = std::make_unique<database_loader_nofs>(std::move(stream), 1);
    if (r.m_database_loader->is_valid()) {
        auto voice = std::make_shared<database>(*r.m_database_loader, false, true);
        auto engine = std::make_unique<engine_v>(voice);
        // A standard voice that lacks a model it names cannot sing; an engine that is not
        // ready would only fail later, at the caller's first note.
        if (!engine->ready)
            return false;
        r.m_engine = std::move(engine);
        return true;
    }

    std::unique_ptr<nofs::stream> back = r.m_database_loader->release_stream();
    if (!back)
        return false;
    back->seek(0);
    r.m_voice_loader = std::make_unique<voice_loader_nofs>(std::move(back));
    if (!r.m_voice_loader->is_valid())
        return false;
    auto voice = std::make_shared<mu_voice>(*r.m_voice_loader, mu_voice::backend_options{});
    // A voice missing a module it names cannot be sung; the engine would refuse it anyway.
    if (!voice->ok())
        return false;
    r.m_engine = std::make_unique<engine_mu>(voice, synth_factory_mu_options(options));
    return true;
}

} // namespace

bool create_synth_engine(synth_engine& target, std::unique_ptr<nofs::stream> container_stream,
                         const engine_options& options)
{
    if (!container_stream)
        return false;
    try {
        return synth_factory_build(*target.m_record, std::move(container_stream), options);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // Damaged voices surface as the loaders' and engines' exceptions; the caller's answer
        // is a result, so the half-built engine is dropped and the loaders stay as they are.
        target.m_record->m_engine.reset();
        return false;
    }
}

} // namespace qlx::api
