/*
 * Opens synthetic AI voices and checks that the loader accepts a complete one and explains what is
 * wrong with others. Validity depends on the configuration and on the container together: a model
 * must be named for the chosen type, and the named entry must exist. The tests therefore change
 * either the configuration or the entry map before open_ai writes the voice.
 */
#include "engine/voicedb/tests/voice_fixtures.h"

#include "engine/voicedb/types/config_file.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

using namespace qlx::testing;

TEST(VoiceLoader, ASyntheticAIVoiceLoadsAndValidates)
{
    const auto voice = synthvoice::make_ai_voice();
    auto loader = open_ai(voice);
    EXPECT_TRUE(loader->is_valid()) << loader->problem();
    EXPECT_EQ(loader->config.m_timbre_type, "gen3");
    EXPECT_EQ(loader->config.m_vocoder.voicing_source, 1);
    EXPECT_EQ(loader->config.m_vocoder.centroid_threshold, 0.5f);
    EXPECT_TRUE(loader->config.m_smoother.enabled);
    EXPECT_EQ(loader->read_entry(loader->resolve_entry_name("timbre.hnni")), voice.entries.at("timbre.hnni"));
    // A model's file name is stored as it stands, whereas "voice-config" resolves to a name of a
    // single byte.
    EXPECT_EQ(loader->resolve_entry_name("timbre.hnni"), "timbre.hnni");
    EXPECT_EQ(loader->resolve_entry_name("voice-config").size(), 1u);
    EXPECT_FALSE(loader->read_config_bytes().empty());
    EXPECT_EQ(loader->read_entry("absent"), "");
}

TEST(VoiceLoader, EveryModelTheEngineNeedsIsRequired)
{
    struct Case {
        const char* name;
        void (*change)(synthvoice::ai_voice&);
        const char* problem; // empty: valid
    };
    // Clearing a model's name and erasing its entry are separate faults with separate messages:
    // "names no" is about the configuration, "is missing" about the container. An empty vocoder
    // type is valid, but an unknown one is refused.
    const Case cases[] = {
        {"no configuration", [](auto& v) { v.write_config = false; }, "no configuration"},
        {"damaged configuration", [](auto& v) { v.entries["voice-config"] = "\xFF\xFE\0\0\x05\0\0\0"; }, "damaged"},
        {"zero frame period", [](auto& v) { v.config.m_settings.frame_period = 0; }, "frame period"},
        {"duration type gen3", [](auto& v) { v.config.m_duration_type = "gen3"; }, "duration model of a known kind"},
        {"duration model unnamed", [](auto& v) { v.config.m_duration_model.clear(); }, "names no duration model"},
        {"duration model absent", [](auto& v) { v.entries.erase("duration.hnni"); }, "'duration.hnni' is missing"},
        {"gen2 without predictor", [](auto& v) {
             v.config.m_timbre_type = "gen2";
             // The decoder is filled in so that the predictor is what the gen2 voice lacks.
             v.config.m_timbre_decoder_model = "timbre.hnni";
         }, "names no timbre predictor"},
        {"gen3 without model", [](auto& v) { v.config.m_timbre_model.clear(); }, "names no timbre model"},
        {"vqx without model", [](auto& v) {
             v.config.m_timbre_type = "vqx";
             v.config.m_timbre_model.clear();
         }, "names no timbre model"},
        {"dds with its generator", [](auto& v) {
             v.config.m_timbre_type = "dds";
             // The name points at an entry the container already has, so this voice is valid
             // without any added content.
             v.config.m_timbre_predictor_model = "timbre.hnni";
         }, ""},
        {"unknown timbre type", [](auto& v) { v.config.m_timbre_type = "gen9"; }, "timbre model of a known kind"},
        {"no timbre type", [](auto& v) { v.config.m_timbre_type.clear(); }, "timbre model of a known kind"},
        {"no vocoder", [](auto& v) { v.config.m_vocoder_type.clear(); }, ""},
        {"unknown vocoder", [](auto& v) { v.config.m_vocoder_type = "gen7"; }, "vocoder of an unknown kind"},
        {"vocoder model absent", [](auto& v) { v.entries.erase("vocoder.hnni"); }, "'vocoder.hnni' is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto voice = synthvoice::make_ai_voice();
        c.change(voice);
        auto loader = open_ai(voice);
        EXPECT_EQ(loader->is_valid(), std::string(c.problem).empty());
        // For a valid case there is no text to look for; an empty search string would match any
        // problem.
        if (*c.problem != '\0') {
            EXPECT_NE(loader->problem().find(c.problem), std::string::npos) << loader->problem();
        }
    }
}

TEST(VoiceLoader, ADamagedConfigurationIsAFailureNotAnException)
{
    auto voice = synthvoice::make_ai_voice();
    auto items = voice.config.to_items();
    // Replaces the value of the "weighted" setting with text, so the container and item list stay
    // well formed and the fault only shows when the value is converted.
    for (auto& it : items) {
        if (it.strings.size() == 2 && it.strings[0] == "weighted")
            it.strings[1] = "not a number";
    }
    config_binary writer;
    writer.write(items);
    voice.entries["voice-config"] = writer.buffer;
    std::unique_ptr<voice_loader_nofs> loader;
    // The conversion failure has to be caught inside the loader's constructor and turned into an
    // invalid loader.
    ASSERT_NO_THROW(loader = open_ai(voice));
    EXPECT_FALSE(loader->is_valid());
    EXPECT_EQ(loader->config.m_duration_type, "") << "nothing of a damaged configuration is applied";
}

TEST(VoiceLoader, StreamsThatAreNoContainerGiveAnInvalidLoader)
{
    voice_loader_nofs loader(stream_of(std::string(100, 'x')));
    EXPECT_FALSE(loader.is_valid());
    EXPECT_EQ(loader.read_config_bytes(), "");
    // The caller gets the stream back even though the loader could not use it.
    EXPECT_TRUE(loader.release_stream());
}

} // namespace
} // namespace qlx
