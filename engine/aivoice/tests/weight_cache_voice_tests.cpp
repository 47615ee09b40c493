// A voice loaded through its weight cache sings exactly as one loaded without it: on the load
// that writes the cache, on the next that takes the weights and the models' structures from it,
// and on one whose cache no longer fits, which is built from the voice file and rewritten.

#include "engine/aivoice/tests/engine_test_support.h"
#include "engine/inference/tests/weight_cache_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace aivoice_test {
namespace {

using synthvoice::ai_vocoder_kind;

const std::vector<qlx::note> short_phrase{phonemes("k aa", 0.3), phonemes("s iy t", 0.25, 62)};

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

rendered sing(const std::string& voice_bytes, const qlx::mu_voice::backend_options& options)
{
    synthvoice::register_singing_language();
    qlx::voice_loader_nofs loader(std::make_unique<nofs::memstream>(voice_bytes.data(), voice_bytes.size(), 4096));
    auto voice = std::make_shared<qlx::mu_voice>(loader, options);
    EXPECT_TRUE(voice->ok());
    qlx::engine_mu engine(voice, 1u, false);
    add_score(engine, short_phrase);
    return render(engine);
}

TEST(VoiceWeightCache, SingsAsAVoiceLoadedWithoutIt)
{
    const auto folder = std::filesystem::temp_directory_path()
                      / ("ql-voice-weight-cache-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    qlx::mu_voice::backend_options cached;
    cached.weight_cache_path = (folder / "voice.weights").string();
    cached.weight_cache_identity = "voice|1";
    for (const auto kind : {ai_vocoder_kind::autoregressive, ai_vocoder_kind::filter_based}) {
        SCOPED_TRACE(static_cast<int>(kind));
        std::filesystem::remove(cached.weight_cache_path);
        const std::string voice = synthvoice::write_ai_voice(synthvoice::make_singing_ai_voice(kind));
        const rendered expected = sing(voice, {});
        ASSERT_TRUE(expected.finished);
        const auto sings_as_expected = [&](const char* load) {
            SCOPED_TRACE(load);
            const rendered got = sing(voice, cached);
            EXPECT_EQ(got.voice, expected.voice);
            EXPECT_EQ(got.aspiration, expected.aspiration);
        };

        // The cache is written while the voice is in use: a voice dropped as soon as it loaded
        // leaves it whole all the same.
        {
            qlx::voice_loader_nofs loader(std::make_unique<nofs::memstream>(voice.data(), voice.size(), 4096));
            EXPECT_TRUE(qlx::mu_voice(loader, cached).ok());
        }
        const std::string written_by_dropped = read_file(cached.weight_cache_path);
        std::filesystem::remove(cached.weight_cache_path);

        sings_as_expected("the load that writes the cache");
        const std::string written = read_file(cached.weight_cache_path);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written_by_dropped, written);
        sings_as_expected("the load that reads it");
        EXPECT_EQ(read_file(cached.weight_cache_path), written) << "a whole cache is not rewritten";

        // The first matrix's record of another shape: its structure no longer loads.
        std::string stale = written;
        stale[weight_cache_file::records_at(stale)] ^= 1;
        weight_cache_file::reseal(stale);
        std::ofstream(cached.weight_cache_path, std::ios::binary | std::ios::trunc) << stale;
        sings_as_expected("the load of a cache that does not fit");
        EXPECT_EQ(read_file(cached.weight_cache_path), written) << "the cache was not written anew";
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace aivoice_test
