/*
 * Builds one in-memory container per pitch-model generation, opens it through create_f0model and
 * checks the curves that come back. Each phrase_case passes through from_container to become a
 * model, then through sing to give a deviation and a curve. One test checks length and pitch
 * range, the other that equal requests give equal output whatever the instance sang before.
 */
#include "engine/pitchapi/tests/pitch_containers.h"
#include "engine/pitchapi/tests/pitch_notes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pitchapi_test {
namespace {

struct phrase_case {
    const char* name;
    entry_map entries;
    bool with_voice;
    std::vector<std::string> lyrics;
};

std::vector<phrase_case> every_generation()
{
    // The fifth case carries its duration network as a second entry; the distilled one has none
    // and sets with_voice instead.
    return {
        {"first", {{"f0model", gen1_entry()}}, false, {"a"}},
        {"second", gen2_entries(), false, {"a"}},
        {"third", {{"f0model-g3", gen3_entry()}}, false, {"a"}},
        {"fourth", {{"f0model-g4", gen4_entry()}}, false, {"a"}},
        {"fifth", {{"f0model-g5", gen5_entry()}, {"f0model-g5d", duration_entry()}}, false, english_lyrics},
        {"distilled", {{"f0model-dds3", dds_entry(3)}, {"f0model-configs", "_ 0.5"}}, true, english_lyrics},
    };
}

qlx::api::f0_request tool_request(std::int32_t seed)
{
    qlx::api::f0_request r;
    r.seed = seed;
    r.sampling_steps = 2;
    r.language = "english";
    r.phoneset = "arpabet";
    return r;
}

// The tools' calling order: request, notes prepared, then the deviation and the whole curve.
std::pair<std::vector<float>, std::vector<float>> sing(qlx::api::f0model& model, const std::vector<std::string>& lyrics,
                                                       std::int32_t seed)
{
    model.evaluate_note(tool_request(seed));
    auto notes = phrase16(lyrics);
    model.prepare_notes(notes);
    const std::vector<float> reference(600, 0.0f);
    auto deviation = model.generate_curve(notes, reference, 0);
    // Sent again so that generate starts from the same seed as generate_curve did, not from the
    // state that call left behind.
    model.evaluate_note(tool_request(seed));
    auto curve = model.generate(notes, reference, 0);
    return {std::move(deviation), std::move(curve)};
}

TEST(PitchPhrase, EveryGenerationSingsThePhraseThroughTheFrontDoor)
{
    for (const phrase_case& c : every_generation()) {
        SCOPED_TRACE(c.name);
        auto model = from_container(c.entries, c.with_voice);
        ASSERT_NE(model, nullptr);
        const auto [deviation, curve] = sing(*model, c.lyrics, 1);
        // 5.05 s of records at 5 ms frames; the zoo generators end the curve their own way
        // (the second at the last inner note, the fourth with a few frames of lookahead).
        const double frames = 5.05 / model->get_frame_period();
        // At a 5 ms period frames is 1010, so the curve must hold more than 808 and fewer than
        // 1020 values.
        EXPECT_GT(static_cast<double>(curve.size()), 0.8 * frames);
        EXPECT_LT(static_cast<double>(curve.size()), frames + 10.0);
        EXPECT_FALSE(deviation.empty());
        // The limits are on the note-number scale of the phrase (60 to 72), not in hertz.
        for (float v : curve)
            ASSERT_TRUE(std::isfinite(v) && v > 20.0f && v < 110.0f) << v;
    }
}

TEST(PitchPhrase, RepeatedAndPooledRequestsGiveTheSameCurves)
{
    for (const phrase_case& c : every_generation()) {
        SCOPED_TRACE(c.name);
        auto first = from_container(c.entries, c.with_voice);
        auto second = from_container(c.entries, c.with_voice);
        ASSERT_TRUE(first && second);
        const auto once = sing(*first, c.lyrics, 1);
        EXPECT_EQ(sing(*first, c.lyrics, 1), once) << "the same instance again";
        // A pooled instance that sang something else first.
        sing(*second, c.lyrics, 2);
        // Exact equality: anything kept from the run with seed 2 that reaches the output fails
        // here.
        EXPECT_EQ(sing(*second, c.lyrics, 1), once) << "a reused pool instance";
    }
}

} // namespace
} // namespace pitchapi_test
