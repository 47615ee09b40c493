// Automatic pitch for a 16-note phrase (about 5 s at 5 ms frames) through the pitch-model front
// door (request, generation, intonation correction, and for the fifth generation and distilled
// models lyric conversion and phoneme durations) beside the generator itself called on the same
// notes, on the JIT backend the factories choose. The fifth-generation and distilled generators
// have realistic widths; the first to fourth generations are the small test models, so their
// figures weigh the front door's glue against very little network work.

#include "bench/models/bench_backends.h"
#include "engine/generators/pitch/f0_generator_dds.h"
#include "engine/generators/pitch/f0_generator_gen5.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/models/families/pitch/f0_embedding_predictor.h"
#include "engine/models/families/pitch/f0_generator_ae.h"
#include "engine/models/families/pitch/f0_generators.h"
#include "engine/models/families/pitch/f0_joint_vae_ar.h"
#include "engine/models/families/registry/family_tags.h"
#include "engine/pitchapi/f0_exemplar_model.h"
#include "engine/pitchapi/f0model_factory.h"
#include "engine/synth/tests/test_language.h"
#include "tools/modelimage/generator_nodes.h"
#include "tools/modelimage/pitch_model_nodes.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

namespace generators = modelimage::generators;
namespace pitch_nodes = modelimage::pitch;

// Sixteen notes of 0.2 to 0.5 s, each a consonant and a vowel.
std::vector<qlx::api::f0_note> phrase(const std::string& lyric)
{
    std::vector<qlx::api::f0_note> notes;
    for (int i = 0; i < 16; ++i) {
        qlx::api::f0_note n;
        // Durations run 0.2, 0.3, 0.4, 0.5 s and start again, so four rounds of 1.4 s make 5.6 s
        // in all.
        n.duration = 0.2 + 0.1 * (i % 4);
        // Steps of five semitones wrapped into one octave give 60, 65, 70, 63, 68, 61 and so on.
        // Five shares no factor with twelve, so each pitch from 60 to 71 comes up once before note
        // 12 is back at 60.
        n.pitch = 60 + (i * 5) % 12;
        n.kind = qlx::phoneme_text;
        n.lyric = lyric;
        notes.push_back(n);
    }
    return notes;
}



std::vector<std::uint8_t> gen5_image()
{
    // The layers are made anew from the same argument on each call, so the front-door and the
    // direct benchmark ask for the same network without sharing an image.
    modelimage::seeded_layers s(5);
    return modelimage::image(generators::f0_generator_gen5(generators::f0_gen5(s, generators::gen5_benchmark_sizes()), 0.8f));
}

std::vector<std::uint8_t> dds_image()
{
    modelimage::seeded_layers s(6);
    return modelimage::image(
        generators::f0_generator_dds(generators::f0_distilled_sampler(s, generators::dds_benchmark_sizes(), 1), 1));
}

std::vector<std::uint8_t> gen1_image()
{
    return modelimage::image(pitch_nodes::exemplar_model({}, pitch_nodes::note_attr_model(0.005f, {0, 0.005f, 0, 0.0025f, 0})));
}

// A model image loaded on its own JIT backend, for the direct calls.
struct direct_model {
    // The pool is built on the backend's pointer, so the backend has to be initialised first; the
    // member order below, not this list, decides that.
    explicit direct_model(const std::vector<std::uint8_t>& image)
        : backend(model_bench::make_backend(model_bench::jit)), pool(backend.get())
    {
        hnni::loader loader(pool);
        // One constructor serves every direct benchmark, so it attaches the handlers for both
        // model namespaces. They go on before load, which needs them to build the components it
        // finds in the image.
        qlslab::loader::attach_handlers(loader);
        qlx::f0_generator_dds::attach_handler(loader);
        qlx::f0_note_attr_model::attach(loader);
        qlx::f0_exemplar_model::attach(loader);
        root = loader.load(image.data(), static_cast<int>(image.size()));
        if (!root)
            throw std::runtime_error("a benchmark pitch model did not load");
    }

    // Hands the loaded root to the caller as its concrete type. It works once per direct_model, as
    // root is empty afterwards. The cast is to a reference, so a wrong T throws std::bad_cast
    // instead of giving null. The backend and pool stay behind in this object, so declare the
    // direct_model before whatever holds the result: locals are destroyed in reverse order, and
    // the component then goes first.
    template <typename T>
    std::unique_ptr<T> take()
    {
        return std::unique_ptr<T>(&dynamic_cast<T&>(*root.release()));
    }

