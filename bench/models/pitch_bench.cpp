// generate of the fourth-generation and autoencoder pitch generators on a 16-note phrase, each
// against the same number of raw network forwards on the same loaded parameters, timed alone.
// The gap is what the generators add: features, guides, smoothing, cross-fades.

#include "bench/models/bench_backends.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/inference/sequential.h"
#include "engine/models/blocks/recurrent/autoregressive_network.h"
#include "engine/models/families/pitch/f0_embedding_predictor.h"
#include "engine/models/families/pitch/f0_gen4.h"
#include "engine/models/families/pitch/f0_generator_ae.h"
#include "engine/models/families/pitch/f0_generators.h"
#include "engine/models/families/pitch/foldedf0_format.h"
#include "engine/models/families/pitch/notef0_format.h"
#include "engine/models/families/registry/family_tags.h"
#include "tools/modelimage/zoo_nodes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace model_bench;

using modelimage::make_node;
using modelimage::node;
using modelimage::words;

constexpr float frame_period = 0.005f;
constexpr int style = 8;
constexpr int code = 32;
constexpr int position = 8;
constexpr int condition = 64;
constexpr int hidden = 128;
constexpr int embedding = 16;
constexpr int context = 32;
constexpr int levels = 10;
constexpr int steps_per_level = 20;
constexpr int gru_hidden = 64;

// Sixteen sung notes of 0.2 to 0.5 s between two rests.
std::vector<qlslab::note> phrase()
{
    // An empty phoneme list makes a rest, so the phrase opens and closes with 0.5 s of silence.
    std::vector<qlslab::note> notes{qlslab::note(60, {}, 0.5f)};
    // The loop adds fourteen notes, which with the two rests make 16 entries. The durations cycle
    // through 0.2, 0.3, 0.4 and 0.5 s and add up to 4.7 s, so the phrase lasts 5.7 s. The pitches
    // go 60, 65, 70, 63 and so on, and the modulo keeps them within 60 to 71.
    for (int i = 0; i < 14; ++i)
        notes.emplace_back(60 + (i * 5) % 12, std::vector<std::string>{"a"}, 0.2f + 0.1f * static_cast<float>(i % 4));
    notes.emplace_back(60, std::vector<std::string>{}, 0.5f);
    return notes;
}

node phoneset()
{
    return modelimage::zoo::phoneset(1, "ja", {"a", "sil"}, {"vowel", "silence"}, {}, {"vowel", "silence"});
}

// Builds the model tree from the inside out, and the widths of neighbouring layers must agree. The
// note encoder takes 6 + 8 = 14 values and gives a code of 32; the frame conditioner takes that
// code and 8 position values, 40 in all, and gives 64; the network's second input layer reads
// those 64. gen4_raw_forwards makes its input vectors from the same sums, so a changed width has
// to come from the constants.
node gen4_generator(modelimage::seeded_layers& s)
{
    modelimage::writer w;
    w.i32(6).f32(frame_period).f32(0.0f).f32(1.0f);
    const node format = make_node(
        "_ff0fv1", {phoneset(), modelimage::zoo::maxmin_normalizer({0, 0, 0, 0, 40, -7}, {1, 1, 1, 9, 80, 1}, 0.0f, 1.0f)},
        w.data);
    // The output layer narrows the 128 hidden values to 2, the input width of the Gaussian layer
    // behind it.
    const node pdf = make_node("_fpolv0",
                               {make_node("modm0", {s.linear(hidden, 2)}), modelimage::zoo::gaussian(s, 2, 1, 0.0f)},
                               words({0}));
    const node network = make_node("_wgv0", {s.linear(1, hidden), s.linear(condition, hidden), pdf, s.grucell(hidden, hidden)},
                                   words({1, hidden, 0}));
    const node model = make_node(
        "_f0g4v1",
        {format, make_node("modm0", {s.linear(6 + style, code), make_node("moda1")}), network,
         make_node("_cysev0", {}, words({position})), make_node("modm0", {s.linear(code + position, condition)}),
         modelimage::zoo::gaussian(s, condition, 1, 0.0f)},
        words({0, style, 0, 1}));
    // The vector has `style` entries, the same 8 that widen the note encoder's input beyond the 6
    // note features.
    return make_node("_g4fgv1", {model, modelimage::parameter_vector(std::vector<float>(style, 0.1f))});
}

node note_format()
{
    // The writer appends in call order, so the order of these fields is the layout the loader
    // reads back. The leading 18 must match the length of the first normalizer's two vectors.
    modelimage::writer w;
    w.i32(18).i32(0).i32(4).i32(0).f32(frame_period);
    std::vector<float> hi(18, 1.0f);
    // The 18 features are treated as three runs of six: entries 4, 10 and 16 get an upper bound of
    // 100, the others keep 1.
    for (int j = 0; j < 18; j += 6)
        hi[static_cast<std::size_t>(j + 4)] = 100.0f;
    return make_node("_nf0fv0",
                     {phoneset(), modelimage::zoo::maxmin_normalizer(std::vector<float>(18, -1.0f), hi, 0.0f, 1.0f),
                      modelimage::zoo::maxmin_normalizer({0, -12}, {1, 12}, 0.0f, 1.0f)},
                     w.data);
}

