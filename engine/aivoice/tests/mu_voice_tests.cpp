/*
 * Builds complete voices in memory, damages some of them on purpose, and checks which modules the
 * voice then offers and what its overall flag says. A synthetic voice is serialised to bytes, read
 * back through the loader and handed to the voice under test, so configuration and entries take
 * the same path as stored data.
 */
#include "engine/aivoice/mu_voice.h"

#include "engine/container/memstream.h"
#include "engine/voicedb/voice_loader.h"
#include "tools/synthvoice/ai_voice.h"

#include <gtest/gtest.h>

#include <functional>

namespace qlx {
namespace {

using synthvoice::ai_vocoder_kind;

// Members are initialised in the order they are declared: the loader's stream takes a pointer into
// bytes, and the voice is built from the loader. Reordering them would use a member before it
// exists.
struct built_voice {
    explicit built_voice(const synthvoice::ai_voice& v)
        : bytes(synthvoice::write_ai_voice(v)),
          loader(std::make_unique<nofs::memstream>(bytes.data(), bytes.size(), 4096)),
          voice(loader, mu_voice::backend_options{})
    {
    }
    std::string bytes;
    voice_loader_nofs loader;
    mu_voice voice;
};

TEST(MuVoice, EveryBuilderRunsAndTheFlagSaysWhetherAllSucceeded)
{
    struct Case {
        const char* name;
        std::function<void(synthvoice::ai_voice&)> change;
        bool ok;
        bool duration;
        bool timbre;
        bool vocoder;
    };
    // A failed builder clears the flag but must not stop the others, so the remaining modules are
    // still expected. An empty vocoder kind is a valid choice and keeps the flag true; an unknown
    // kind is a failure.
    const Case cases[] = {
        {"intact", [](auto&) {}, true, true, true, true},
        {"duration kind gen3", [](auto& v) { v.config.m_duration_type = "gen3"; }, false, false, true, true},
        {"no vocoder", [](auto& v) { v.config.m_vocoder_type.clear(); }, true, true, true, false},
        {"unknown vocoder kind", [](auto& v) { v.config.m_vocoder_type = "gen9"; }, false, true, true, false},
        {"vocoder entry of the wrong class", [](auto& v) { v.entries["vocoder.hnni"] = v.entries["timbre.hnni"]; },
         false, true, true, false},
        {"two-stage timbre whose predictor is the decoder's entry",
         [](auto& v) {
             v.config.m_timbre_type = "gen2";
             v.config.m_timbre_decoder_model = "timbre.hnni";
             v.config.m_timbre_predictor_model = "timbre.hnni";
         },
         false, true, false, true},
        {"timbre entry missing", [](auto& v) { v.entries.erase("timbre.hnni"); }, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The change edits the voice in place, so each case starts from a newly made one.
        auto v = synthvoice::make_singing_ai_voice(ai_vocoder_kind::autoregressive);
        c.change(v);
        const built_voice built(v);
        EXPECT_EQ(built.voice.ok(), c.ok);
        EXPECT_EQ(built.voice.has_duration_module(), c.duration);
        EXPECT_EQ(built.voice.has_timbre_module(), c.timbre);
        EXPECT_EQ(built.voice.has_vocoder_module(), c.vocoder);
    }
}

TEST(MuVoice, WorkingCopiesAndLanguages)
{
    synthvoice::register_singing_language();
    const built_voice built(synthvoice::make_singing_ai_voice(ai_vocoder_kind::filter_based));
    const mu_voice& voice = built.voice;
    EXPECT_EQ(voice.query_vocoder_module(0), nullptr);
    auto first = voice.query_vocoder_module(1);
    auto second = voice.query_vocoder_module(1);
    ASSERT_NE(first, nullptr);
    // Separate objects let two users of one voice keep their own streaming state.
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(voice.query_duration_module(1), nullptr);
    EXPECT_TRUE(voice.supports("english-arpabet"));
    EXPECT_FALSE(voice.supports("english", "ipa"));
    EXPECT_NE(voice.get_language_environment(), nullptr);
}

} // namespace
} // namespace qlx
