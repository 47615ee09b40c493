// The laid-out weights cache: a model loaded through it, from its image or from the structure
// the cache kept, computes exactly what a model laid out from its image computes, and a cache
// that is stale, of another layout or damaged in any field is never trusted: the load lays the
// weights out anew and the cache is written again.

#include "engine/inference/background_writer.h"
#include "engine/inference/jit/backend_asmjit.h"
#include "engine/inference/model_structure.h"
#include "engine/inference/tests/sample_models.h"
#include "engine/inference/tests/weight_cache_file.h"
#include "engine/inference/weight_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <iterator>

namespace {

using namespace inference_test;
using namespace weight_cache_file;

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct cached_load {
    model_outputs outputs;
    bool complete = false;
    bool from_structure = false;
};

// Loads the model through a cache at path, runs it, and saves the cache when it was not whole.
// A model given a name is loaded as a voice loads its models: from the structure the cache kept
// of it when there is one (and from its image after a restart when that fails), noted for the
// cache when it loaded.
cached_load load_through_cache(const node& model, const std::string& path, bool f16c = true,
                               const std::string& identity = "voice 1", const std::string& name = {})
{
    hnni::jit::options options(true);
    options.f16c = options.f16c && f16c;
    hnni::backend_asmjit jit(options);
    hnni::weight_cache cache(path, identity, jit.parameter_layout());
    std::unique_ptr<hnni::parameter_pool> pool;
    std::unique_ptr<hnni::component> root;
    int error = 0;
    cached_load result;
    const auto load = [&] {
        root.reset();
        pool = std::make_unique<hnni::parameter_pool>(&jit);
        pool->set_weight_cache(&cache);
        hnni::loader loader(*pool);
        const std::string_view kept = name.empty() ? std::string_view() : cache.structure(name);
        result.from_structure = !kept.empty();
        const std::vector<unsigned char> image = result.from_structure
                                                   ? std::vector<unsigned char>(kept.begin(), kept.end())
                                                   : modelimage::image(model);
        root = loader.load(image.data(), static_cast<int>(image.size()));
        error = loader.error();
        if (root != nullptr && !name.empty())
            cache.loaded(name, image.data(), static_cast<int>(image.size()));
        pool->set_weight_cache(nullptr);
    };
    load();
    if (root == nullptr && cache.served_structure()) {
        cache.restart();
        load();
    }
    if (root == nullptr) {
        ADD_FAILURE() << "the model did not load: " << error;
        return result;
    }
    result.outputs = run_sample_model(*root, jit);
    result.complete = cache.complete();
    if (!result.complete) {
        EXPECT_TRUE(cache.save());
    }
    return result;
}

model_outputs load_without_cache(const node& model, bool f16c = true)
{
    hnni::jit::options options(true);
    options.f16c = options.f16c && f16c;
    hnni::backend_asmjit jit(options);
    hnni::parameter_pool pool(&jit);
    hnni::loader loader(pool);
    const auto image = modelimage::image(model);
    auto root = loader.load(image.data(), static_cast<int>(image.size()));
    return root ? run_sample_model(*root, jit) : model_outputs{};
}

class WeightCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path()
               / ("ql-weight-cache-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-"
                  + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        path = (folder / "voice.weights").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::string path;
    const node model = sample_model_with_every_tag(false);
};

TEST_F(WeightCache, SecondLoadReadsTheCacheAndComputesTheSame)
{
    const model_outputs expected = load_without_cache(model);
    const cached_load first = load_through_cache(model, path);
    EXPECT_FALSE(first.complete);
    EXPECT_EQ(first.outputs, expected);
    ASSERT_TRUE(std::filesystem::exists(path));

    const cached_load second = load_through_cache(model, path);
    EXPECT_TRUE(second.complete);
    EXPECT_EQ(second.outputs, expected);
}

TEST_F(WeightCache, DamagedCachesAreLaidOutAnewAndRewritten)
{
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        // A field only a load from the model's image reads: a structure stands for the image the
        // cache was made from and has no weights to fingerprint.
        bool image_only = false;
        // A field only kept structures hold.
        bool structures_only = false;
    };
    const Case cases[] = {
        {"empty file", [](std::string& b) { b.clear(); }},
        {"cut inside the header", [](std::string& b) { b.resize(20); }},
        {"cut inside the weights", [](std::string& b) { b.resize(b.size() - 100); }},
        {"wrong magic", [](std::string& b) { b[0] = 'X'; }},
        {"record count beyond the file", [](std::string& b) { b[8] = '\xFF'; b[9] = '\xFF'; b[10] = '\xFF'; }},
        {"text length beyond the file", [](std::string& b) { b[14] = '\x7F'; }},
        {"a table byte changed", [](std::string& b) { b[records_at(b) + 2] ^= 1; }},
        {"rows changed", [](std::string& b) { b[records_at(b)] ^= 1; reseal(b); }},
        {"offset beyond the file", [](std::string& b) { put_u64(b, records_at(b) + 8, b.size() + 64); reseal(b); }},
        {"offset not aligned", [](std::string& b) { b[records_at(b) + 8] ^= 4; reseal(b); }},
        {"offset inside the table", [](std::string& b) { put_u64(b, records_at(b) + 8, 0); reseal(b); }},
        {"size past the end", [](std::string& b) { put_u64(b, records_at(b) + 16, ~0ull); reseal(b); }},
        {"size of another shape", [](std::string& b) { b[records_at(b) + 16] ^= 64; reseal(b); }},
        {"fingerprint changed", [](std::string& b) { b[records_at(b) + 24] ^= 1; reseal(b); }, true},
        {"last record dropped", [](std::string& b) { b[8] = static_cast<char>(b[8] - 1); reseal(b); }},
        {"two records over the same bytes", [](std::string& b) {
             put_u64(b, records_at(b) + 32 + 8, hnni::bytes::read_u32(bytes_of(b) + records_at(b) + 8));
             reseal(b);
         }},
        {"structures' checksum changed", [](std::string& b) { b[structures_at(b) + 8] ^= 1; }},
        {"structures longer than the file", [](std::string& b) { put_u32(b, structures_at(b) + 4, 0x7FFFFFF0u); }},
        {"more structures than their bytes hold", [](std::string& b) { put_u32(b, structures_at(b), 1000); }},
        {"fewer structures than their bytes hold", [](std::string& b) {
             if (b[structures_at(b)] != 0)
                 b[structures_at(b)] = static_cast<char>(b[structures_at(b)] - 1);
             else
                 b[8] = static_cast<char>(b[8] - 1); // none kept: damage the table instead
             reseal(b);
         }},
        {"a structure byte changed", [](std::string& b) {
             const bool none_kept = b[structures_at(b)] == 0;
             b[structures_at(b) + (none_kept ? 8 : 20)] ^= 1; // the first byte of the first model's name
         }},
        // Would load, slowly, and compute frames of nothing but padding.
        {"a convolution padded past its span", [](std::string& b) {
             const std::size_t conv = b.find("modl1", structures_at(b));
             put_u32(b, conv - 4 + 20 + 8, 32769);
             reseal_structures(b);
         }, false, true},
        // Would size its scores by the claim, far past what its layers give.
        {"an adaptive softmax claiming 2^24 classes", [](std::string& b) {
             const std::size_t softmax = b.find("moda6", structures_at(b));
             put_u32(b, softmax - 4 + 20 + 16, 1u << 24); // the last of its three cutoffs
             reseal_structures(b);
         }, false, true},
    };
    const model_outputs expected = load_without_cache(model);
    for (const bool structures : {false, true}) {
        SCOPED_TRACE(structures ? "models loaded from their structures" : "models loaded from their images");
        const std::string name = structures ? "model.hnni" : "";
        std::filesystem::remove(path);
        load_through_cache(model, path, true, "voice 1", name);
        const std::string good = read_file(path);
        for (const Case& c : cases) {
            if (c.structures_only && !structures)
                continue;
            SCOPED_TRACE(c.name);
            std::string bytes = good;
            c.damage(bytes);
            write_file(path, bytes);
            const cached_load damaged = load_through_cache(model, path, true, "voice 1", name);
            const bool unread = structures && c.image_only;
            EXPECT_EQ(damaged.complete, unread);
            EXPECT_EQ(damaged.from_structure, unread);
            EXPECT_EQ(damaged.outputs, expected);
            EXPECT_TRUE(load_through_cache(model, path, true, "voice 1", name).complete)
                << "the cache was not written anew";
        }
    }
}

