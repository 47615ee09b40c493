/*
 * Drives synth_engine through a subclass that replaces the step from segments to frames with fixed
 * timings and plain unvoiced frames. Notes pass through process_input into segments,
 * process_frames turns one segment at a time into frames, and render_frames feeds these to the
 * vocoder, whose samples the caller reads. One test takes this whole path; the others call single
 * steps or preset the queues. Tests that render set the sample rate first, since the engine has no
 * vocoder before that.
 */
#include "engine/synth/synth_engine.h"

#include "engine/signal/frame.h"
#include "engine/synth/tests/test_language.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace qlx {
namespace {

// A voice engine of the tests: every phoneme gets a provisional 0.1 s, every 5 ms of a segment
// one unvoiced frame.
class test_engine : public synth_engine {
public:
    test_engine() : m_dict(test_english()) { m_environment = test_english(); }

    void set_output_time(double) override {}

    using synth_engine::apply_cluster_carry;
    using synth_engine::m_frames;
    using synth_engine::m_output_state;
    using synth_engine::render_frames;
    using synth_engine::convert_lyrics;
    using synth_engine::m_carry;
    using synth_engine::m_control_points;
    using synth_engine::move_onsets;
    using synth_engine::prepare_segment;
    using synth_engine::process_input;
    using synth_engine::sample_controls;

    double provisional = 0.1;

protected:
    std::int32_t process_frames() override
    {
        // With no segment waiting, the call reads more notes instead, and the status of
        // process_input, 2 at the end of the score, goes back to the caller.
        if (m_input_segments.empty())
            return process_input();
        note_segment segment = std::move(m_input_segments.front());
        m_input_segments.pop_front();
        // One entry per phoneme has to be in place before prepare_segment fits the timings to the
        // note's duration.
        segment.timings.assign(segment.phonemes.size(), provisional);
        prepare_segment(segment);
        // Rounding keeps a quotient just below a whole number from losing a frame; 0.3 s at 5 ms
        // gives 60.
        const int frames = static_cast<int>(std::lround(segment.source.duration / m_settings.frame_period));
        for (int i = 0; i < frames; ++i)
            m_frames.push_back(m_vocoder->make_frame(encoding_dense));
        m_output_segments.push_back(std::move(segment));
        return 0;
    }

    const phoneme_dict* get_phoneme_dict(const note_segment&, std::int32_t) override { return &m_dict; }

private:
    phoneme_dict m_dict;
};

note phonemes_note(const std::string& text, double duration)
{
    note n;
    n.text = text;
    n.duration = duration;
    n.kind = phoneme_text;
    return n;
}

// The five segments are the leading rest, two sung notes, the silent note and the trailing rest.
// The notes last 0.7 s, so the two rests supply the other 0.6 s of the 1.3 s expected below.
TEST(SynthEngine, SmallScoreRendersToSamplesAndSegments)
{
    test_engine engine;
    engine.add_leading_rest();
    engine.set_sample_rate(44100.0);
    engine.set_output_time(0.0);
    ASSERT_EQ(engine.add_note(phonemes_note("k aa", 0.3)), 0);
    ASSERT_EQ(engine.add_note(phonemes_note("s iy", 0.2)), 0);
    note quiet;
    quiet.kind = lyric_text; // empty lyric: stored as silence
    quiet.duration = 0.2;
    ASSERT_EQ(engine.add_note(quiet), 0);
    engine.add_trailing_rest();

    std::vector<note_segment> segments;
    std::vector<float> samples;
    std::vector<float> block(4096);
    int steps = 0;
    for (; steps < 10000; ++steps) {
        const std::int32_t status = engine.synthesize();
        for (auto& s : engine.take_segments())
            segments.push_back(std::move(s));
        const std::int32_t n = engine.read_samples(block.data(), engine.available(true));
        samples.insert(samples.end(), block.begin(), block.begin() + n);
        // Tested only after segments and samples are drained, so the output of the final step is
        // kept.
        if (status == 2)
            break;
    }
    ASSERT_LT(steps, 10000);

    // A note's leading consonant is sung at the end of the segment before: the rest takes k, and
    // the first note gives that away but gains the s of the second.
    const std::vector<std::vector<std::string>> sung{{"sil", "k"}, {"aa", "s"}, {"iy"}, {"sil"}, {"sil"}};
    ASSERT_EQ(segments.size(), sung.size());
    for (std::size_t i = 0; i < sung.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(segments[i].phonemes, sung[i]);
        EXPECT_EQ(segments[i].source.items.size(), sung[i].size());
        EXPECT_NEAR(std::accumulate(segments[i].timings.begin(), segments[i].timings.end(), 0.0),
                    segments[i].source.duration, 1e-9);
    }
    EXPECT_EQ(segments[0].borrowed, 1);
    EXPECT_EQ(segments[3].source.kind, silence);
    // 1.3 s of frames, all of them heard through the synthesizer's delay, and nothing after them.
    EXPECT_NEAR(static_cast<double>(samples.size()), 1.3 * 44100, 1.0);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float x) { return std::isfinite(x); }));
}

