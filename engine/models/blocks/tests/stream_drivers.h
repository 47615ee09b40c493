#pragma once
// Drives every streaming block the same way: a stream of input frames (and conditioning
// frames where the block takes them) fed in chunks of given lengths, the last chunk final.

#include "engine/models/blocks/convolution/gated_noncausal_conv1d.h"
#include "engine/models/blocks/convolution/noncausal_wavenet.h"
#include "engine/models/blocks/distributions/continuous_layers.h"
#include "engine/models/blocks/recurrent/autoregressive_network.h"
#include "engine/models/blocks/tests/blocks_test_support.h"

#include <functional>

namespace blocks_test {

struct streaming_block {
    const char* name;
    std::function<node(modelimage::seeded_layers&)> build;
    int input_width;
    int cond_width; // 0: the block takes no conditioning
    int frames;     // stream length the block suits
};

// Seeds the output distribution of an autoregressive network, if it has one.
inline void seed_sampler(hnni::component& root, unsigned int seed)
{
    auto* network = dynamic_cast<qlslab::autoregressive_network_base*>(&root);
    if (network == nullptr || network->sampler() == nullptr)
        return;
    if (auto* discrete = dynamic_cast<qlslab::stochastic_discrete_multi*>(network->sampler()))
        discrete->seed(seed);
    if (auto* continuous = dynamic_cast<qlslab::stochastic_continuous*>(network->sampler()))
        continuous->seed(seed);
}

// One forward call of the block on a chunk.
inline void feed(hnni::component& root, hnni::sequence* out, const hnni::sequence& in, const hnni::sequence* cond)
{
    if (auto* stack = dynamic_cast<qlslab::noncausal_wavenet*>(&root))
        stack->forward_with_condition(out, in, cond);
    else if (auto* layer = dynamic_cast<qlslab::gated_noncausal_conv1d*>(&root); layer && cond)
        layer->forward_with_condition(out, in, *cond);
    else
        dynamic_cast<hnni::module&>(root).forward(out, in);
}

// Prepared chunks of a stream, so that feeding them allocates nothing in the test itself.
struct chunked_stream {
    std::vector<hnni::sequence> inputs;
    std::vector<hnni::sequence> conds;

    chunked_stream(hnni::backend& b, const streaming_block& block, const std::vector<int>& chunks, bool end)
    {
        const auto in_frames = wave_frames(block.frames, block.input_width, 0.3f);
        const auto cond_frames = wave_frames(block.frames, std::max(block.cond_width, 1), 1.7f);
        std::size_t at = 0;
        for (std::size_t k = 0; k < chunks.size(); ++k) {
            const bool last = end && k + 1 == chunks.size();
            const auto from = static_cast<std::ptrdiff_t>(at);
            const auto to = static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(chunks[k]));
            inputs.push_back(make_sequence(b, {in_frames.begin() + from, in_frames.begin() + to}, last));
            conds.push_back(make_sequence(b, {cond_frames.begin() + from, cond_frames.begin() + to}, last));
            at += static_cast<std::size_t>(chunks[k]);
        }
    }
};

// The output frames of the whole stream, fed in the given chunks after a reset.
inline std::vector<std::vector<float>> run_stream(hnni::component& root, hnni::backend& b,
                                                  const streaming_block& block, const std::vector<int>& chunks)
{
    root.reset();
    seed_sampler(root, 99);
    chunked_stream stream(b, block, chunks, true);
    std::vector<std::vector<float>> collected;
    hnni::sequence out;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        feed(root, &out, stream.inputs[k], block.cond_width > 0 ? &stream.conds[k] : nullptr);
        for (const auto& f : frames_of(out))
            collected.push_back(f);
    }
    return collected;
}

} // namespace blocks_test
