/*
 * Builds containers and bare model images, passes them to the create_f0model functions and checks
 * which adapter comes back, if any. The container tests fix the order in which entries are looked
 * up and require a null model for damaged input. The last test covers the settings text that can
 * accompany a distilled model.
 */
#include "engine/pitchapi/dds_settings_text.h"
#include "engine/pitchapi/f0model_gen1.h"
#include "engine/pitchapi/f0model_gen4.h"
#include "engine/pitchapi/f0model_gen5.h"
#include "engine/pitchapi/tests/pitch_containers.h"
#include "tools/synthvoice/ai_voice.h"

#include <gtest/gtest.h>

namespace pitchapi_test {
namespace {

// distilled_v3 has no adapter class of its own; it is a gen5 adapter that also supports feature 5.
enum class generation { none, gen1, gen2, gen3, gen4, gen5, distilled_v3 };

// Identifies the generation from the adapter's dynamic type. A null model and an unrecognised
// adapter both give none, so tests that must see a null model compare the pointer itself.
generation generation_of(const std::unique_ptr<qlx::api::f0model>& model)
{
    if (!model)
        return generation::none;
    auto* adapter = model->record()->adapter.get();
    if (dynamic_cast<qlx::api::f0model_gen1*>(adapter))
        return generation::gen1;
    if (dynamic_cast<qlx::api::f0model_gen2*>(adapter))
        return generation::gen2;
    if (dynamic_cast<qlx::api::f0model_gen3*>(adapter))
        return generation::gen3;
    if (dynamic_cast<qlx::api::f0model_gen4*>(adapter))
        return generation::gen4;
    if (dynamic_cast<qlx::api::f0model_gen5*>(adapter))
        return model->is_supported(5) ? generation::distilled_v3 : generation::gen5;
    return generation::none;
}

// Takes entries by value, so the caller's map is untouched, and assigns through operator[], so a
// name already present is replaced; insert would keep the old bytes.
entry_map with(entry_map entries, const entry_map& more)
{
    for (const auto& [name, bytes] : more)
        entries[name] = bytes;
    return entries;
}

// Keeps the first half, rounded down, so the image still starts like a real one and fails only
// once reading runs out of data.
std::string truncated(std::string bytes)
{
    bytes.resize(bytes.size() / 2);
    return bytes;
}

TEST(PitchModelFactories, TheFirstPitchEntryFoundDecides)
{
    struct Case {
        const char* name;
        entry_map entries;
        bool with_voice;
        generation expected;
    };
    // A complete second generation needs both halves; one half alone is passed over and the search
    // goes on to the fourth. A third-generation entry that is present but wrong ends the search,
    // even with a good fourth beside it. The fifth and distilled entries also need durations, from
    // f0model-g5d or from the voice. In the case of the second revision before the first, the
    // contents are swapped: f0model-dds holds version 3, so getting plain gen5 proves that
    // f0model-dds2 was read.
    const Case cases[] = {
        {"first generation before the fifth", {{"f0model", gen1_entry()}, {"f0model-g5", gen5_entry()}}, false, generation::gen1},
        {"both halves of the second", gen2_entries(), false, generation::gen2},
        {"half of the second, then the fourth",
         {{"f0model-g2a", gen2_entries().at("f0model-g2a")}, {"f0model-g4", gen4_entry()}}, false, generation::gen4},
        {"third", {{"f0model-g3", gen3_entry()}}, false, generation::gen3},
        {"a third that is no joint model does not fall back", {{"f0model-g3", gen4_entry()}, {"f0model-g4", gen4_entry()}},
         false, generation::none},
        {"fifth with its own durations", {{"f0model-g5", gen5_entry()}, {"f0model-g5d", duration_entry()}}, false,
         generation::gen5},
        {"fifth with the voice's durations", {{"f0model-g5", gen5_entry()}}, true, generation::gen5},
        {"fifth without any durations", {{"f0model-g5", gen5_entry()}}, false, generation::none},
        {"distilled", {{"f0model-dds", dds_entry(1)}}, true, generation::gen5},
        {"the third revision wins",
         {{"f0model-dds", dds_entry(1)}, {"f0model-dds2", dds_entry(2)}, {"f0model-dds3", dds_entry(3)}}, true,
         generation::distilled_v3},
        {"the second revision before the first", {{"f0model-dds", dds_entry(3)}, {"f0model-dds2", dds_entry(1)}}, true,
         generation::gen5},
        {"distilled with settings", {{"f0model-dds", dds_entry(1)}, {"f0model-configs", "_ 0.5"}}, true, generation::gen5},
        {"distilled without a voice", {{"f0model-dds", dds_entry(1)}}, false, generation::none},
        {"first generation holding something else", {{"f0model", gen4_entry()}}, false, generation::none},
        {"no pitch model", {}, true, generation::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(generation_of(from_container(c.entries, c.with_voice)), c.expected);
    }
}

TEST(PitchModelFactories, DamagedContainersAndModelsGiveNoModel)
{
    struct Case {
        const char* name;
        entry_map entries;
        bool with_voice;
    };
    // Each case spoils one thing in an otherwise loadable set, except the empty and garbage
    // entries, which hold no model. The sixth settings token is an integer, and 99999999999
    // exceeds 32 bits; 1e99 exceeds the float range. The failure must surface as a null pointer,
    // not as an exception.
    const Case cases[] = {
        {"settings token that is no number", {{"f0model-dds", dds_entry(1)}, {"f0model-configs", "0.8 abc"}}, true},
        {"integer setting out of range", {{"f0model-dds", dds_entry(1)}, {"f0model-configs", "_ _ _ _ _ 99999999999"}}, true},
        {"float setting out of range", {{"f0model-dds", dds_entry(1)}, {"f0model-configs", "1e99"}}, true},
        {"truncated first generation", {{"f0model", truncated(gen1_entry())}}, false},
        {"truncated second half", with(gen2_entries(), {{"f0model-g2b", truncated(gen2_entries().at("f0model-g2b"))}}), false},
        {"truncated fourth", {{"f0model-g4", truncated(gen4_entry())}}, false},
        {"truncated fifth", {{"f0model-g5", truncated(gen5_entry())}, {"f0model-g5d", duration_entry()}}, false},
        {"truncated fifth durations", {{"f0model-g5", gen5_entry()}, {"f0model-g5d", truncated(duration_entry())}}, false},
        {"empty distilled", {{"f0model-dds3", ""}}, true},
        {"garbage first generation", {{"f0model", std::string(64, '\xff')}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares with null directly, since generation_of would also report none for a model with
        // an unknown adapter.
        EXPECT_EQ(from_container(c.entries, c.with_voice), nullptr);
    }
    EXPECT_EQ(qlx::api::create_f0model(stream_of("not a container at all")), nullptr);
    EXPECT_EQ(qlx::api::create_f0model(nullptr), nullptr);
}

TEST(PitchModelFactories, AnInvalidVoiceLendsNoDurations)
{
    // The duration model and the fifth-generation entry are both intact; only the vocoder entry is
    // gone. A null result therefore shows that durations are not borrowed from a voice that is
    // incomplete elsewhere.
    auto voice = synthvoice::make_ai_voice();
    voice.entries.erase(voice.config.m_vocoder_model);
    voice.entries[voice.config.m_duration_model] = duration_entry();
    voice.entries["f0model-g5"] = gen5_entry();
    EXPECT_EQ(qlx::api::create_f0model(stream_of(synthvoice::write_ai_voice(voice))), nullptr);
}

TEST(PitchModelFactories, ModelImagesInMemory)
{
    const auto from_memory = [](const std::string& image) {
        return generation_of(qlx::api::create_f0model_from_memory(image.data(), static_cast<std::int32_t>(image.size())));
    };
    EXPECT_EQ(from_memory(gen1_entry()), generation::gen1);
    EXPECT_EQ(from_memory(gen3_entry()), generation::gen3);
    EXPECT_EQ(from_memory(gen4_entry()), generation::gen4);
    // A fifth-generation or distilled image alone has no durations to work with, so it gives none;
    // the same images load below when paired with duration_entry().
    EXPECT_EQ(from_memory(gen5_entry()), generation::none);
    EXPECT_EQ(from_memory(dds_entry(3)), generation::none);
    EXPECT_EQ(from_memory(truncated(gen4_entry())), generation::none);
    EXPECT_EQ(generation_of(qlx::api::create_f0model_from_memory(nullptr, 0)), generation::none);

    // The order of the two images matters: the second generation takes its a half and then its b
    // half, while the fifth takes durations first and the generator second.
    const auto pair = [](const std::string& first, const std::string& second) {
        return generation_of(qlx::api::create_f0model_with_duration(first.data(), static_cast<std::int32_t>(first.size()),
                                                                    second.data(), static_cast<std::int32_t>(second.size())));
    };
    const auto halves = gen2_entries();
    EXPECT_EQ(pair(halves.at("f0model-g2a"), halves.at("f0model-g2b")), generation::gen2);
    EXPECT_EQ(pair(duration_entry(), gen5_entry()), generation::gen5);
    EXPECT_EQ(pair(duration_entry(), dds_entry(3)), generation::distilled_v3);
    // A good generator does not rescue a first image that holds no durations.
    EXPECT_EQ(pair(gen4_entry(), gen5_entry()), generation::none);
    EXPECT_EQ(pair(gen1_entry(), gen3_entry()), generation::none);
}

TEST(DistilledSettingsText, TokensReplaceSettingsInOrder)
{
    struct Case {
        const char* text;
        std::vector<float> expected; // eight values, the integers as floats
    };
    // Tokens fill the settings by position, and an underscore or a missing token keeps the
    // default. In the last text, runs of spaces count as one separator, 0.25 sets the first value,
    // 3x is read as 3, the fourth stays 0, then 2, 40, 70 and 0.9 fill the rest and the ninth
    // token is ignored.
    const Case cases[] = {
        {"", {-1, -1, -1, 0, -1, -1, -1, -1}},
        {"_ 0.5", {-1, 0.5f, -1, 0, -1, -1, -1, -1}},
        {"  0.25   _ 3x  _ 2 40 70 0.9 extra", {0.25f, -1, 3, 0, 2, 40, 70, 0.9f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = qlx::parse_dds_settings(c.text);
        // Must be ASSERT, because the next statement dereferences the optional.
        ASSERT_TRUE(s.has_value());
        const std::vector<float> got{s->neutral_strength, s->u_factor, s->rap_strength_factor, s->control_offset,
                                     s->control_scale, static_cast<float>(s->lowest_pitch),
                                     static_cast<float>(s->highest_pitch), s->fixed_t};
        EXPECT_EQ(got, c.expected);
    }
    // Besides text without a number and values too large for their type, the pitch limits have a
    // range of their own: 2147483647 fits 32 bits and 128 is small, yet both are refused. One bad
    // token rejects the whole text.
    for (const char* bad : {"x", "_ _ _ _ 2.5e40", "_ _ _ _ _ 3000000000", "_ _ _ _ _ _ _ -",
                            "_ _ _ _ _ 2147483647", "_ _ _ _ _ _ 128"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(qlx::parse_dds_settings(bad).has_value());
    }
}

} // namespace
} // namespace pitchapi_test
