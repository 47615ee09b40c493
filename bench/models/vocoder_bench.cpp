// Real-time factor of the autoregressive vocoder with a WaveGRU network (hidden 512, 256
// classes, 4 sub-bands, 24 kHz) on every backend, against a bare loop of the same GRU steps,
// matrix × vector products and softmaxes on the same loaded parameters. "x real time" above 1
// means faster than real time on one core.

#include "bench/models/bench_backends.h"
#include "engine/inference/layer_gru.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/inference/sequential.h"
#include "engine/models/blocks/distributions/categorical_layers.h"
#include "engine/models/blocks/recurrent/wavernn.h"
#include "engine/models/families/registry/family_tags.h"
#include "engine/models/families/vocoder/generic_autoregressive_vocoder.h"
#include "engine/models/families/vocoder/vocoder_output_layers.h"
#include "tools/modelimage/zoo_nodes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace {

using namespace model_bench;

using modelimage::make_node;
using modelimage::node;
using modelimage::words;

constexpr int hidden = 512;
constexpr int classes = 256;
constexpr int bands = 4;
constexpr int sample_rate = 24000;
constexpr float frame_period = 0.005f;
constexpr int raw = 20;
constexpr int conditioning = 32;
constexpr int x_size = 256;
// The trunk's 512 outputs are cut into one equal piece per band, 512 / 4 = 128, which is the input
// width of a band head. `hidden` must therefore stay divisible by `bands`.
constexpr int part = hidden / bands;


// Builds the model tree. Both input layers of the network, from the 4 band samples and from the 32
// conditioning values, end in x_size values because they meet in the one input vector of the GRU
// cell. bare_steps sizes its own vectors by the same constants.
node vocoder_model()
{
    modelimage::seeded_layers s(512);
    modelimage::writer format;
    // The fields are read back in the order written here, so they cannot be rearranged.
    format.i32(raw).i32(bands).i32(sample_rate).f32(frame_period).i32(raw).i32(0).i32(bands).i32(classes).i32(1).i32(0).i32(0);
    std::vector<node> filters;
    for (int b = 0; b < bands; ++b)
        filters.push_back(s.vector(32));
    const node format_node = make_node(
        "_vocfv0",
        {modelimage::zoo::meanstd_normalizer(std::vector<float>(raw, 0.0f), std::vector<float>(raw, 1.0f)),
         modelimage::zoo::meanstd_normalizer(std::vector<float>(bands, 0.0f), std::vector<float>(bands, 0.3f)),
         make_node("_ppusv0", std::move(filters)), modelimage::none()},
        format.data);
    // One head per band, each turning its 128 values into scores for 256 classes.
    std::vector<node> heads;
    for (int b = 0; b < bands; ++b)
        heads.push_back(s.linear(part, classes));
    const node sampler = make_node("_vwrpv0",
                                   {make_node("modm0", {s.linear(hidden, hidden)}),
                                    make_node("_mcolv0", {modelimage::list(std::move(heads))})},
                                   words({bands, hidden}));
    const node network = make_node("_wgv0", {s.linear(bands, x_size), s.linear(conditioning, x_size), sampler,
                                             s.grucell(x_size, hidden)},
                                   words({bands, hidden, classes}));
    const node conditioner = make_node("modm0", {s.linear(raw, conditioning), make_node("moda1")});
    return make_node("_vwrv0", {format_node, network, conditioner}, words({conditioning}));
}

// The pool is constructed from the backend's pointer, so the backend must be declared first.
// Destruction runs the other way: the input frame and the model go before the pool, and the pool
// before the backend. `vocoder` is a view into `root`, not an owner.
struct loaded_vocoder {
    explicit loaded_vocoder(backend_kind kind)
        : backend(make_backend(kind))
        , pool(backend.get())
    {
        const auto image = modelimage::image(vocoder_model());
        hnni::loader loader(pool);
        qlslab::loader::attach_handlers(loader);
        root = loader.load(image.data(), static_cast<int>(image.size()));
        // The cast of an empty root also gives null, so the one check below catches both a failed
        // load and a model of another type.
        vocoder = dynamic_cast<qlslab::vocoder_generic_autoregressive*>(root.get());
        if (vocoder == nullptr)
            throw std::runtime_error("the benchmark vocoder did not load");
        frame.frames.push_back(backend->new_vector(raw, false, false));
        frame.frames.front()->fill_uniform(-1.0f, 1.0f);
        // The first two features get fixed values. This has to follow the fill, which would
        // overwrite them.
        frame.frames.front()->set(0, 1.0f);
        frame.frames.front()->set(1, 220.0f);
    }