TEST_F(WeightCache, CachesOfOtherSourcesWeightsOrLayoutsAreNotUsed)
{
    {
        SCOPED_TRACE("another source");
        load_through_cache(model, path);
        EXPECT_FALSE(load_through_cache(model, path, true, "voice 2").complete);
    }
    {
        SCOPED_TRACE("the same source over other weights");
        const node original = make_node("cmpg1", {make_node("modl4", {modelimage::dense_matrix(3, 5, pattern(15, 30))})});
        const node retrained = make_node("cmpg1", {make_node("modl4", {modelimage::dense_matrix(3, 5, pattern(15, 77))})});
        load_through_cache(original, path);
        const cached_load stale = load_through_cache(retrained, path);
        EXPECT_FALSE(stale.complete);
        EXPECT_EQ(stale.outputs, load_without_cache(retrained));
    }
    if (hnni::jit::options(true).reduced().f16c) {
        SCOPED_TRACE("floats cached, halves asked");
        load_through_cache(model, path, false);
        const cached_load halves = load_through_cache(model, path, true);
        EXPECT_FALSE(halves.complete);
        EXPECT_EQ(halves.outputs, load_without_cache(model, true));
    }
}

} // namespace

namespace {

TEST_F(WeightCache, KeptStructuresLoadWithoutTheImageAndComputeTheSame)
{
    // The second model's structure (a bias of 9000 floats) lies beyond the cache's first read.
    for (const node& kept : {model, make_node("cmpg1", {linear_node(2, 9000, true, 21)})}) {
        std::filesystem::remove(path);
        const model_outputs expected = load_without_cache(kept);
        const cached_load first = load_through_cache(kept, path, true, "voice 1", "model.hnni");
        EXPECT_FALSE(first.from_structure);
        EXPECT_FALSE(first.complete);
        const cached_load second = load_through_cache(kept, path, true, "voice 1", "model.hnni");
        EXPECT_TRUE(second.from_structure);
        EXPECT_TRUE(second.complete);
        EXPECT_EQ(second.outputs, expected);
    }

    const model_outputs expected = load_without_cache(model);
    load_through_cache(model, path, true, "voice 1", "model.hnni");

    SCOPED_TRACE("a structure kept of another model");
    const cached_load other = load_through_cache(model, path, true, "voice 1", "other.hnni");
    EXPECT_FALSE(other.from_structure);
    EXPECT_FALSE(other.complete);
    EXPECT_EQ(other.outputs, expected);
}

// A process that ends while its cache writes are queued leaves each cache whole: the writes still
// queued run as it exits. A child forked while its parent's writer runs (a death test, a helper
// that does not replace itself) has no writer thread of its own: its writes must neither wait on
// the parent's thread forever nor be lost.
TEST_F(WeightCache, AProcessThatExitsWithWritesQueuedLeavesWholeCaches)
{
    const model_outputs expected = load_without_cache(model);
    const auto save_and_exit = [&](const std::vector<std::string>& paths) {
        hnni::backend_asmjit jit(hnni::jit::options(true));
        std::vector<std::unique_ptr<hnni::weight_cache>> caches;
        std::vector<std::unique_ptr<hnni::parameter_pool>> pools;
        std::vector<std::unique_ptr<hnni::component>> roots;
        const auto image = modelimage::image(model);
        for (const std::string& cache_path : paths) {
            caches.push_back(std::make_unique<hnni::weight_cache>(cache_path, "voice 1", jit.parameter_layout()));
            pools.push_back(std::make_unique<hnni::parameter_pool>(&jit));
            pools.back()->set_weight_cache(caches.back().get());
            hnni::loader loader(*pools.back());
            roots.push_back(loader.load(image.data(), static_cast<int>(image.size())));
            pools.back()->set_weight_cache(nullptr);
            caches.back()->save_in_background();
        }
        std::exit(roots.back() != nullptr ? 0 : 1); // nothing waited for, nothing destroyed
    };
    GTEST_FLAG_SET(death_test_style, "fast");
    // The first child is forked before anything in this process was written in the background.
    for (const bool parent_writes : {false, true}) {
        SCOPED_TRACE(parent_writes ? "forked while the parent's writer runs" : "forked before");
        if (parent_writes)
            hnni::write_in_background([] {}).wait();
        std::vector<std::string> paths;
        for (int k = 0; k < 4; ++k)
            paths.push_back((folder / (std::to_string(parent_writes) + "-" + std::to_string(k) + ".weights")).string());
        EXPECT_EXIT(save_and_exit(paths), ::testing::ExitedWithCode(0), "");
        for (const std::string& written : paths) {
            SCOPED_TRACE(written);
            ASSERT_TRUE(std::filesystem::exists(written));
            const cached_load again = load_through_cache(model, written);
            EXPECT_TRUE(again.complete);
            EXPECT_EQ(again.outputs, expected);
        }
    }
}

TEST(ModelStructure, KeepsEveryNodeButTheDenseWeights)
{
    const auto heavy = modelimage::image(make_node("cmpg1", {modelimage::dense_matrix(32, 32, pattern(1024, 3)),
                                                             modelimage::dense_matrix(16, 8, pattern(128, 5))}));
    const std::string structure = hnni::model_structure(heavy.data(), static_cast<int>(heavy.size()));
    // The file header, three nodes, and each matrix's shape.
    EXPECT_EQ(structure.size(), 8u + 3 * 20 + 2 * 8);
    const auto* kept = reinterpret_cast<const unsigned char*>(structure.data());
    EXPECT_EQ(hnni::model_structure(kept, static_cast<int>(structure.size())), structure);

    auto cut = heavy;
    cut.resize(cut.size() - 4);
    EXPECT_TRUE(hnni::model_structure(cut.data(), static_cast<int>(cut.size())).empty());
}

} // namespace