// The context encoder reads 18 note features and one embedding, 34 values, and gives 32. The score
// network reads an embedding, that context and one value more, 16 + 32 + 1 = 49, and gives back
// 16, the width of an embedding.
node embedding_predictor(modelimage::seeded_layers& s)
{
    // One noise scale per level, falling from 1 through 1/2 and 1/3 down to 1/10. Its length must
    // stay equal to `levels`, which also sizes the embedding table below.
    std::vector<float> sigmas;
    for (int l = 0; l < levels; ++l)
        sigmas.push_back(1.0f / static_cast<float>(l + 1));
    return make_node("_f0env0",
                     {note_format(), modelimage::parameter_vector(sigmas),
                      make_node("modm0", {s.linear(18 + embedding, context), make_node("moda1")}),
                      make_node("modm0", {s.linear(embedding + context + 1, hidden), make_node("moda1"),
                                          s.linear(hidden, embedding)}),
                      s.embedding(1, levels)},
                     words({embedding, context}));
}

// The two GRU cells have 64 hidden values each, so the latent network turns an embedding of 16
// into 2 × 64 = 128 values, and the output network reads 128 and gives a single value per frame.
node gru_decoder(modelimage::seeded_layers& s)
{
    return make_node("_f0gdv0",
                     {note_format(), make_node("_gdbiv0", {s.grucell(1, gru_hidden), s.grucell(1, gru_hidden)}, words({gru_hidden})),
                      make_node("modm0", {s.linear(embedding, 2 * gru_hidden)}),
                      make_node("modm0", {s.linear(2 * gru_hidden, 1)})},
                     words({0}));
}

// Holds a loaded model together with the pool of its parameters. The pool is declared before the
// root, so the root is destroyed first, while its parameters still exist. The backend is only
// pointed to and must outlive this object.
struct model_file {
    model_file(hnni::backend& backend, const node& n)
        : pool(&backend)
    {
        const auto image = modelimage::image(n);
        hnni::loader loader(pool);
        qlslab::loader::attach_handlers(loader);
        root = loader.load(image.data(), static_cast<int>(image.size()));
        if (!root)
            throw std::runtime_error("a benchmark pitch model did not load");
    }

    // Hands the model over as its concrete type and leaves `root` empty. The pool stays behind, so
    // this object must live on for as long as the returned model is used.
    template <typename T>
    std::unique_ptr<T> take()
    {
        // The cast comes before the release: if the type is wrong, the exception leaves `root`
        // still owning the model.
        auto* typed = dynamic_cast<T*>(root.get());
        if (typed == nullptr)
            throw std::runtime_error("a benchmark pitch model has another type");
        root.release();
        return std::unique_ptr<T>(typed);
    }

    hnni::parameter_pool pool;
    std::unique_ptr<hnni::component> root;
};

// Declaration order matters here: the file's pool points at the backend, so the backend is built
// first and destroyed last. `generator` owns nothing; it points into the file's root.
struct gen4_setup {
    explicit gen4_setup(backend_kind kind)
        : backend(make_backend(kind))
    {
        modelimage::seeded_layers s(4);
        file = std::make_unique<model_file>(*backend, gen4_generator(s));
        generator = dynamic_cast<qlslab::f0_generator_gen4*>(file->root.get());
        generator->set_params(0.5f, 0.5f);
        // A fixed seed starts the sampling from the same point in every run.
        generator->seed(1);
    }

    std::unique_ptr<hnni::backend> backend;
    std::unique_ptr<model_file> file;
    qlslab::f0_generator_gen4* generator = nullptr;
};

// The setup and the phrase are made before the loop, so loading the model is not timed.
void gen4_generate(benchmark::State& state, backend_kind kind)
{
    gen4_setup g(kind);
    const auto notes = phrase();
    for (auto _ : state)
        benchmark::DoNotOptimize(g.generator->generate(notes));
}

