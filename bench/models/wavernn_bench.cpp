// One autoregressive step of a WaveRNN-style network (hidden 512, 256 classes) through the
// block, against a bare loop of the same matrix × vector products and softmax on the same
// loaded parameters, on the portable, Eigen and JIT backends. The ratio of the two is the
// block's overhead: feedback, embedding lookup, gate arithmetic and class draw.

#include "bench/models/bench_backends.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/models/blocks/distributions/categorical_layers.h"
#include "engine/models/blocks/recurrent/wavernn.h"
#include "engine/models/blocks/registry/block_tags.h"
#include "tools/modelimage/zoo_nodes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace {

using namespace model_bench;

constexpr int hidden = 512;
constexpr int classes = 256;
constexpr int embedding = 128;
constexpr int conditioning = 80;


struct loaded_network {
    explicit loaded_network(backend_kind kind)
        : backend(make_backend(kind))
        , pool(backend.get())
    {
        modelimage::seeded_layers weights(2024);
        const auto image = modelimage::image(modelimage::zoo::wavernn(weights, classes, hidden, embedding, conditioning));
        hnni::loader loader(pool);
        qlslab::register_block_tags(loader);
        root = loader.load(image.data(), static_cast<int>(image.size()));
        network = dynamic_cast<qlslab::wavernn*>(root.get());
        if (network == nullptr)
            throw std::runtime_error("the benchmark network did not load");
        cond = backend->new_vector(conditioning, false, false);
        cond->fill_uniform(-1.0f, 1.0f);
        out = backend->new_vector(1, true, false);
    }

    std::unique_ptr<hnni::backend> backend;
    hnni::parameter_pool pool;
    std::unique_ptr<hnni::component> root;
    qlslab::wavernn* network = nullptr;
    std::unique_ptr<hnni::vector> cond;
    std::unique_ptr<hnni::vector> out;
};

void wavernn_step(benchmark::State& state, backend_kind kind)
{
    loaded_network net(kind);
    for (auto _ : state) {
        net.network->step(net.out.get(), net.cond.get());
        benchmark::DoNotOptimize(net.out.get());
    }
}

// The same four products (recurrent, conditioning, input gates, output scores) and the softmax
// on the network's own parameters and vectors.
void bare_products(benchmark::State& state, backend_kind kind)
{
    loaded_network net(kind);
    qlslab::wavernn& n = *net.network;
    auto& output = dynamic_cast<qlslab::multi_categorical_output_layer&>(*n.m_children[4]);
    hnni::layer_linear& scores = *output.m_linears.front();
    auto logits = net.backend->new_vector(classes, false, false);
    for (auto _ : state) {
        n.m_recurrent->apply(n.m_gates.get(), n.m_h.get(), false);
        n.m_input.conditioning->apply(n.m_x.get(), net.cond.get(), false);
        n.m_input_gates->apply(n.m_gates.get(), n.m_x.get(), false);
        scores.apply(logits.get(), n.m_h.get(), false);
        logits->softmax(*logits);
        benchmark::DoNotOptimize(logits.get());
    }
}

BENCHMARK_CAPTURE(wavernn_step, fallback, fallback);
BENCHMARK_CAPTURE(bare_products, fallback, fallback);
BENCHMARK_CAPTURE(wavernn_step, eigen, eigen);
BENCHMARK_CAPTURE(bare_products, eigen, eigen);
BENCHMARK_CAPTURE(wavernn_step, jit, jit);
BENCHMARK_CAPTURE(bare_products, jit, jit);

} // namespace
