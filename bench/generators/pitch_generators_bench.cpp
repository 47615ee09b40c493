// Automatic pitch for a 16-note phrase (about 5.6 s, 200 frames per second) with random-weight
// models of realistic width: the gen5 generator (one autoregressive step per frame) and the
// distilled generator (one pass), each against the same network forwards on the same loaded
// parameters with prepared inputs, timed alone. The gap is the generators' glue: features,
// frame assembly, seeds, noise, schedules, smoothing.

#include "bench/models/bench_backends.h"
#include "engine/generators/diffusion/distilled_diffusion_sampler.h"
#include "engine/generators/pitch/f0_context_encoder.h"
#include "engine/generators/pitch/f0_distilled_sampler.h"
#include "engine/generators/pitch/f0_gen5.h"
#include "engine/generators/pitch/f0_generator_dds.h"
#include "engine/generators/pitch/f0_generator_gen5.h"
#include "engine/inference/layer_gru.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/models/blocks/convolution/noncausal_wavenet.h"
#include "engine/models/blocks/distributions/continuous_layers.h"
#include "engine/models/blocks/recurrent/autoregressive_network.h"
#include "engine/models/families/registry/family_tags.h"
#include "tools/modelimage/generator_nodes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <numeric>
#include <stdexcept>

namespace {

using namespace model_bench;

// Sixteen notes of 0.2 to 0.5 s, each a consonant and a vowel.
struct phrase {
    // Durations cycle through 0.2, 0.3, 0.4 and 0.5 s, so four rounds of 1.4 s make the 5.6 s
    // phrase. Pitches stay within 60 to 71 and differ from one note to the next.
    phrase()
    {
        for (int i = 0; i < 16; ++i) {
            qlx::api::f0_note n;
            n.duration = 0.2 + 0.1 * (i % 4);
            n.pitch = 60 + (i * 5) % 12;
            n.lyric = "na";
            notes.push_back(n);
            phonemes.insert(phonemes.end(), {"n", "a"});
            // The consonant takes 0.05 s and the vowel the rest, so the two phonemes of a note add
            // up to its duration.
            durations.insert(durations.end(), {0.05f, static_cast<float>(n.duration) - 0.05f});
            languages.insert(languages.end(), {"ja", "ja"});
        }
    }

    std::vector<qlx::api::f0_note> notes;
    // These three lists run in parallel, two entries to a note, so 32 entries each.
    std::vector<std::string> phonemes;
    std::vector<float> durations;
    std::vector<std::string> languages;
};



// Builds a model image in memory and loads it on the chosen backend, then keeps everything the
// loaded component needs alive beside it.
struct model_file {
    model_file(backend_kind kind, const modelimage::node& n)
        : backend(make_backend(kind))
        , pool(backend.get())
    {
        const auto image = modelimage::image(n);
        hnni::loader loader(pool);
        // The handlers have to be attached before the load, which relies on them to build the
        // components named in the image.
        qlslab::loader::attach_handlers(loader);
        qlx::f0_generator_dds::attach_handler(loader);
        root = loader.load(image.data(), static_cast<int>(image.size()));
        if (!root)
            throw std::runtime_error("a benchmark pitch model did not load");
    }

    // A root of another type throws std::bad_cast. The reference is good only as long as this
    // model_file lives.
    template <typename T>
    T& as() const
    {
        return dynamic_cast<T&>(*root);
    }

    // Makes a finished sequence of count vectors, each of the given size with values between -1
    // and 1, to stand in for inputs the generators would have to compute.
    hnni::sequence random_frames(std::size_t count, int size) const
    {
        hnni::sequence s;
        for (std::size_t i = 0; i < count; ++i) {
            s.frames.push_back(backend->new_vector(size, false, false));
            s.frames.back()->fill_uniform(-1.0f, 1.0f);
        }
        s.final = true;
        return s;
    }