    // Keep this order: members are destroyed from the last to the first, so a root that was not
    // taken goes before the pool, and the pool before the backend it was given.
    std::unique_ptr<hnni::backend> backend;
    hnni::parameter_pool pool;
    std::unique_ptr<hnni::component> root;
};

// Owns the model for one benchmark run. The callers build the images and the model as arguments,
// so that cost falls before the loop and outside the timing.
void run_front_door(benchmark::State& state, std::unique_ptr<qlx::api::f0model> model, const std::string& lyric)
{
    if (!model)
        throw std::runtime_error("the factory built no pitch model");
    // Fields not set here keep their defaults. The set_params values in BM_Gen3Direct and
    // BM_Gen4Direct stand for those defaults, so setting another field here may call for new
    // values there.
    qlx::api::f0_request request;
    request.language = "english";
    request.phoneset = "arpabet";
    // BM_Gen2Direct passes the same 2 to set_sampling; change both together or the pair no longer
    // compares equal work.
    request.sampling_steps = 2;
    auto notes = phrase(lyric);
    // Done once ahead of the loop, so the figures leave it out, while evaluate_note is repeated
    // and timed with each generate.
    model->prepare_notes(notes);
    std::size_t frames = 0;
    for (auto _ : state) {
        model->evaluate_note(request);
        const auto curve = model->generate(notes, {}, 0);
        frames = curve.size();
        benchmark::DoNotOptimize(curve.data());
    }
    // A plain counter, neither summed nor averaged: it shows the length of the last curve. Runs of
    // a pair are only comparable while the phrase gives the same length.
    state.counters["frames"] = static_cast<double>(frames);
}

std::unique_ptr<qlx::api::f0model> from_memory(const std::vector<std::uint8_t>& image)
{
    // Callers pass a temporary vector. It lives until the end of the whole run_front_door
    // expression, so the bytes are still there during the timed loop.
    return qlx::api::create_f0model_from_memory(image.data(), static_cast<std::int32_t>(image.size()));
}

// The order of the images depends on the generation: the second passes its decoder first and the
// embedding predictor second, whereas the fifth and the distilled model pass the duration network
// first and the generator second. Both parameters have the same type, so the compiler does not
// notice a swap.
std::unique_ptr<qlx::api::f0model> with_duration(const std::vector<std::uint8_t>& first, const std::vector<std::uint8_t>& second)
{
    return qlx::api::create_f0model_with_duration(first.data(), static_cast<std::int32_t>(first.size()), second.data(),
                                                  static_cast<std::int32_t>(second.size()));
}

std::vector<std::uint8_t> duration_image()
{
    return modelimage::image(pitch_nodes::duration_network());
}

// Zoo notes as the zoo adapters make them from the phrase.
std::vector<qlslab::note> zoo_phrase()
{
    // Built from phrase, so pitches and durations follow the front door's notes; each note carries
    // the single phoneme "a", and its duration is narrowed from double to float.
    std::vector<qlslab::note> notes;
    for (const auto& n : phrase("a"))
        notes.emplace_back(n.pitch, std::vector<std::string>{"a"}, static_cast<float>(n.duration));
    return notes;
}

// Shared by the second to fourth generations through their common base class. The notes are
// converted once, untimed. The returned curve is a temporary that dies at the end of the
// statement, so freeing it is part of the measured time.
void zoo_direct(benchmark::State& state, qlslab::f0_generator& generator)
{
    const auto notes = zoo_phrase();
    for (auto _ : state)
        benchmark::DoNotOptimize(generator.generate(notes).data());
}

void BM_Gen1FrontDoor(benchmark::State& state)
{
    run_front_door(state, from_memory(gen1_image()), "a");
}

void BM_Gen1Direct(benchmark::State& state)
{
    direct_model m(gen1_image());
    auto model = m.take<qlx::f0_exemplar_model>();
    auto notes = phrase("a");
    for (auto _ : state)
        benchmark::DoNotOptimize(model->generate(notes, true, 0).data());
}

void BM_Gen2FrontDoor(benchmark::State& state)
{
    run_front_door(state,
                   with_duration(modelimage::image(pitch_nodes::gru_decoder()),
                                 modelimage::image(pitch_nodes::embedding_predictor())),
                   "a");
}