// The note encoder once per note, then the frame conditioner and the autoregressive network
// (with its sampling) over every frame of the phrase.
void gen4_raw_forwards(benchmark::State& state, backend_kind kind)
{
    gen4_setup g(kind);
    qlslab::f0_gen4& model = *g.generator->m_model;
    hnni::sequence features;
    std::vector<int> counts;
    // Of the results only `counts` is used: it has an entry per note, and its sum is the number of
    // frames the phrase needs.
    model.m_format->make_features(&features, counts, phrase());
    int frames = 0;
    for (int c : counts)
        frames += c;
    hnni::sequence note_input;
    // Random vectors of the right width stand for the real features. They are filled before the
    // loop, so the timing holds forwards alone.
    note_input.frames.push_back(g.backend->new_vector(6 + style, false, false));
    note_input.frames.front()->fill_uniform(0.0f, 1.0f);
    hnni::sequence frame_inputs;
    for (int f = 0; f < frames; ++f) {
        frame_inputs.frames.push_back(g.backend->new_vector(code + position, false, false));
        frame_inputs.frames.back()->fill_uniform(-1.0f, 1.0f);
    }
    frame_inputs.final = true;
    hnni::sequence codes, conditions, out;
    for (auto _ : state) {
        // The codes are computed but not passed on, because the conditioner reads the prepared
        // frame inputs.
        for (std::size_t i = 0; i < counts.size(); ++i)
            model.m_note_encoder->forward(&codes, note_input);
        model.m_frame_conditioner->forward(&conditions, frame_inputs);
        model.m_network->forward(&out, conditions);
        benchmark::DoNotOptimize(out.frames.data());
        // Clears the recurrent state, so that each iteration runs the phrase from the start and
        // not as a continuation of the last one.
        model.m_network->reset();
    }
}

// After take() the two files have empty roots but still own the pools. The generator is declared
// last so that it is destroyed first, before the pools and the backend it works on.
struct ae_setup {
    explicit ae_setup(backend_kind kind)
        : backend(make_backend(kind))
    {
        modelimage::seeded_layers s(16);
        decoder_file = std::make_unique<model_file>(*backend, gru_decoder(s));
        predictor_file = std::make_unique<model_file>(*backend, embedding_predictor(s));
        generator = std::make_unique<qlslab::f0_generator_ae_ncsn>(
            decoder_file->take<qlslab::f0_gru_decoder>(), predictor_file->take<qlslab::f0_embedding_predictor_ncsn>());
        // 20 steps at each of 10 levels make 200 score network forwards per note, the count
        // ae_raw_forwards repeats in its inner loop.
        generator->set_sampling(steps_per_level, 1.0f);
        backend->seed(1);
    }

    std::unique_ptr<hnni::backend> backend;
    // The pools keep the parameters the generator's models use.
    std::unique_ptr<model_file> decoder_file;
    std::unique_ptr<model_file> predictor_file;
    std::unique_ptr<qlslab::f0_generator_ae_ncsn> generator;
};

void ae_generate(benchmark::State& state, backend_kind kind)
{
    ae_setup g(kind);
    const auto notes = phrase();
    for (auto _ : state)
        benchmark::DoNotOptimize(g.generator->generate(notes));
}

// Per inner note: the context encoder, levels × steps score network forwards, and the decoder
// (its latent network, GRU and output network) over the note's range.
void ae_raw_forwards(benchmark::State& state, backend_kind kind)
{
    ae_setup g(kind);
    auto& predictor = *g.generator->m_predictor;
    hnni::sequence rows;
    std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
    // Each range is a pair of first frame and end frame, so second minus first is the length to
    // decode. The rows are not used further.
    predictor.m_format->make_features(&rows, ranges, phrase());
    auto context_input = g.backend->new_vector(18 + embedding, false, false);
    context_input->fill_uniform(-1.0f, 1.0f);
    hnni::sequence score_input;
    score_input.frames.push_back(g.backend->new_vector(embedding + context + 1, false, false));
    score_input.frames.front()->fill_uniform(-1.0f, 1.0f);
    auto latent = g.backend->new_vector(embedding, false, false);
    latent->fill_uniform(-1.0f, 1.0f);
    hnni::sequence context_out, score, contour;
    for (auto _ : state) {
        for (const auto& range : ranges) {
            predictor.m_context_encoder->forward_one(&context_out, context_input.get(), false);
            // This loop grows fastest: ten ranges would mean 2,000 score forwards in one
            // iteration, against ten context encodings and ten decodes.
            for (int k = 0; k < levels * steps_per_level; ++k)
                predictor.m_score_network->forward(&score, score_input);
            g.generator->m_decoder->decode(&contour, latent.get(), range.second - range.first);
        }
        benchmark::DoNotOptimize(contour.frames.data());
    }
}

// The first word names the case in the report and the second is the backend_kind value passed to
// the function. Each generator stands next to its raw forwards, so the two times can be read as a
// pair.
BENCHMARK_CAPTURE(gen4_generate, fallback, fallback)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gen4_raw_forwards, fallback, fallback)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gen4_generate, eigen, eigen)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gen4_raw_forwards, eigen, eigen)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ae_generate, fallback, fallback)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ae_raw_forwards, fallback, fallback)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ae_generate, eigen, eigen)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ae_raw_forwards, eigen, eigen)->Unit(benchmark::kMillisecond);

} // namespace