    // Members are destroyed in reverse order, so the root goes first, then the pool, then the
    // backend whose pointer the pool was given. Keep this order of declaration.
    std::unique_ptr<hnni::backend> backend;
    hnni::parameter_pool pool;
    std::unique_ptr<hnni::component> root;
};

// Counts frames phoneme by phoneme and adds them up. At a period of 0.005 s the 5.6 s phrase comes
// to about 1,120 frames. The gen5 benchmarks use the same count.
std::size_t frame_total(const std::vector<float>& durations, float period)
{
    const auto counts = qlx::dds_phoneme_frames(durations, period);
    return static_cast<std::size_t>(std::accumulate(counts.begin(), counts.end(), 0));
}

// Both gen5 benchmarks build from this one seed and set of sizes, so they time the same network.
modelimage::node gen5_model()
{
    modelimage::seeded_layers s(5);
    return modelimage::generators::f0_generator_gen5(
        modelimage::generators::f0_gen5(s, modelimage::generators::gen5_benchmark_sizes()), 0.8f);
}

// Times the whole call from notes to pitch. Loading the model and building the phrase happen
// before the loop and are not counted.
void gen5_generate(benchmark::State& state, backend_kind kind)
{
    model_file m(kind, gen5_model());
    auto& generator = m.as<qlx::f0_generator_gen5>();
    const phrase p;
    qlx::f0_pitch_options options;
    options.temperature = 0.8f;
    for (auto _ : state)
        benchmark::DoNotOptimize(generator.generate(p.notes, p.phonemes, p.durations, "ja", options));
    state.counters["frames"] = static_cast<double>(frame_total(p.durations, 0.005f));
}

// The encoders over the notes and phonemes, the frame network over every frame, the mean layer
// and one decoder step per frame.
void gen5_raw_forwards(benchmark::State& state, backend_kind kind)
{
    model_file m(kind, gen5_model());
    qlx::f0_gen5& model = *m.as<qlx::f0_generator_gen5>().m_model;
    // The network is reached by its position among the children, so a change in their order makes
    // this cast throw or picks another network.
    auto& network = dynamic_cast<qlslab::autoregressive_network_base&>(*model.m_children[9]);
    const phrase p;
    const std::size_t frames = frame_total(p.durations, 0.005f);
    // The width of one assembled frame: note code, phoneme code, 8 further values, constant
    // features and language embedding. It has to match what the first frame layer takes.
    const int width = model.m_note_encoder->output_size() + model.m_phoneme_encoder->output_size() + 8
                      + model.m_constant_features->size() + model.m_language_embedding->dim();
    const hnni::sequence notes = m.random_frames(p.notes.size(), 4);
    // The embedding looks its input up as an id, so the random values are replaced with the valid
    // id 1.
    hnni::sequence ids = m.random_frames(p.phonemes.size(), 1);
    for (auto& v : ids.frames)
        v->set(0, 1.0f);
    const hnni::sequence frame_inputs = m.random_frames(frames, width);
    hnni::sequence codes, embedded, phoneme_codes, first, recurrent, conditions;
    auto y = m.backend->new_vector(1, true, false);
    // Set once on the loaded layer, outside the timing. The mean is sampled at temperature zero
    // here, while gen5_generate asks for 0.8.
    model.m_mean_layer->m_temperatures.assign(1, 0.0f);
    for (auto _ : state) {
        model.m_note_encoder->forward(&codes, notes);
        model.m_phoneme_embedding->forward(&embedded, ids);
        model.m_phoneme_encoder->forward(&phoneme_codes, embedded);
        // The frame layers start from the prepared random frames, not from the codes just
        // computed, so that assembling frames stays out of this time.
        model.m_frame_in->forward(&first, frame_inputs);
        model.m_frame_rnn->forward(&recurrent, first);
        model.m_frame_out->forward(&conditions, recurrent);
        for (const auto& c : conditions.frames)
            model.m_mean_layer->sample(y.get(), c.get());
        // The decoder carries state from step to step. Without this reset each pass would start
        // from where the last one ended.
        network.reset();
        // One step per frame, in order, because each step depends on the state left by the one
        // before.
        for (const auto& c : conditions.frames)
            network.step(y.get(), c.get());
        benchmark::DoNotOptimize(y->get(0));
        // Clears the model's state for the next iteration, inside the timed part.
        model.reset();
    }
    state.counters["frames"] = static_cast<double>(frames);
}

// Shared by both distilled benchmarks, with a fixed seed, so that they too time the same weights.
modelimage::node dds_model()
{
    modelimage::seeded_layers s(6);
    return modelimage::generators::f0_generator_dds(
        modelimage::generators::f0_distilled_sampler(s, modelimage::generators::dds_benchmark_sizes(), 1), 1);
}

void dds_generate(benchmark::State& state, backend_kind kind)
{
    model_file m(kind, dds_model());
    auto& generator = m.as<qlx::f0_generator_dds>();
    phrase p;
    // Declared outside the loop so that its storage can be reused from one iteration to the next.
    std::vector<float> out;
    for (auto _ : state) {
        generator.generate(out, p.notes, p.phonemes, p.durations, p.languages, {}, 0.8f, 1.0f, 1);
        benchmark::DoNotOptimize(out.data());
    }
    // Taken from the length of the last output, where the other benchmarks count frames from the
    // durations.
    state.counters["frames"] = static_cast<double>(out.size());
}

// The context encoder's recurrent layers, trunk and heads, then the diffusion sampler's
// condition encoder, WaveNet and output module over every frame.
void dds_raw_forwards(benchmark::State& state, backend_kind kind)
{
    model_file m(kind, dds_model());
    // Both casts throw if the loaded model has another kind of sampler in these places.
    auto& sampler = dynamic_cast<qlx::distilled_pitch_sampler&>(*m.as<qlx::f0_generator_dds>().m_children[0]);
    qlx::f0_context_encoder& encoder = *sampler.m_context_encoder;
    auto& diffusion = dynamic_cast<qlx::distilled_diffusion_sampler&>(*sampler.m_diffusion_sampler);
    const phrase p;
    const std::size_t frames = frame_total(p.durations, 0.005f);
    // Made up as in gen5_raw_forwards, with the style constant in the place of the constant
    // features.
    const int trunk_width = encoder.m_note_bigru->output_size() + encoder.m_phoneme_bigru->output_size() + 8
                            + sampler.m_style_constant->size() + encoder.m_language_embedding->dim();
    const hnni::sequence notes = m.random_frames(p.notes.size(), 4);
    hnni::sequence ids = m.random_frames(p.phonemes.size(), 1);
    for (auto& v : ids.frames)
        v->set(0, 1.0f);
    const hnni::sequence trunk_in = m.random_frames(frames, trunk_width);
    // Read from the loaded WaveNet, so the prepared input keeps fitting if the benchmark sizes
    // change.
    const int diffusion_inputs = diffusion.m_wavenet->m_conditioning_size;
    const hnni::sequence net_in = m.random_frames(frames, diffusion_inputs);
    hnni::sequence note_codes, embedded, phoneme_codes, trunk, condition, frame_values, cond_out, hidden, out;
    for (auto _ : state) {
        encoder.m_note_bigru->forward(&note_codes, notes);
        encoder.m_phoneme_embedding->forward(&embedded, ids);
        encoder.m_phoneme_bigru->forward(&phoneme_codes, embedded);
        // As in the gen5 forwards, the trunk reads prepared frames instead of the codes above.
        // From here on, each network but the WaveNet's second input is fed by an earlier result.
        encoder.m_trunk->forward(&trunk, trunk_in);
        encoder.m_condition_head->forward(&condition, trunk);
        // Nothing below reads these values; the head is run so that its cost is part of the total.
        encoder.m_frames_head->forward(&frame_values, trunk);
        diffusion.m_cond_encoder->forward(&cond_out, condition);
        diffusion.m_wavenet->forward_with_condition(&hidden, cond_out, &net_in);
        diffusion.m_output->forward(&out, hidden);
        benchmark::DoNotOptimize(out.frames.data());
        // Resets the whole sampler, the encoder and diffusion parts included, before the next
        // iteration.
        sampler.reset();
    }
    state.counters["frames"] = static_cast<double>(frames);
}

} // namespace

// The first eigen is the name shown in the report, the second the backend passed in. Compare a
// generate case with the raw forwards of the same backend: the difference is the glue.
BENCHMARK_CAPTURE(gen5_generate, eigen, eigen)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gen5_raw_forwards, eigen, eigen)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gen5_generate, jit, jit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gen5_raw_forwards, jit, jit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dds_generate, eigen, eigen)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dds_raw_forwards, eigen, eigen)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dds_generate, jit, jit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dds_raw_forwards, jit, jit)->Unit(benchmark::kMillisecond);

// Defines main, so this file makes a program of its own and cannot be linked with another main.
BENCHMARK_MAIN();
