/*
 * Checks that f0model passes calls on to the adapter held in its record, using a recording adapter
 * with simple, predictable output. Notes, curves and requests go through the model, and the tests
 * then look at the adapter to see what arrived. The version numbers and the default values of a
 * note are pinned here too.
 */
#include "engine/pitchapi/f0model.h"
#include "engine/pitchapi/f0model_adapter.h"
#include "engine/pitchapi/tests/pitch_notes.h"

#include <gtest/gtest.h>

namespace pitchapi_test {
namespace {

using qlx::api::f0_request;
using qlx::api::f0model;

// Remembers what reached it and the request it was asked to apply.
class recording_adapter : public qlx::api::f0model_adapter {
public:
    // Writes 0, which differs from the default depth of 0.8, so the caller can see that its own
    // notes were changed. Needs at least one note.
    void prepare_notes(std::vector<qlx::api::f0_note>& notes) override { notes.front().depth_left = 0.0; }
    double get_frame_period() const override { return 0.01; }
    std::vector<float> generate_curve(std::vector<qlx::api::f0_note>&, const std::vector<float>& reference,
                                      std::int32_t frames) override
    {
        // Returns the reference as the curve, which lets a test choose what is produced before the
        // length is fitted.
        std::vector<float> curve = reference;
        qlx::api::fit_length(curve, frames);
        return curve;
    }
    std::vector<float> generate(std::vector<qlx::api::f0_note>& notes, const std::vector<float>&,
                                std::int32_t frames) override
    {
        std::vector<float> curve(notes.size(), 61.0f);
        qlx::api::fit_length(curve, frames);
        return curve;
    }
    // Only logs the request. It does not touch m_request, so a test that finds m_request updated
    // knows that happened outside this override.
    void evaluate_note(const f0_request& request) override { applied.push_back(request); }

    std::vector<f0_request> applied;
};

struct door {
    f0model model;
    // Not owned; the model's record owns the adapter, so this pointer is valid only as long as the
    // model.
    recording_adapter* adapter;

    // The adapter is read out of the model, so model must stay declared first: members are
    // initialised in declaration order. The static_cast holds because make_record installs a
    // recording_adapter.
    door() : model(make_record()), adapter(static_cast<recording_adapter*>(model.record()->adapter.get())) {}

    static std::unique_ptr<f0model::impl> make_record()
    {
        auto record = std::make_unique<f0model::impl>();
        record->adapter = std::make_unique<recording_adapter>();
        return record;
    }
};

TEST(PitchFrontDoor, ForwardsToTheAdapterAndFitsLengths)
{
    door d;
    std::vector<qlx::api::f0_note> notes{make_note(0.1, 60), make_note(0.1, 62)};
    d.model.prepare_notes(notes);
    EXPECT_EQ(notes.front().depth_left, 0.0);
    EXPECT_EQ(d.model.get_frame_period(), 0.01);
    // The recording adapter overrides none of these three, so the values are what a model reports
    // when its adapter says nothing about features or styles.
    EXPECT_FALSE(d.model.is_supported(0));
    EXPECT_TRUE(d.model.get_style_names().empty());
    EXPECT_EQ(d.model.get_style("soft"), (qlx::style_range{0.0f, 0.0f}));

    struct Case {
        std::vector<float> produced;
        std::int32_t frames;
        std::vector<float> expected;
    };
    // An empty curve is filled with zeros, a long one is cut, and a short one repeats its last
    // value: 1, 2 at four frames becomes 1, 2, 2, 2. Zero or negative frames leave the length
    // alone.
    const Case cases[] = {
        {{}, 3, {0, 0, 0}},
        {{1, 2, 3}, 2, {1, 2}},
        {{1, 2}, 4, {1, 2, 2, 2}},
        {{1, 2}, 0, {1, 2}},
        {{1, 2}, -1, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(d.model.generate_curve(notes, c.produced, c.frames), c.expected);
    }
    EXPECT_EQ(d.model.generate(notes, {}, 0), std::vector<float>(2, 61.0f));
}

TEST(PitchFrontDoor, TheLastRequestStaysInForce)
{
    door d;
    // Read before any request is sent, so these are the defaults.
    EXPECT_EQ(d.adapter->m_request.sampling_steps, 100);
    EXPECT_EQ(d.adapter->m_request.correction_min_duration, 0.3f);
    f0_request first;
    first.seed = 7;
    f0_request second;
    second.seed = 9;
    second.language = "english";
    d.model.evaluate_note(first);
    d.model.evaluate_note(second);
    EXPECT_EQ(d.adapter->m_request.seed, 9);
    EXPECT_EQ(d.adapter->m_request.language, "english");
    // Both requests must arrive, not just the latest; ASSERT also protects the call to back().
    ASSERT_EQ(d.adapter->applied.size(), 2u);
    EXPECT_EQ(d.adapter->applied.back().seed, 9);
}

TEST(PitchFrontDoor, VersionIsFixed)
{
    // The patch starts at 1 because the expected value is 0; starting at 0 would hide a missing
    // write.
    std::int32_t major = 0, minor = 0, patch = 1;
    qlx::api::get_version(major, minor, patch);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 7);
    EXPECT_EQ(patch, 0);
}

TEST(PitchFrontDoor, NoteRecordsStartWithTheirDocumentedDefaults)
{
    const qlx::api::f0_note n;
    // Paired with got by index, and the loop runs to the length of this array, so a new field must
    // go into both at the same position.
    const double expected[] = {0, 0.8, 0.4, 0.1, 0.1, 0.2, 0.25, 0.15, 0.5, 5.0};
    const double got[] = {n.transition_offset, n.depth_left,      n.depth_right,      n.time_left,    n.time_right,
                          n.vibrato_start,     n.vibrato_fade_in, n.vibrato_fade_out, n.vibrato_depth, n.vibrato_rate};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(got[i], expected[i]) << i;
    EXPECT_EQ(n.jitter, 1.0);
    EXPECT_EQ(n.take_variation, 1.0);
}

} // namespace
} // namespace pitchapi_test