    std::unique_ptr<hnni::backend> backend;
    hnni::parameter_pool pool;
    std::unique_ptr<hnni::component> root;
    qlslab::vocoder_generic_autoregressive* vocoder = nullptr;
    hnni::sequence frame;
};

// Each network step yields one sample per band. With 30 steps an iteration makes 30 × 4 = 120
// samples, or 120 / 24000 = 0.005 s of sound. The counter type multiplies that by the iterations
// and divides by the elapsed time, so an iteration of 1 ms would show as 5.
void report(benchmark::State& state, int steps_per_frame)
{
    const double samples = static_cast<double>(steps_per_frame) * bands;
    state.counters["x real time"] = benchmark::Counter(samples / sample_rate, benchmark::Counter::kIsIterationInvariantRate);
}

// One iteration is one frame, which is why the steps of a single frame are what report() gets.
void vocoder_frame(benchmark::State& state, backend_kind kind)
{
    loaded_vocoder v(kind);
    hnni::sequence out;
    for (auto _ : state) {
        v.vocoder->forward(&out, v.frame);
        benchmark::DoNotOptimize(out.frames.data());
    }
    report(state, v.vocoder->steps_per_frame());
}

// Per network step: the input and conditioning products, the GRU step, the trunk, the four
// band heads and their softmaxes, on the vocoder's own parameters.
void bare_steps(benchmark::State& state, backend_kind kind)
{
    loaded_vocoder v(kind);
    // These casts are to references, so a model built with other layer types throws std::bad_cast
    // here, before any timing.
    auto& network = dynamic_cast<qlslab::wavegru&>(*v.vocoder->m_network);
    auto& sampler = *v.vocoder->m_sampler;
    auto& trunk = dynamic_cast<hnni::layer_linear&>(*sampler.m_trunk->m_children.front());
    auto& head = dynamic_cast<qlslab::multi_categorical_output_layer&>(*sampler.m_multi_head);
    hnni::backend& b = *v.backend;
    // The loop reads `feedback` but never writes it: no class is drawn and fed back, as that work
    // belongs to the block and not to the bare products.
    auto feedback = b.new_vector(bands, true, false);
    auto cond = b.new_vector(conditioning, false, false);
    cond->fill_uniform(-1.0f, 1.0f);
    auto x = b.new_vector(x_size, false, false);
    auto h = b.new_vector(hidden, true, false);
    auto trunk_out = b.new_vector(hidden, false, false);
    std::vector<std::unique_ptr<hnni::vector>> parts_storage;
    // split() takes plain pointers, while parts_storage owns the vectors. Growing parts_storage
    // moves only the owners, so the pointers already taken stay valid.
    std::vector<hnni::vector*> parts;
    std::vector<std::unique_ptr<hnni::vector>> logits;
    for (int i = 0; i < bands; ++i) {
        parts_storage.push_back(b.new_vector(part, false, false));
        parts.push_back(parts_storage.back().get());
        logits.push_back(b.new_vector(classes, false, false));
    }
    const int steps = v.vocoder->steps_per_frame();
    for (auto _ : state) {
        for (int k = 0; k < steps; ++k) {
            // The order of these two calls matters: the first writes x afresh, and the second
            // passes true to add its product to it. The GRU step then reads the sum.
            network.m_input.projection->apply(x.get(), feedback.get(), false);
            network.m_input.conditioning->apply(x.get(), cond.get(), true);
            // `h` is updated in place and carries over from step to step, and on into the next
            // iteration.
            network.m_cell->step(h.get(), x.get());
            trunk.apply(trunk_out.get(), h.get(), false);
            trunk_out->split(parts);
            for (int i = 0; i < bands; ++i) {
                head.m_linears[static_cast<std::size_t>(i)]->apply(logits[static_cast<std::size_t>(i)].get(), parts[static_cast<std::size_t>(i)], false);
                // The softmax writes over its own input, so no further vector is needed for the
                // probabilities.
                logits[static_cast<std::size_t>(i)]->softmax(*logits[static_cast<std::size_t>(i)]);
            }
        }
        benchmark::DoNotOptimize(logits.front().get());
    }
    // Uses the same step count as vocoder_frame, which makes the two counters directly comparable.
    report(state, steps);
}

// Each backend runs the whole vocoder and then the bare steps, so neighbouring lines of the report
// give the overhead on that backend.
BENCHMARK_CAPTURE(vocoder_frame, fallback, fallback);
BENCHMARK_CAPTURE(bare_steps, fallback, fallback);
BENCHMARK_CAPTURE(vocoder_frame, eigen, eigen);
BENCHMARK_CAPTURE(bare_steps, eigen, eigen);
BENCHMARK_CAPTURE(vocoder_frame, jit, jit);
BENCHMARK_CAPTURE(bare_steps, jit, jit);

} // namespace