// Counts its evaluations and gives every noise level 7.
class counting_state : public synth_engine::output_state {
public:
    explicit counting_state(int& calls) : m_calls(calls) {}
    void evaluate(const std::vector<float>& levels, std::vector<float>& out) override
    {
        ++m_calls;
        out.assign(levels.size(), 7.0f);
    }

private:
    // Bound to the caller's counter, which must outlive every evaluate call; the engine owns this
    // object.
    int& m_calls;
};

TEST(SynthEngine, OutputStateEvaluatesAudibleFramesOnly)
{
    test_engine engine;
    engine.set_sample_rate(44100.0);
    int calls = 0;
    engine.m_output_state = std::make_unique<counting_state>(calls);
    const vocoder maker{vocoder::settings{}};
    // Only the fourth value differs. At -10 it and the -9 after it both lie under -6, so the first
    // frame skips the evaluation; at -3 the second frame needs it. Each render_frames call takes
    // one frame, so the count can be checked in between.
    for (const float level : {-10.0f, -3.0f}) {
        auto frame = maker.make_frame(encoding_dense);
        frame->acoustic = std::make_unique<acoustic_frame>(std::vector<float>{0.0f, 0.0f, 1.0f, level, -9.0f}, 2, 0);
        engine.m_frames.push_back(std::move(frame));
    }
    EXPECT_EQ(engine.render_frames(), 0);
    EXPECT_EQ(calls, 0); // every spectral value below -6 dB: silent
    EXPECT_EQ(engine.render_frames(), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(engine.m_frames.empty());
}

TEST(SynthEngine, RefusedInputLeavesTheQueuesAsTheyWere)
{
    test_engine engine;
    EXPECT_EQ(engine.add_note(phonemes_note("aa", 0.0)), 1);
    // NaN fails every ordered comparison, so a plain test for duration <= 0 would let it through.
    EXPECT_EQ(engine.add_note(phonemes_note("aa", std::nan(""))), 1);
    EXPECT_EQ(engine.note_window_full(), 0);
    control_point point;
    point.time = -0.1;
    // The results run opposite to add_note: here 1 means accepted and 0 refused. Times may repeat
    // but not go back, so 0.2 is taken twice and 0.1 is turned down.
    EXPECT_EQ(engine.add_control_point(point), 0);
    point.time = 0.2;
    EXPECT_EQ(engine.add_control_point(point), 1);
    EXPECT_EQ(engine.add_control_point(point), 1);
    point.time = 0.1;
    EXPECT_EQ(engine.add_control_point(point), 0);
    EXPECT_EQ(engine.m_control_points.size(), 2u);

    float out[4];
    EXPECT_EQ(engine.read_samples(out, 4), 0); // no vocoder yet
    EXPECT_TRUE(engine.take_segments().empty());
}

TEST(SynthEngine, WindowIsFullPastFifteenCountedNotes)
{
    test_engine engine;
    for (int i = 0; i < 15; ++i)
        engine.add_note(phonemes_note("aa", 0.1));
    // The extension is the sixteenth note added but does not count, so the window stays open; the
    // next one is the sixteenth counted note and fills it.
    note extension_note = phonemes_note("", 0.1);
    extension_note.kind = extension;
    engine.add_note(extension_note);
    EXPECT_EQ(engine.note_window_full(), 0);
    engine.add_note(phonemes_note("aa", 0.1));
    EXPECT_EQ(engine.note_window_full(), 1);
}

TEST(SynthEngine, InputWithoutTrailingRestKeepsItsLookahead)
{
    test_engine engine;
    engine.add_leading_rest();
    for (int i = 0; i < 9; ++i)
        engine.add_note(phonemes_note("aa", 0.1));
    // All five calls must answer 0, because without the trailing rest the end of the score is
    // still open. Once it is added, 2 has to come within five more calls.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(engine.process_input(), 0);
    engine.add_trailing_rest();
    std::int32_t status = 0;
    for (int i = 0; i < 5 && status != 2; ++i)
        status = engine.process_input();
    EXPECT_EQ(status, 2);
}

TEST(SynthEngine, PrepareSegmentSharesTheNoteDurationWithoutNaN)
{
    test_engine engine;
    struct Case {
        const char* name;
        std::vector<std::string> phonemes;
        std::vector<double> timings;
        std::vector<double> prepared;
    };
    // Each result adds up to the 0.5 s note. The vowel normally takes what the consonant leaves,
    // 0.5 - 0.1 = 0.4. A 0.45 s consonant would leave only 0.05, so it is cut to 0.35 and the
    // vowel gets 0.15. A vowel timed 0 stays at 0 and the consonant fills the note; all zeros are
    // split evenly, where scaling by their sum would divide by zero.
    const Case cases[] = {
        {"one vowel", {"aa"}, {0.37}, {0.5}},
        {"consonant and vowel", {"k", "aa"}, {0.1, 0.2}, {0.1, 0.4}},
        {"long consonant", {"k", "aa"}, {0.45, 0.2}, {0.35, 0.15}},
        {"vowel timing 0", {"k", "aa"}, {0.1, 0.0}, {0.5, 0.0}},
        {"all timings 0", {"k", "aa"}, {0.0, 0.0}, {0.25, 0.25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        note_segment segment;
        segment.source.duration = 0.5;
        segment.phonemes = c.phonemes;
        segment.source.items.resize(c.phonemes.size());
        segment.timings = c.timings;
        engine.prepare_segment(segment);
        for (std::size_t i = 0; i < c.prepared.size(); ++i)
            EXPECT_NEAR(segment.timings[i], c.prepared[i], 1e-12) << i;
    }
}

TEST(SynthEngine, OnsetsMoveToTheSegmentBefore)
{
    test_engine engine;
    struct Case {
        std::vector<std::string> second;
        std::vector<std::string> first_after;
        std::vector<std::string> second_after;
        bool onset_inside = false;
    };
    // At most one consonant moves, so k w aa leaves w behind; a segment without a vowel, or one
    // marked onset_inside, keeps everything.
    const Case cases[] = {
        {{"k", "aa"}, {"aa", "k"}, {"aa"}},
        {{"k", "w", "aa"}, {"aa", "k"}, {"w", "aa"}},
        {{"w", "aa"}, {"aa", "w"}, {"aa"}},
        {{"k", "t"}, {"aa"}, {"k", "t"}},
        {{"k", "aa"}, {"aa"}, {"k", "aa"}, true},
    };
    for (const Case& c : cases) {
        conversion_result result;
        result.segments.resize(2);
        result.segments[0].phonemes = {"aa"};
        result.segments[0].source.items.resize(1);
        result.segments[1].source.onset_inside = c.onset_inside;
        result.segments[1].phonemes = c.second;
        result.segments[1].source.items.resize(c.second.size());
        engine.move_onsets(result);
        EXPECT_EQ(result.segments[0].phonemes, c.first_after);
        EXPECT_EQ(result.segments[1].phonemes, c.second_after);
        EXPECT_EQ(result.segments[0].borrowed, static_cast<std::int32_t>(c.first_after.size() - 1));
        EXPECT_EQ(result.segments[0].source.items.size(), c.first_after.size());
    }
}

TEST(SynthEngine, ClusterCarryLengthensAndPaysBack)
{
    test_engine engine;
    struct Case {
        double carry;
        double duration;
        std::vector<std::string> phonemes;
        double carried_duration;
        double carry_after;
    };
    // Duration minus carry is the same before and after each call, so no time is lost. The 0.3 s
    // note pays back 0.075 s, a quarter of itself, and 0.025 s stays owed; for 0.5 s a quarter is
    // 0.125, more than the 0.1 owed, so the debt is cleared. The last case lengthens its note by
    // 0.04 and owes that afterwards.
    const Case cases[] = {
        {0.1, 0.3, {"aa"}, 0.225, 0.025},
        {0.1, 0.5, {"aa"}, 0.4, 0.0},
        {0.0, 0.3, {"aa", "t", "w"}, 0.34, 0.04},
    };
    for (const Case& c : cases) {
        engine.m_carry = c.carry;
        note_segment segment;
        segment.source.duration = c.duration;
        segment.phonemes = c.phonemes;
        segment.source.items.resize(c.phonemes.size());
        segment.timings.assign(c.phonemes.size(), 0.08);
        engine.apply_cluster_carry(segment);
        EXPECT_NEAR(segment.source.duration, c.carried_duration, 1e-12);
        EXPECT_NEAR(engine.m_carry, c.carry_after, 1e-12);
    }
}

TEST(SynthEngine, SyllablesSpreadOverNextSyllableNotesAndUnknownTokensSingSilence)
{
    test_engine engine;
    note_window window;
    window.context_count = 1;
    window.step_count = 3;
    // One context note, three notes of the step and two of lookahead give first 1, count 3 and
    // rest 2. The second note hands its second syllable to the next_syllable note; k aa t iy has
    // no such note after it and keeps both.
    window.notes = {phonemes_note("aa", 0.2), phonemes_note("k aa s iy", 0.2), phonemes_note("", 0.2),
                    phonemes_note("zz", 0.2), phonemes_note("k aa t iy", 0.2), phonemes_note("iy", 0.2)};
    window.notes[2].kind = next_syllable;
    const conversion_result result = engine.convert_lyrics(window);
    const std::vector<std::vector<std::string>> sung{{"aa"},  {"k", "aa"}, {"s", "iy"},
                                                     {"sil"}, {"k", "aa", "t", "iy"}, {"iy"}};
    ASSERT_EQ(result.segments.size(), sung.size());
    for (std::size_t i = 0; i < sung.size(); ++i) {
        EXPECT_EQ(result.segments[i].phonemes, sung[i]) << i;
        EXPECT_EQ(result.segments[i].source.items.size(), sung[i].size()) << i;
    }
    EXPECT_EQ(result.first, 1);
    EXPECT_EQ(result.count, 3);
    EXPECT_EQ(result.rest, 2);
}

TEST(SynthEngine, ControlPointsBlendAroundTheSampledTime)
{
    test_engine engine;
    std::size_t cursor = 0;
    const control_point neutral = engine.sample_controls(cursor, 3.0);
    EXPECT_EQ(neutral.time, 0.0);
    EXPECT_EQ(neutral.params, control_point::neutral);

    control_point a;
    a.time = 0.0;
    a.params[0] = 0.0;
    a.named["left"] = 1.0;
    control_point b;
    b.time = 1.0;
    b.params[0] = 1.0;
    b.named["right"] = 1.0;
    control_point c;
    c.time = 1.04;
    c.params[0] = 2.0;
    engine.add_control_point(a);
    engine.add_control_point(b);
    struct Case {
        double t;
        double weight;
    };
    // The weight of b is a logistic curve of 20 * (t - 0.5): at 0.25 that is -5, so about 0.0067.
    // A time of -1 counts as 0 and gives -10. A name held by one point only counts as 0 in the
    // other, so left follows 1 - weight.
    const double s = std::exp(-5.0) / (1.0 + std::exp(-5.0));
    const Case cases[] = {
        {-1.0, std::exp(-10.0) / (1 + std::exp(-10.0))}, {0.25, s}, {0.5, 0.5}, {0.5, 0.5}, {0.75, 1 - s}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.t);
        const control_point p = engine.sample_controls(cursor, k.t);
        EXPECT_EQ(p.time, k.t);
        EXPECT_NEAR(p.params[0], k.weight, 1e-4);
        EXPECT_NEAR(p.named.at("left"), 1.0 - k.weight, 1e-4);
        EXPECT_NEAR(p.named.at("right"), k.weight, 1e-4);
    }
    // Appended between samples: the cursor is an index and stays valid.
    engine.add_control_point(c);
    // These points lie just 0.04 apart and blend linearly over the gap plus 0.00001, so the result
    // is about 1.49988 and not 1.5. Past the last point its value holds.
    EXPECT_NEAR(engine.sample_controls(cursor, 1.02).params[0], 1.0 + 0.02 / 0.04001, 1e-9);
    EXPECT_NEAR(engine.sample_controls(cursor, 9.0).params[0], 2.0, 1e-12);
}

} // namespace
} // namespace qlx
