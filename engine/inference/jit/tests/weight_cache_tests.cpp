// The laid-out weights cache: a model loaded through it computes exactly what a model laid out
// from its image computes, and a cache that is stale, of another layout or damaged in any field
// is never trusted: the load lays the weights out anew and the cache is written again.

#include "engine/inference/byte_reader.h"
#include "engine/inference/jit/backend_asmjit.h"
#include "engine/inference/tests/sample_models.h"
#include "engine/inference/weight_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using namespace inference_test;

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
};

// Loads the model through a cache at path, runs it, and saves the cache when it was not whole.
cached_load load_through_cache(const node& model, const std::string& path, bool f16c = true,
                               const std::string& identity = "voice 1")
{
    hnni::jit::options options(true);
    options.f16c = options.f16c && f16c;
    hnni::backend_asmjit jit(options);
    hnni::weight_cache cache(path, identity, jit.parameter_layout());
    hnni::parameter_pool pool(&jit);
    pool.set_weight_cache(&cache);
    hnni::loader loader(pool);
    const auto image = modelimage::image(model);
    auto root = loader.load(image.data(), static_cast<int>(image.size()));
    pool.set_weight_cache(nullptr);
    cached_load result;
    if (root == nullptr) {
        ADD_FAILURE() << "the model did not load: " << loader.error();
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

// Header: magic (8), record count (4), text length (4), checksum (8), text; then 32-byte records
// of rows, cols, offset, size, fingerprint.
std::size_t records_at(const std::string& bytes)
{
    return 24 + hnni::bytes::read_u32(reinterpret_cast<const unsigned char*>(bytes.data()) + 12);
}

// The table's checksum made right again, so that a damaged field meets its own check.
void reseal(std::string& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t end = records_at(bytes) + 32 * static_cast<std::size_t>(hnni::bytes::read_u32(p + 8));
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t k = 24; k < end; ++k)
        h = (h ^ p[k]) * 0x100000001b3ull;
    for (int k = 0; k < 8; ++k)
        bytes[16 + static_cast<std::size_t>(k)] = static_cast<char>(h >> (8 * k));
}

void put_u64(std::string& bytes, std::size_t at, std::uint64_t v)
{
    for (int k = 0; k < 8; ++k)
        bytes[at + static_cast<std::size_t>(k)] = static_cast<char>(v >> (8 * k));
}

TEST_F(WeightCache, DamagedCachesAreLaidOutAnewAndRewritten)
{
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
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
        {"fingerprint changed", [](std::string& b) { b[records_at(b) + 24] ^= 1; reseal(b); }},
        {"last record dropped", [](std::string& b) { b[8] = static_cast<char>(b[8] - 1); reseal(b); }},
    };
    const model_outputs expected = load_without_cache(model);
    load_through_cache(model, path);
    const std::string good = read_file(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        c.damage(bytes);
        write_file(path, bytes);
        const cached_load damaged = load_through_cache(model, path);
        EXPECT_FALSE(damaged.complete);
        EXPECT_EQ(damaged.outputs, expected);
        EXPECT_TRUE(load_through_cache(model, path).complete) << "the cache was not written anew";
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