void BM_Gen2Direct(benchmark::State& state)
{
    direct_model decoder(modelimage::image(pitch_nodes::gru_decoder()));
    direct_model predictor(modelimage::image(pitch_nodes::embedding_predictor()));
    // Each part was loaded on its own backend and pool. Both direct_model objects are declared
    // above the generator and so outlive it.
    qlslab::f0_generator_ae_ncsn generator(decoder.take<qlslab::f0_gru_decoder>(),
                                           predictor.take<qlslab::f0_embedding_predictor_ncsn>());
    generator.set_sampling(2, 0.5f);
    zoo_direct(state, generator);
}

void BM_Gen3FrontDoor(benchmark::State& state)
{
    run_front_door(state, from_memory(modelimage::image(pitch_nodes::joint_vae())), "a");
}

void BM_Gen3Direct(benchmark::State& state)
{
    direct_model m(modelimage::image(pitch_nodes::joint_vae()));
    qlslab::f0_generator_vae_ar generator(m.take<qlslab::f0_joint_vae_ar>());
    generator.set_params(1.0f, 1.0f); // what the default request maps to
    zoo_direct(state, generator);
}

void BM_Gen4FrontDoor(benchmark::State& state)
{
    run_front_door(state, from_memory(modelimage::image(pitch_nodes::gen4_generator())), "a");
}

void BM_Gen4Direct(benchmark::State& state)
{
    direct_model m(modelimage::image(pitch_nodes::gen4_generator()));
    auto generator = m.take<qlslab::f0_generator_gen4>();
    generator->set_params(1.0f, 0.0761205f); // what the default request maps to
    zoo_direct(state, *generator);
}

// The phonemes and durations the direct calls get: each note a short consonant and a vowel.
struct phoneme_lists {
    // Fills three parallel lists with two entries per note, so 16 notes give 32 of each. A 0.2 s
    // note becomes 0.05 s of "k" and 0.15 s of "aa". Notes must be longer than 0.05 s, or the
    // vowel's duration would be zero or negative; the shortest in phrase is 0.2 s.
    explicit phoneme_lists(const std::vector<qlx::api::f0_note>& notes)
    {
        for (const auto& n : notes) {
            phonemes.insert(phonemes.end(), {"k", "aa"});
            durations.insert(durations.end(), {0.05f, static_cast<float>(n.duration) - 0.05f});
            keys.insert(keys.end(), {"english-arpabet", "english-arpabet"});
        }
    }
    std::vector<std::string> phonemes;
    std::vector<float> durations;
    // One key per phoneme, for the distilled generator; the fifth generation takes a single key
    // for the whole call instead.
    std::vector<std::string> keys;
};

void BM_Gen5FrontDoor(benchmark::State& state)
{
    // Comes before the model is built and run. The direct counterpart gets ready-made phonemes
    // from phoneme_lists and does without this call.
    qlx::test_english();
    run_front_door(state, with_duration(duration_image(), gen5_image()), "k aa");
}

void BM_Gen5Direct(benchmark::State& state)
{
    direct_model m(gen5_image());
    auto generator = m.take<qlx::f0_generator_gen5>();
    // The lyric spells the same two phonemes that phoneme_lists writes out, so notes and lists
    // agree.
    const auto notes = phrase("k aa");
    const phoneme_lists lists(notes);
    qlx::f0_pitch_options options;
    options.temperature = generator->m_base_temperature;
    for (auto _ : state)
        benchmark::DoNotOptimize(generator->generate(notes, lists.phonemes, lists.durations, "english-arpabet", options).data());
}

void BM_DistilledFrontDoor(benchmark::State& state)
{
    qlx::test_english();
    run_front_door(state, with_duration(duration_image(), dds_image()), "k aa");
}

void BM_DistilledDirect(benchmark::State& state)
{
    direct_model m(dds_image());
    auto generator = m.take<qlx::f0_generator_dds>();
    auto notes = phrase("k aa");
    const phoneme_lists lists(notes);
    // Kept outside the loop so that its storage can be used again by the next iteration, unlike
    // the fresh curve returned each time in BM_Gen5Direct.
    std::vector<float> out;
    for (auto _ : state) {
        generator->generate(out, notes, lists.phonemes, lists.durations, lists.keys, {}, generator->m_neutral_strength,
                            generator->m_u_factor, 0);
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

// Each front door is registered just ahead of its direct call, so the two rows stand together in
// the report and their difference is the cost of the glue.
BENCHMARK(BM_Gen1FrontDoor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gen1Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gen2FrontDoor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gen2Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gen3FrontDoor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gen3Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gen4FrontDoor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gen4Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gen5FrontDoor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gen5Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistilledFrontDoor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistilledDirect)->Unit(benchmark::kMillisecond);
