// Writes a handful of small working model images, one per kind of built-in component, into a
// folder: the seed corpus of the inference-loader fuzzer, with a few inputs it must refuse. Every
// seed is loaded once first, so a working seed the loader refuses, or a refused one it takes,
// fails the run. Usage: make_inference_seeds <folder>

#include "engine/inference/backend_fallback.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "fuzz/seed_folder.h"
#include "tools/modelimage/layer_nodes.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>

namespace {

using modelimage::make_node;
using modelimage::node;

// Both tags built through here, modl8 and modl9, share one configuration layout: a float, 1e-5,
// and then a byte, 1. Only the shape of the parameters differs between them.
node norm(const char* tag, std::vector<node> parameters)
{
    modelimage::writer w;
    w.f32(1e-5f).u8(1);
    return make_node(tag, std::move(parameters), w.data);
}

// The configuration is four 32-bit integers and four bytes: the width, two zeros, the head count,
// then 1 four times. The children are positional, so the three linears, the two vectors and the
// last linear must keep this order.
node attention(modelimage::seeded_layers& s, int embed, int heads)
{
    modelimage::writer w;
    w.i32(embed).i32(0).i32(0).i32(heads).u8(1).u8(1).u8(1).u8(1);
    return make_node("modl7",
                     {s.linear(embed, embed), s.linear(embed, embed), s.linear(embed, embed), s.vector(embed),
                      s.vector(embed), s.linear(embed, embed)},
                     w.data);
}

// Every part meets at width 4: attention runs 4 wide with 2 heads, the linears go from 4 to 6 and
// back to 4, and both norms hold vectors of 4. The whole configuration is the single byte 1.
node transformer(modelimage::seeded_layers& s)
{
    return make_node("modl10",
                     {attention(s, 4, 2), s.linear(4, 6), s.linear(6, 4), norm("modl8", {s.vector(4), s.vector(4)}),
                      norm("modl8", {s.vector(4), s.vector(4)}), make_node("moda0")},
                     {1});
}

// A head over 3 inputs scoring 2 words and one cluster of 3 words.
node adaptive_softmax(modelimage::seeded_layers& s)
{
    // The last two values are running word counts: the head scores words 0 and 1 itself, the
    // cluster words 2 to 4. The head's linear so has 2 + 1 = 3 outputs, the extra one for the
    // cluster, and the cluster's linear has 5 - 2 = 3.
    modelimage::writer w;
    w.u32(3).u32(2).i32(2).i32(5);
    return make_node("moda6", {s.linear(3, 3), modelimage::list({s.linear(3, 3)})}, w.data);
}

// Chains seven moda kinds between a linear from 3 to 4 and one back to 3, so whatever stands
// between must keep width 4. Only moda3 and moda4 carry a configuration, one float each.
node activations(modelimage::seeded_layers& s)
{
    modelimage::writer leak, elu;
    leak.f32(0.25f);
    elu.f32(1.0f);
    return make_node("modm0", {s.linear(3, 4), make_node("moda0"), s.scaling(4), make_node("moda1"),
                               make_node("moda2"), make_node("moda3", {}, leak.data), make_node("moda4", {}, elu.data),
                               make_node("moda5"), make_node("moda7"), s.linear(4, 3, false)});
}

// 4 × 6 in 2 × 3 blocks: block row 0 holds block column 1, block row 1 both.
modelimage::block_layout blocks(modelimage::seeded_layers& s)
{
    // After the sizes come the block columns, {1, 0, 1}, and the row starts, {0, 1, 3}: block row
    // 0 owns entry 0, block row 1 entries 1 and 2. Three blocks of 2 × 3 need 18 values, given
    // once as floats and once as signed bytes, so adding a block means extending both lists.
    return {4, 6, 2, 3, {1, 0, 1}, {0, 1, 3}, s.values(18), {5, -7, 100, -128, 127, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -12}};
}

// Each name becomes a file name in main, so names must differ or a later seed overwrites an
// earlier one.
std::vector<std::pair<const char*, node>> seeds()
{
    modelimage::seeded_layers s(7);
    std::vector<std::pair<const char*, node>> all;
    all.emplace_back("activations", activations(s));
    all.emplace_back("convolutions", make_node("modm0", {s.conv1d(3, 2, 2, 3, 4), s.convtr1d(4, 2, 4, 3)}));
    all.emplace_back("gru", s.grucell(3, 2));
    all.emplace_back("bidirectional-gru", make_node("modl6", {s.grucell(3, 2), s.grucell(3, 3)}));
    all.emplace_back("embedding", s.embedding(3, 5));
    all.emplace_back("norm-1d", norm("modl8", {s.vector(3), s.vector(3)}));
    all.emplace_back("norm-2d", norm("modl9", {modelimage::dense_matrix(4, 3, s.values(12)),
                                               modelimage::dense_matrix(4, 3, s.values(12))}));
    all.emplace_back("attention", attention(s, 4, 2));
    all.emplace_back("transformer", transformer(s));
    all.emplace_back("adaptive-softmax", adaptive_softmax(s));
    all.emplace_back("sparse", make_node("modl0", {modelimage::sparse_matrix(blocks(s)), s.vector(4)}));
    // The 4 × 3 matrix takes 12 signed bytes. The block layout beside it has the same size: two
    // block rows, each holding block column 0, give 2 × 6 = 12 floats, and its byte list stays
    // empty.
    all.emplace_back("quantized-dense",
                     make_node("modl0", {modelimage::quantized_dense(8, 6, s.values(4), 4, 3,
                                                                     {12, -40, 127, -128, 7, 99, -3, 64, 0, 1, -1, 50},
                                                                     modelimage::block_layout{4, 3, 2, 3, {0, 0}, {0, 1, 2},
                                                                                              s.values(12), {}})}));
    all.emplace_back("quantized-sparse",
                     make_node("modl0", {modelimage::quantized_sparse(16, 10, s.values(4), blocks(s), blocks(s))}));
    all.emplace_back("containers", modelimage::list({make_node("cmpg0", {s.runtime_matrix(2, 2)}), modelimage::none(),
                                                     make_node("modg0")}));
    // Gathered from copies, since each tree is still needed for its own seed, and appended after
    // the loop, because growing the vector while iterating over it would invalidate the iterators.
    std::vector<node> every;
    for (const auto& [name, n] : all)
        every.push_back(n);
    all.emplace_back("every-component", modelimage::list(std::move(every)));
    return all;
}

// Inputs the loader must refuse, kept as seeds next to the working ones: quantization shifts
// beyond what a product can use (the scales would come out 0 or infinite).
std::vector<std::pair<const char*, node>> refused_seeds()
{
    modelimage::seeded_layers s(11);
    std::vector<std::pair<const char*, node>> all;
    // The 12 bytes fill the 4 × 3 matrix as in the working seed, leaving the INT_MIN shift as the
    // value under test.
    all.emplace_back("refused-quantized-shift-int-min",
                     make_node("modl0", {modelimage::quantized_dense(16, INT_MIN, s.values(4), 4, 3, std::vector<std::int32_t>(12, 5))}));
    all.emplace_back("refused-quantized-sparse-shift-31", make_node("modl0", {modelimage::quantized_sparse(16, 31, s.values(4), blocks(s))}));
    return all;
}

// Backend, pool and loader are new for each call, so no seed's result depends on the images loaded
// before it.
bool loads(const std::vector<std::uint8_t>& bytes)
{
    hnni::backend_fallback backend;
    hnni::parameter_pool pool(&backend);
    hnni::loader loader(pool);
    return loader.load(bytes.data(), static_cast<int>(bytes.size())) != nullptr;
}

} // namespace

// Exits with 2 without a folder, 1 when a seed behaves wrongly or cannot be written, and 0
// otherwise. A bad seed is reported and skipped, but the loops go on, so one run names all of
// them.
int main(int argc, char** argv)
{
    const auto folder = seed_folder(argc, argv);
    if (!folder)
        return 2;
    bool ok = true;
    // A file that cannot be opened leaves the stream failed, which clears ok here; a later success
    // cannot set it again.
    const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(*folder / (std::string(name) + ".model"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ok &= static_cast<bool>(out);
    };
    for (const auto& [name, root] : refused_seeds()) {
        const std::vector<std::uint8_t> bytes = modelimage::image(root);
        // The test is the reverse of the one for working seeds: here a successful load is the
        // failure.
        if (loads(bytes)) {
            std::fprintf(stderr, "%s: the loader takes this seed\n", name);
            ok = false;
            continue;
        }
        write(name, bytes);
    }
    for (const auto& [name, root] : seeds()) {
        const std::vector<std::uint8_t> bytes = modelimage::image(root);
        if (!loads(bytes)) {
            std::fprintf(stderr, "%s: the loader refuses this seed\n", name);
            ok = false;
            continue;
        }
        write(name, bytes);
    }
    return ok ? 0 : 1;
}
