/*
 * Runs the engine on small synthetic voices and checks what can be counted or compared: readiness,
 * phonemes planned, seconds sung, frames emitted and samples rendered. The usual path is to build
 * a voice, change it if need be, wrap it in a shared database, make one or more engines on it,
 * queue notes with a closing rest, and then either plan only or render to the end. Changes to a
 * voice come before its database is built, and trace flags are set before the run whose copies are
 * read.
 */
#include "engine/standard/engine/engine_v.h"

#include "engine/signal/frame.h"
#include "engine/standard/engine/tests/singing_database.h"
#include "tools/synthvoice/standard_models.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <sstream>
#include <thread>

namespace qlx {
namespace {

using shared_voice = testing::singing_database;

// The rest the engine base puts at the end of every score; it is sung as silence.
constexpr double trailing_rest_seconds = 0.1;

note sung(const char* phonemes, std::int32_t pitch, double duration)
{
    note n;
    n.text = phonemes;
    n.pitch = pitch;
    n.duration = duration;
    return n;
}

// Plans the whole queued score into phone records; the number of planning calls it took.
int plan_everything(engine_v& engine)
{
    int calls = 0;
    // A return of 2 means the score is used up; the cap of 1000 ends the loop if that never comes.
    while (engine.plan_next_segment() != 2 && calls < 1000)
        ++calls;
    return calls;
}

// Readiness is all or nothing: what a voice names must be present and well formed, while a model
// it does not name may be absent, except the context network.
TEST(StandardEngine, ReadyOnlyWithEveryModelItsVoiceNames)
{
    struct Case {
        const char* name;
        // Edits the voice before its database is built, so the engine meets the change while
        // loading.
        std::function<void(synthvoice::standard_voice&)> change;
        bool ready;
    };
    const Case cases[] = {
        {"the singing voice", [](auto&) {}, true},
        {"no context network", [](auto& v) { v.config.m_unit_model_names.clear(); }, false},
        {"a context window of one phoneme", [](auto& v) { v.unit_models["context"] = synthvoice::context_network(8, 4, 1); }, false},
        {"a transformer chain the voice lacks", [](auto& v) { v.config.m_transformer_chains["low"] = "absent"; }, false},
        {"a named voice transformer the voice lacks", [](auto& v) { v.config.m_voice_transformer_key = "absent"; }, false},
        {"statistical frame models", [](auto& v) { synthvoice::add_frame_models(v); }, true},
        {"a named frame model the voice lacks", [](auto& v) {
             synthvoice::add_frame_models(v);
             // The other frame models stay in place, so this one absent entry alone must cost the
             // engine its readiness.
             v.config.m_second_stat_model_key = "absent";
         }, false},
        {"a frame model cut short", [](auto& v) {
             synthvoice::add_frame_models(v);
             auto values = synthvoice::stat_model_network(27, 7, 2);
             // Half the values are dropped, so the parser runs out before the network is complete.
             values.resize(values.size() / 2);
             v.raw_entries[synthvoice::entry_of(v.config, "forward-model", "")] = synthvoice::bytes_of(values);
         }, false},
        {"conditioning vectors of another length than the model's", [](auto& v) {
             synthvoice::add_frame_models(v);
             // Both vectors get the same length, so they agree with each other and differ only
             // from the model.
             v.raw_entries[synthvoice::entry_of(v.config, "condition-low", "")] = synthvoice::bytes_of({1, 2, 3});
             v.raw_entries[synthvoice::entry_of(v.config, "condition-high", "")] = synthvoice::bytes_of({1, 2, 3});
         }, false},
        {"a named frame variation network the voice lacks", [](auto& v) { v.config.m_output_model_key = "absent"; }, false},
        {"a damaged frame variation network", [](auto& v) {
             v.raw_entries[synthvoice::entry_of(v.config, "variation", "")] = synthvoice::bytes_of({4, 1, 2});
         }, false},
        {"no frame variation network", [](auto& v) { v.config.m_output_model_key.clear(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new voice for each case keeps one case's change out of the next.
        auto voice = synthvoice::make_singing_voice();
        c.change(voice);
        shared_voice shared(voice);
        engine_v engine(shared.db);
        EXPECT_EQ(engine.ready, c.ready);
        EXPECT_EQ(engine.get_database_config().m_language, "english");
    }
    // Without a database the engine must still take notes and answer calls, with a default config
    // whose frame period is 5 ms.
    engine_v without(nullptr);
    EXPECT_FALSE(without.ready);
    without.add_note(sung("k aa", 60, 0.3));
    EXPECT_EQ(without.synthesize(), 2) << "a not-ready engine stepped anyway sings nothing";
    EXPECT_EQ(without.get_database_config().m_settings.frame_period, 0.005);
}

// Counts both queues after each call, so that a note planned twice or skipped at a window's edge
// shows as a wrong total.
TEST(StandardEngine, TakesTheScoreInWindowsOfSevenNotes)
{
    shared_voice shared(synthvoice::make_singing_voice());
    engine_v engine(shared.db);
    ASSERT_TRUE(engine.ready);
    // Ten notes are one full window and three over, enough to need a second call.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(engine.add_note(sung(i % 2 == 0 ? "k aa" : "s aa", 60, 0.3)), 0);
    // Every queued segment's phonemes have their plan entries (the onset of the note after a
    // window moves into the window's last segment).
    const auto planned_phonemes = [&] {
        std::size_t n = 0;
        for (const auto& segment : engine.segment_queue)
            n += segment.phonemes.size();
        return n;
    };
    // 7 notes sung, 3 of look-ahead; the last 4 stay as the next window's context.
    EXPECT_EQ(engine.process_input(), 0);
    EXPECT_EQ(engine.segment_queue.size(), 7u);
    EXPECT_EQ(engine.plan_queue.size(), planned_phonemes());
    EXPECT_EQ(engine.process_input(), 0);
    EXPECT_EQ(engine.segment_queue.size(), 10u);
    EXPECT_EQ(engine.plan_queue.size(), planned_phonemes());
    EXPECT_EQ(engine.process_input(), 0) << "only context notes are left";
    // A call with nothing new to sing must not plan the context notes again.
    EXPECT_EQ(engine.segment_queue.size(), 10u);
    // The rest counts as an eleventh note and brings one more segment before the engine reports
    // the end with 2.
    engine.add_trailing_rest();
    EXPECT_EQ(engine.process_input(), 0);
    EXPECT_EQ(engine.segment_queue.size(), 11u);
    EXPECT_EQ(engine.plan_queue.size(), planned_phonemes());
    EXPECT_EQ(engine.process_input(), 2);
    // Across all the windows, each planned unit must be a recording of the phoneme at the centre
    // of its target.
    for (std::size_t i = 0; i < engine.plan_queue.size(); ++i)
        EXPECT_EQ(engine.plan_queue[i].unit.phoneme(), engine.plan_queue[i].target.context_at(0)) << i;
}

// Checks planning alone, with no audio: phoneme timings must fill their note, and each phoneme
// must yield one phone record.
TEST(StandardEngine, PlannedSegmentsCoverTheirNotes)
{
    shared_voice shared(synthvoice::make_singing_voice());
    engine_v engine(shared.db);
    ASSERT_TRUE(engine.ready);
    engine.trace_flags = engine_v::trace_units;
    const std::vector<note> score {sung("s aa", 60, 0.4), sung("k aa", 62, 0.3), sung("k iy", 76, 0.5)};
    engine.add_leading_rest();
    for (const auto& n : score)
        engine.add_note(n);
    engine.add_trailing_rest();
    plan_everything(engine);
    const auto segments = engine.take_segments();
    std::size_t phonemes = 0;
    for (const auto& segment : segments) {
        ASSERT_EQ(segment.timings.size(), segment.phonemes.size());
        // The timings share out the note's length, so their sum gets no slack beyond rounding.
        EXPECT_NEAR(std::accumulate(segment.timings.begin(), segment.timings.end(), 0.0), segment.source.duration, 1e-9);
        phonemes += segment.phonemes.size();
    }
    EXPECT_EQ(engine.phone_queue.size(), phonemes);
    EXPECT_EQ(engine.unit_trace.size(), phonemes) << "the trailing rest is planned and sung too";
    for (const auto& phone : engine.phone_queue) {
        EXPECT_EQ(phone.unit_phoneme(), phone.target.context_at(0));
        EXPECT_GT(phone.duration, 0.0);
    }
    // The first phone is the leading rest's silence: 0.5 s less the onset "s" sung before the
    // note, from a unit at the start of its recording.
    std::ostringstream dumped;
    engine.phone_queue.front().dump(dumped);
    // The onset takes 0.025 s, which leaves 0.475 of the rest's 0.5 s on the target line.
    EXPECT_EQ(dumped.str(), "TRGT\t0.475\t\tsil\nUNIT\tsil\tsil\tsil\ts\taa\n----\n");
}

// Compares timings and chosen units of a new engine, a reused one and two running at once. They
// must match exactly, so state left over from earlier notes or leaking between engines shows up.
TEST(StandardEngine, ResetEnginesPlanAsFreshOnes)
{
    shared_voice shared(synthvoice::make_singing_voice());
    const auto score = [](engine_v& engine) {
        engine.add_note(sung("s aa y", 60, 0.4));
        engine.add_note(sung("k aa", 62, 0.3));
        engine.add_trailing_rest();
    };
    const auto timings = [](engine_v& engine) {
        plan_everything(engine);
        std::vector<double> all;
        for (const auto& segment : engine.take_segments())
            all.insert(all.end(), segment.timings.begin(), segment.timings.end());
        // Folds record and unit into one number, record 3 and unit 7 becoming 3007, so the chosen
        // units are compared along with the timings.
        for (const auto& phone : engine.phone_queue)
            all.push_back(static_cast<double>(phone.unit.record_index * 1000 + phone.unit.unit_index));
        return all;
    };
    auto voice = synthvoice::make_singing_voice();
    // Turns on the lengthening of semivowels, which leaves time to be given back later and so
    // gives reset something to forget.
    voice.config.m_semivowel_factor = 0.5;
    shared_voice extending(voice);
    engine_v fresh(extending.db);
    engine_v reused(extending.db);
    ASSERT_TRUE(fresh.ready);
    // The first render is reset after its first note, with an extension pending.
    reused.add_note(sung("s aa y", 60, 0.4));
    reused.add_note(sung("aa", 60, 0.04));
    reused.add_trailing_rest();
    // Stops at the first pending extension or at the end of the score; the check below tells which
    // it was.
    while (reused.carried_extension == 0.0 && reused.plan_next_segment() != 2)
        ;
    EXPECT_GT(reused.carried_extension, 0.0);
    reused.reset();
    score(fresh);
    score(reused);
    const auto expected = timings(fresh);
    EXPECT_EQ(timings(reused), expected);

    // Two engines on one voice at once share only its embedding cache.
    std::vector<double> results[2];
    std::vector<std::thread> threads;
    // Each thread builds its own engine and writes its own element of results, so no lock is
    // needed here.
    for (auto& result : results)
        threads.emplace_back([&extending, &score, &timings, &result] {
            engine_v engine(extending.db);
            score(engine);
            result = timings(engine);
        });
    for (auto& thread : threads)
        thread.join();
    // Equality, not nearness: the same score must give the same values whichever thread ran first.
    EXPECT_EQ(results[0], expected);
    EXPECT_EQ(results[1], expected);
}

// Time lent to a semivowel has to come back from later notes exactly once; otherwise the total
// would drift from the score.
TEST(StandardEngine, PendingExtensionsAreGivenBackOnce)
{
    auto voice = synthvoice::make_singing_voice();
    voice.config.m_semivowel_factor = 0.5;
    shared_voice shared(voice);
    engine_v engine(shared.db);
    ASSERT_TRUE(engine.ready);
    // Each note ends in a semivowel; the second is too short to give the first extension back,
    // so two extensions are pending when the third note ends in one again.
    const std::vector<note> score {sung("aa y", 60, 0.4), sung("aa y", 60, 0.04), sung("aa y", 60, 0.4), sung("aa", 60, 0.4)};
    for (const auto& n : score)
        engine.add_note(n);
    engine.add_trailing_rest();
    plan_everything(engine);
    // The notes' 0.4 + 0.04 + 0.4 + 0.4 s and the rest's 0.1 s make 1.34 s.
    double written = trailing_rest_seconds;
    for (const auto& n : score)
        written += n.duration;
    double sung_total = 0.0;
    for (const auto& segment : engine.take_segments())
        sung_total += std::accumulate(segment.timings.begin(), segment.timings.end(), 0.0);
    // What has not been given back by the end is still in carried_extension, so it is added to the
    // written length.
    EXPECT_NEAR(sung_total, written + engine.carried_extension, 1e-9);
}

// Renders the queued score to its end; the samples, or none when it never ends.
std::vector<float> render(engine_v& engine)
{
    std::vector<float> samples;
    float block[512];
    // The cap ends a render that never reports its end; the empty result then fails the tests that
    // require samples.
    for (int step = 0; step < 200000; ++step) {
        const std::int32_t r = engine.synthesize();
        // Drains after each step, the last one included, so samples that become ready in the step
        // that returns 2 are not lost.
        for (std::int32_t got; (got = engine.read_samples(block, 512)) > 0;)
            samples.insert(samples.end(), block, block + got);
        if (r == 2)
            return samples;
    }
    return {};
}

// Lasts 1.2 s and covers consonant onsets, a breath at a note's end and a jump of pitch from 62 to
// 76.
std::vector<note> short_score()
{
    return {sung("s aa", 60, 0.4), sung("k aa br", 62, 0.3), sung("k iy", 76, 0.5)};
}

void queue_score(engine_v& engine, const std::vector<note>& score)
{
    for (const auto& n : score)
        engine.add_note(n);
    engine.add_trailing_rest();
}

// Follows one score through its stages: the seconds planned, the acoustic frames and the samples
// must all tell the same length.
TEST(StandardEngine, SingsAScoreWithoutGaps)
{
    shared_voice shared(synthvoice::make_singing_voice());
    engine_v engine(shared.db);
    ASSERT_TRUE(engine.ready);
    engine.trace_flags = engine_v::trace_acoustic | engine_v::trace_phones | engine_v::trace_blocks;
    queue_score(engine, short_score());
    const auto samples = render(engine);
    ASSERT_FALSE(samples.empty());
    for (float v : samples)
        ASSERT_TRUE(std::isfinite(v));
    double sung = 0.0;
    for (const auto& segment : engine.take_segments())
        sung += std::accumulate(segment.timings.begin(), segment.timings.end(), 0.0);
    // One frame per period over every sung phoneme: the joins leave no gap and add no frame.
    const double period = engine.get_database_config().m_settings.frame_period;
    const auto frames = static_cast<double>(engine.container_copies.size());
    // At 5 ms a frame, 1.3 s is 260 frames; one frame of slack covers the rounding.
    EXPECT_NEAR(frames, sung / period, 1.0);
    EXPECT_NEAR(sung, 1.2 + trailing_rest_seconds, 1e-9);
    EXPECT_EQ(engine.block_copies.size(), engine.phone_copies.size());
    // Every frame is heard, through the vocoder's delay, and nothing after the last one.
    const double rate = engine.get_database_config().m_settings.sample_rate;
    EXPECT_NEAR(static_cast<double>(samples.size()), frames * period * rate, 1.0);
}

TEST(StandardEngine, EachJoinReleasesTheStagedFramesUpToItsPhonesEnd)
{
    // A join keeps the staged frames before its phone's end and crossfades the new block onto
    // them; one frame lost there moves the join early without changing the score's length.
    const std::vector<note> scores[] = {
        short_score(),
        {sung("s aa", 50, 0.8), sung("k iy", 64, 0.45), sung("aa", 55, 0.3)},
    };
    shared_voice shared(synthvoice::make_singing_voice());
    for (const auto& score : scores) {
        engine_v engine(shared.db);
        ASSERT_TRUE(engine.ready);
        queue_score(engine, score);
        const double period = engine.get_database_config().m_settings.frame_period;
        int joins = 0;
        for (int step = 0; step < 10000; ++step) {
            // Read before the call, because producing a phone changes both this and the counter.
            const auto staged = static_cast<int>(engine.staging_frames.size());
            const std::int32_t produced = engine.phone_counter;
            if (engine.produce_phone() == 2)
                break;
            // No join took place if the call made no phone, or if nothing was staged to join to.
            if (engine.phone_counter == produced || staged == 0)
                continue;
            ++joins;
            SCOPED_TRACE(joins);
            // Every staged frame wholly before the phone's end is kept (an end a hair off the
            // grid lies on it), and the new block follows them.
            const int end = static_cast<int>(std::floor(engine.unit_time.sum / period + 1e-6));
            ASSERT_EQ(engine.ready_frames, std::min(staged, end));
            // Strictly more, as the new block has to bring at least one frame of its own.
            ASSERT_GT(engine.staging_frames.size(), static_cast<std::size_t>(engine.ready_frames));
        }
        // Keeps the test from passing because hardly a join was ever reached.
        EXPECT_GE(joins, 4);
    }
}

// Checks the audio against the written score alone, not the engine's own frame counts, so a
// mistake in those counts cannot hide.
TEST(StandardEngine, RendersAsManySamplesAsTheScoreLasts)
{
    struct Case {
        const char* name;
        std::vector<note> score;
    };
    const Case cases[] = {
        {"one phoneme shorter than the vocoder's delay", {sung("aa", 60, 0.03)}},
        {"one note", {sung("s aa", 60, 0.35)}},
        {"notes with a breath", short_score()},
        {"a phrase over both sub-databases",
         {sung("s aa", 50, 0.8), sung("k iy", 64, 0.45), sung("k aa", 74, 1.1), sung("s iy br", 67, 0.6),
          sung("aa", 55, 0.9)}},
        {"phones whose summed lengths fall a hair short of the frame grid",
         {sung("s aa", 60, 0.3), sung("k aa", 60, 0.3), sung("aa", 60, 0.3)}},
    };
    shared_voice shared(synthvoice::make_singing_voice());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_v engine(shared.db);
        ASSERT_TRUE(engine.ready);
        queue_score(engine, c.score);
        const auto samples = render(engine);
        // The first case comes to 0.03 + 0.1 = 0.13 s, the phrase over both sub-databases to 3.95
        // s.
        double length = trailing_rest_seconds;
        for (const auto& n : c.score)
            length += n.duration;
        // Every note lies on the frame grid, so the length is exact but for the hop grid's rounding
        // of each hop to whole samples.
        EXPECT_NEAR(static_cast<double>(samples.size()), length * engine.get_database_config().m_settings.sample_rate, 1.5);
    }
}

TEST(StandardEngine, ScoresQueuedAfterTheEngineRanDryAreSungWhole)
{
    // The render path queues notes as they come; an engine stepped before them has nothing to do,
    // which is not yet the end of the score.
    shared_voice shared(synthvoice::make_singing_voice());
    engine_v whole(shared.db);
    queue_score(whole, short_score());
    const auto expected = render(whole);
    engine_v waiting(shared.db);
    // The queue is empty, so this returns 2 at once; the notes queued next must still be sung from
    // the first one on.
    EXPECT_EQ(waiting.synthesize(), 2);
    queue_score(waiting, short_score());
    // Only the lengths are compared; a dropped opening note would shorten the second render.
    EXPECT_EQ(render(waiting).size(), expected.size());
}

// A voice without frames may cost sound but not time: the render still ends and emits as many
// frames as the score asks for.
TEST(StandardEngine, VoicesWithoutFramesSingSilenceToTheEnd)
{
    struct Case {
        const char* name;
        std::function<void(synthvoice::standard_voice&)> damage;
    };
    const Case cases[] = {
        {"no acoustic frames", [](auto& v) {
             for (auto& sub : v.subs)
                 for (auto& item : sub.items)
                     item.acoustic_frames = 0;
         }},
        {"no vocoder frames of their own", [](auto& v) {
             // Turned off so that the vocoder relies on frames of its own, which the loop then
             // removes.
             v.config.m_vocoder_from_acoustic = false;
             for (auto& sub : v.subs)
                 for (auto& item : sub.items)
                     item.vocoder_frames = 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto voice = synthvoice::make_singing_voice();
        c.damage(voice);
        shared_voice shared(voice);
        engine_v engine(shared.db);
        ASSERT_TRUE(engine.ready);
        engine.trace_flags = engine_v::trace_acoustic;
        queue_score(engine, short_score());
        EXPECT_FALSE(render(engine).empty());
        // 1.3 / 0.005 = 260 frames, the same count as for an intact voice.
        EXPECT_NEAR(static_cast<double>(engine.container_copies.size()), (1.2 + trailing_rest_seconds) / 0.005, 1.0);
    }
}

// What an engine sang: its samples, then frame by frame the pitch, noise levels and acoustic
// values it emitted.
std::vector<double> emitted(engine_v& engine)
{
    engine.trace_flags = engine_v::trace_frames | engine_v::trace_acoustic;
    const auto samples = render(engine);
    // The sample count goes first, so results of different length already differ in their first
    // value.
    std::vector<double> out {static_cast<double>(samples.size())};
    out.insert(out.end(), samples.begin(), samples.end());
    for (const auto& frame : engine.frame_copies) {
        out.push_back(frame->f0());
        // Frames of another kind add their pitch alone.
        if (const auto* sgm = dynamic_cast<const sgm_frame*>(frame.get())) {
            const auto levels = sgm_frame_levels(*sgm);
            out.insert(out.end(), levels.begin(), levels.end());
        }
    }
    for (const auto& acoustic : engine.container_copies)
        out.insert(out.end(), acoustic->values.begin(), acoustic->values.end());
    return out;
}

// Extends the comparison of fresh, reset and concurrent engines from the plan to the sound:
// samples, pitch, levels and acoustic values must be equal, not merely close.
TEST(StandardEngine, FreshResetAndConcurrentEnginesSingAlike)
{
    // The frame models re-predict mismatched unit sides; their histories and draws restart too.
    auto voice = synthvoice::make_singing_voice();
    synthvoice::add_frame_models(voice);
    shared_voice shared(voice);
    engine_v fresh(shared.db);
    ASSERT_TRUE(fresh.ready);
    queue_score(fresh, short_score());
    const auto expected = emitted(fresh);
    ASSERT_GT(expected.size(), 100u);

    engine_v reused(shared.db);
    // A different score is stepped first, so that anything reset fails to clear can show in the
    // comparison below.
    queue_score(reused, {sung("k iy", 70, 0.6), sung("s aa y", 50, 0.5)});
    for (int step = 0; step < 300; ++step)
        reused.synthesize();
    reused.reset();
    // The first join of a render has nothing staged, so only the selector shows whether the
    // last phone it joined before the reset is forgotten.
    const unit_selector& joins = *reused.selector();
    // A last_duration of 0 is also what tells join_weights that no unit came before.
    EXPECT_EQ(joins.last_duration, 0.0);
    EXPECT_EQ(joins.last_next_duration, 0.0);
    EXPECT_TRUE(joins.last_target.context.empty());
    EXPECT_EQ(joins.last_unit, unit_ref {});
    queue_score(reused, short_score());
    EXPECT_EQ(emitted(reused), expected);

    std::vector<double> results[2];
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&shared, &result] {
            // Only the database is shared between the threads; engine, queue and result are
            // separate.
            engine_v engine(shared.db);
            queue_score(engine, short_score());
            result = emitted(engine);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(results[0], expected);
    EXPECT_EQ(results[1], expected);
}

// Sings the same score with and without the two curves and compares frame by frame, so what
// differs is due to the curves.
TEST(StandardEngine, ResponseCurvesShapeEveryEmittedFrame)
{
    // The envelope gains 6 dB from 11025 Hz up, the noise spectrum loses 10 dB throughout.
    const auto sing = [](const synthvoice::standard_voice& voice) {
        shared_voice shared(voice);
        engine_v engine(shared.db);
        engine.trace_flags = engine_v::trace_frames;
        queue_score(engine, short_score());
        render(engine);
        // Voice, database and engine last only for this call, so the frames are moved out before
        // the engine goes.
        return std::move(engine.frame_copies);
    };
    auto voice = synthvoice::make_singing_voice();
    const auto plain = sing(voice);
    voice.config.m_auxiliary_values_1 = {11025.0, 6.0};
    voice.config.m_auxiliary_values_2 = {0.0, -10.0};
    const auto shaped = sing(voice);
    ASSERT_EQ(shaped.size(), plain.size());
    ASSERT_FALSE(plain.empty());
    std::size_t voiced = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        SCOPED_TRACE(i);
        // A cast to a reference throws for another frame type, so a wrong kind fails the test
        // instead of being passed over.
        const auto& a = dynamic_cast<const sgm_frame&>(*plain[i]);
        const auto& b = dynamic_cast<const sgm_frame&>(*shaped[i]);
        const float* envelope_a = sgm_member_float_array(a.members, SGM_FRM_VT_ENVELOPE);
        const float* envelope_b = sgm_member_float_array(b.members, SGM_FRM_VT_ENVELOPE);
        // Silent frames carry no envelope.
        ASSERT_EQ(envelope_a == nullptr, envelope_b == nullptr);
        if (envelope_a != nullptr) {
            ++voiced;
            const int bins = sgm_float_array_length(envelope_a);
            ASSERT_EQ(sgm_float_array_length(envelope_b), bins);
            // The step at 11025 Hz falls on the middle bin, so the lower half must be unchanged
            // and the upper half 6 dB higher.
            for (int k = 0; k < bins; ++k)
                ASSERT_NEAR(envelope_b[k] - envelope_a[k], k < bins / 2 ? 0.0f : 6.0f, 1e-3f) << k;
        }
        const auto levels_a = sgm_frame_levels(a);
        const auto levels_b = sgm_frame_levels(b);
        ASSERT_EQ(levels_b.size(), levels_a.size());
        // The noise loss applies to frames without an envelope too, so this check stands outside
        // the branch above.
        for (std::size_t k = 0; k < levels_a.size(); ++k)
            ASSERT_NEAR(levels_b[k] - levels_a[k], -10.0f, 1e-3f) << k;
    }
    // More than half the frames must have had an envelope, or the comparison above would prove
    // little.
    EXPECT_GT(voiced, plain.size() / 2);
}

// A bound of 0 means unset and is filled from the table's ends, 48 or 72 here; a bound that is
// given stays.
TEST(StandardEngine, PitchBoundsLeftAtZeroComeFromThePitchTable)
{
    using entry = config::database::pitch_bank_entry;
    const std::vector<entry> table {{48, "low"}, {72, "high"}};
    struct Case {
        const char* name;
        double low, high;
        std::vector<entry> table;
        double expected_low, expected_high;
    };
    // Pitch 48 is 440 * 2^((48 - 69) / 12) = 130.8128 Hz, and 72 gives 523.2511 Hz in the same
    // way.
    const Case cases[] = {
        {"both unset", 0.0, 0.0, table, 130.8128, 523.2511},
        {"only the upper bound unset", 100.0, 0.0, table, 100.0, 523.2511},
        {"only the lower bound unset", 0.0, 600.0, table, 130.8128, 600.0},
        {"an empty table", 0.0, 0.0, {}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vocoder::settings settings;
        settings.low_pitch = c.low;
        settings.high_pitch = c.high;
        fill_pitch_bounds(settings, c.table);
        EXPECT_NEAR(settings.low_pitch, c.expected_low, 1e-3);
        EXPECT_NEAR(settings.high_pitch, c.expected_high, 1e-3);
    }
}

} // namespace
} // namespace qlx
