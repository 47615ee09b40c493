/*
 * Builds small synthetic voices, stores good or damaged model entries in them, and checks what the
 * loader makes of each. A test changes the voice's configuration or its entries first, then opens
 * it with testing::open_standard and asks for one kind of model. A whole entry gives a model; a
 * missing, short or overlong one gives an empty result that tests false.
 */
#include "engine/voicedb/tests/voice_fixtures.h"

#include "engine/standard/stat_model.h"
#include "engine/standard/unit_context_model.h"
#include "engine/synth/voice_transformer.h"
#include "tools/synthvoice/standard_models.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qlx {
namespace {

// One sub-database and two context networks of 8 phonemes, E = 4, window 5.
synthvoice::standard_voice voice_with_networks()
{
    auto voice = synthvoice::make_standard_voice(1, 1, 4, 3, 10);
    voice.config.m_unit_model_names = {"ctx0", "ctx1"};
    voice.unit_models["ctx0"] = synthvoice::context_network(8, 4, 5);
    voice.unit_models["ctx1"] = synthvoice::context_network(8, 4, 5);
    return voice;
}

TEST(ModelBuilders, UnitModelsInTheConfiguredOrder)
{
    auto loader = testing::open_standard(voice_with_networks());
    const auto set = loader->load_unit_models();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->size(), 2u);
    EXPECT_EQ(set->window_shape(), 5);
    EXPECT_EQ(set->embedding_size(), 8);
    // Both windows hold five phonemes, as window_shape reports, with numbers below the networks'
    // 8. They differ only in the last place, which is enough to make the distance positive.
    const auto near = set->distance_of({0, 1, 2, 3, 4}, {0, 1, 2, 3, 5});
    EXPECT_GT(near, 0.0);
    EXPECT_EQ(set->distance_of({0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}), 0.0);
    EXPECT_EQ(loader->read_unit_model_entries().size(), 2u);
    // The entries come back as raw bytes, so the expected size is the network's float count times
    // sizeof(float).
    EXPECT_EQ(loader->read_unit_model_entries()[0].size(), synthvoice::context_network(8, 4, 5).size() * sizeof(float));
}

TEST(ModelBuilders, DamagedOrMissingUnitModelsGiveNone)
{
    struct Case {
        const char* name;
        // A plain function pointer suffices because the lambdas below capture nothing; its
        // parameter type also settles their auto&.
        void (*damage)(synthvoice::standard_voice&);
    };
    const Case cases[] = {
        {"no names", [](auto& v) { v.config.m_unit_model_names.clear(); }},
        {"a missing entry", [](auto& v) { v.config.m_unit_model_names.push_back("absent"); }},
        {"an entry cut short", [](auto& v) { v.unit_models["ctx1"].pop_back(); }},
        {"an entry with trailing values", [](auto& v) { v.unit_models["ctx0"].push_back(1.0f); }},
        {"the factorized kind asked of plain networks", [](auto& v) { v.config.m_unit_model_variant = factorized_unit_models; }},
        {"an entry of no whole floats", [](auto& v) {
             // The name ctx1 stays configured, but its network gives way to a raw entry of three
             // bytes, less than one four-byte float.
             v.unit_models.erase("ctx1");
             v.raw_entries[synthvoice::entry_of(v.config, "ude", "ctx1")] = "abc";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh voice for each case keeps one case's damage out of the next.
        auto voice = voice_with_networks();
        c.damage(voice);
        EXPECT_FALSE(testing::open_standard(voice)->load_unit_models());
    }
}

TEST(ModelBuilders, TransformerChainsMustBeReadWhole)
{
    auto voice = voice_with_networks();
    transformer_chain chain;
    auto stored = chain.write();
    voice.raw_entries[synthvoice::entry_of(voice.config, "chain", "")] = synthvoice::bytes_of(stored);
    // The first entry already has its bytes, so this extra float reaches only the second, and the
    // two differ by that one value.
    stored.push_back(0.0f);
    voice.raw_entries[synthvoice::entry_of(voice.config, "longer", "")] = synthvoice::bytes_of(stored);
    auto loader = testing::open_standard(voice);
    EXPECT_TRUE(loader->load_transformer_chain("chain"));
    EXPECT_FALSE(loader->load_transformer_chain("longer"));
    EXPECT_FALSE(loader->load_transformer_chain("absent"));
}

TEST(ModelBuilders, VoiceTransformerOnlyWhenNamedAndWhole)
{
    struct Case {
        const char* name;
        std::string key;
        int extra_values; // -1: cut one value short
        bool built;
    };
    const Case cases[] = {
        {"named and whole", "vt", 0, true},
        {"not named", "", 0, false},
        {"trailing values", "vt", 1, false},
        {"cut short", "vt", -1, false},
        {"missing entry", "absent", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto voice = voice_with_networks();
        voice.config.m_voice_transformer_key = c.key;
        voice.config.m_voice_transformer_factor = 0.5;
        auto stored = voice_transformer().write();
        if (c.extra_values > 0)
            stored.push_back(0.0f);
        if (c.extra_values < 0)
            stored.pop_back();
        // The entry is stored under "vt" in every case, so the "not named" and "missing entry"
        // cases turn on the configured key alone.
        voice.raw_entries[synthvoice::entry_of(voice.config, "vt", "")] = synthvoice::bytes_of(stored);
        const auto transformer = testing::open_standard(voice)->load_voice_transformer();
        ASSERT_EQ(static_cast<bool>(transformer), c.built);
        if (transformer) {
            // The reference cast throws if the loader built another type, which fails the test.
            // 0.5 has an exact float form, so comparing for equality is sound.
            EXPECT_EQ(dynamic_cast<voice_transformer&>(*transformer).posterior_scale, 0.5f);
        }
    }
}

TEST(ModelBuilders, StatisticalModelsOnlyWhole)
{
    struct Case {
        const char* name;
        const char* key;
        int cut; // values taken off the end
    };
    const Case cases[] = {
        {"whole", "sm", 0},
        {"cut short", "sm", 1},
        {"missing entry", "absent", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto voice = voice_with_networks();
        auto stored = synthvoice::stat_model_network(6, 3, 2);
        stored.resize(stored.size() - static_cast<std::size_t>(c.cut));
        voice.raw_entries[synthvoice::entry_of(voice.config, "sm", "")] = synthvoice::bytes_of(stored);
        const auto model = testing::open_standard(voice)->load_stat_model(c.key);
        // Only the first case meets both conditions: the second has cut 1, and the third has cut 0
        // but another key. strcmp is needed because the keys are C strings, where == would compare
        // addresses.
        ASSERT_EQ(static_cast<bool>(model), c.cut == 0 && std::strcmp(c.key, "sm") == 0);
        if (model) {
            EXPECT_EQ(model->condition_size, 2);
        }
    }
}

} // namespace
} // namespace qlx
