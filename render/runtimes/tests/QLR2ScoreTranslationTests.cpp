/*
 * Checks how a score is translated for the voice engine: note lengths, kinds, phoneme items, take
 * settings and control points. Inputs go through the adapter, and the tests read back what the
 * fake engine received, without rendering any audio. The adapter holds back the latest note until
 * the next input or endInput, so most tests end the input before they look. The engine's list
 * starts with a rest of its own, which scoreOf removes and which also shifts control points by
 * half a second. Strength and control point units are checked directly on the static mapping
 * functions.
 */
#include "render/runtimes/tests/FakeVoiceEngine.h"
#include "render/runtimes/tests/ScoreInputs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using fake_voice::Adapter;

// The offset is in seconds and moves the note's start: positive is later, negative earlier.
LRS::NoteInput offsetNote (double duration, float offset)
{
    auto input = ScoreInputs::note (duration);
    input.note->attributes.tNoteOffset = offset;
    return input;
}

// The notes the engine got after its own leading rest.
std::vector<qlx::note> scoreOf (const Adapter& adapter)
{
    // Needs at least one note in the engine, since it steps over the first without looking. The
    // adapter supplies that leading rest itself, so index 0 below is the test's first input.
    const auto& notes = adapter.fake->notes();
    return { notes.begin() + 1, notes.end() };
}

TEST (QLR2ScoreTranslation, ANotesTimingOffsetMovesTheBoundaryWithTheInputBefore)
{
    struct Case
    {
        double rest, note;
        float offset;
        double restAfter, noteAfter;
    };
    // The boundary moves but the total stays, and both sides keep at least 0.01 s. An offset of
    // 0.3 on a 0.2 s note is cut to 0.19, giving 1.19 and 0.01; -2.0 after a 0.5 s rest is cut to
    // -0.49, giving 0.01 and 0.79. NaN counts as no offset.
    for (const auto& c : { Case { 1.0, 0.2, 0.3f, 1.19, 0.01 }, Case { 0.5, 0.3, -2.0f, 0.01, 0.79 },
                           Case { 0.5, 0.3, 0.1f, 0.6, 0.2 }, Case { 0.5, 0.3, NAN, 0.5, 0.3 } })
    {
        SCOPED_TRACE (c.offset);
        Adapter adapter;
        adapter.addNote (ScoreInputs::rest (c.rest));
        adapter.addNote (offsetNote (c.note, c.offset));
        adapter.endInput();
        const auto score = scoreOf (adapter);
        ASSERT_EQ (score.size(), 4u); // rest, note, closing rest, trailing rest
        EXPECT_NEAR (score[0].duration, c.restAfter, 1e-6);
        EXPECT_NEAR (score[1].duration, c.noteAfter, 1e-6);
        EXPECT_EQ (score[2].kind, qlx::silence);
        // endInput appends this one-second rest and then the trailing rest, after which no more
        // input is wanted.
        EXPECT_EQ (score[2].duration, 1.0);
        EXPECT_EQ (score[2].pitch, 60);
        EXPECT_EQ (score[3].kind, qlx::trailing_rest);
        EXPECT_TRUE (adapter.isInputFull());
    }
}

TEST (QLR2ScoreTranslation, NotesReachTheEngineOneInputLate)
{
    Adapter adapter;
    // The rest cannot be sent yet, because the next note's offset may still change its length.
    // Adding that note settles the rest, and the note waits in its turn.
    adapter.addNote (ScoreInputs::rest (0.5));
    EXPECT_TRUE (scoreOf (adapter).empty());
    adapter.addNote (ScoreInputs::note (0.3));
    ASSERT_EQ (scoreOf (adapter).size(), 1u);
    EXPECT_EQ (scoreOf (adapter)[0].kind, qlx::silence);
}

TEST (QLR2ScoreTranslation, NoteFieldsComeFromTheNoteItsTakeAndItsPhonemes)
{
    auto input = ScoreInputs::note (0.4, "-");
    // The double blank splits into "k", "" and "aa". Attribute index 1 therefore lands on the
    // empty token and index 2 on "aa"; merging the blanks would shift the settings to the wrong
    // phoneme.
    input.phonemes = "k  aa";
    auto& note = *input.note;
    note.pitch = 67;
    note.attributes.dF0Jitter = 0.25f;
    note.attributes.exprGroup = "soft";
    note.attributes.languageOverride = "japanese";
    note.attributes.phonesetOverride = "romaji";
    note.attributes.setDur (1, 1.5f);
    note.attributes.setAlt (1, 2);
    // Both strengths lie at or past the ends of the range, so they come out as the limits 1.3 and
    // 0.5.
    note.attributes.setStrength (1, 3.0f);
    note.attributes.setStrength (2, 0.2f);

    struct Case
    {
        juce::StringArray groups;
        bool perPhoneme;
        std::string group, language;
    };
    // The first voice knows the group "soft" and takes languages per phoneme. The second offers
    // neither, so the group and the language override must be dropped rather than passed on.
    for (const auto& c : { Case { { "soft" }, true, "soft", "japanese" }, Case { {}, false, "", "" } })
    {
        SCOPED_TRACE (c.group);
        Adapter adapter (true, true, c.groups, c.perPhoneme);
        adapter.addNote (ScoreInputs::rest (0.5));
        adapter.addNote (ScoreInputs::note (0.2));
        adapter.addNote (input);
        adapter.endInput();
        // Index 2 is the input under test, after the rest and the plain note that it extends.
        const auto n = scoreOf (adapter)[2];
        EXPECT_EQ (n.kind, qlx::extension); // it holds the note before it
        EXPECT_EQ (n.pitch, 67);
        EXPECT_EQ (n.text, "k  aa");
        EXPECT_DOUBLE_EQ (n.jitter, 0.25);
        EXPECT_EQ (n.expression_group, c.group);
        ASSERT_EQ (n.items.size(), 3u); // the empty token between the blanks has its own item
        EXPECT_DOUBLE_EQ (n.items[1].duration_scale, 1.5);
        EXPECT_EQ (n.items[1].alt, 2);
        EXPECT_NEAR (n.items[1].strength, 1.3, 1e-6);
        EXPECT_NEAR (n.items[2].strength, 0.5, 1e-6);
        // No strength was set for the first phoneme, so it stays at the neutral 1.0.
        EXPECT_DOUBLE_EQ (n.items[0].strength, 1.0);
        EXPECT_EQ (n.items[2].language, c.language);
        EXPECT_EQ (scoreOf (adapter)[3].pitch, 67); // the closing rest keeps the last pitch
    }
}

// After a rest a continuation has nothing to hold: it is sung as a note of its own, with its
// own phonemes or else the last sound of the note before the rest.
TEST (QLR2ScoreTranslation, AContinuationAfterARestIsSungAsItsOwnNote)
{
    // The score becomes rest, "k aa", rest, "-", rest, "-" with "s", so the two continuations are
    // at indexes 3 and 5.
    Adapter adapter;
    adapter.addNote (ScoreInputs::rest (0.5));
    auto sung = ScoreInputs::note (0.3);
    sung.phonemes = "k aa";
    adapter.addNote (sung);
    adapter.addNote (ScoreInputs::rest (0.2));
    adapter.addNote (ScoreInputs::note (0.3, "-"));
    auto own = ScoreInputs::note (0.3, "-");
    own.phonemes = "s";
    adapter.addNote (ScoreInputs::rest (0.2));
    adapter.addNote (std::move (own));
    adapter.endInput();
    const auto score = scoreOf (adapter);
    ASSERT_GE (score.size(), 6u);
    EXPECT_EQ (score[3].kind, qlx::phoneme_text);
    // Only the last phoneme of "k aa" carries over, with a single item to match.
    EXPECT_EQ (score[3].text, "aa");
    EXPECT_EQ (score[3].items.size(), 1u);
    EXPECT_EQ (score[5].kind, qlx::phoneme_text);
    EXPECT_EQ (score[5].text, "s");
}

TEST (QLR2ScoreTranslation, TheActiveTimbreTakeGivesSeedAndVariation)
{
    struct Case
    {
        int32_t takeSeed;
        int32_t expected;
    };
    // A seed of -1 reaches the engine as 0, other seeds as they are.
    for (const auto& c : { Case { -1, 0 }, Case { 17, 17 } })
    {
        SCOPED_TRACE (c.takeSeed);
        auto input = ScoreInputs::note (0.3);
        auto& takes = input.note->timbreTakes;
        ASSERT_NE (takes.getActiveTake(), nullptr);
        auto take = *takes.getActiveTake();
        EXPECT_EQ (take.id, 0);
        Adapter adapter;
        // getActiveTake gives a const pointer, so the cast is what lets the test change the take
        // in place. It must happen before addNote, which passes the note on for translation.
        const_cast<RetakeList::Take*> (takes.getActiveTake())->seed = c.takeSeed;
        const_cast<RetakeList::Take*> (takes.getActiveTake())->expr = 0.75f;
        adapter.addNote (ScoreInputs::rest (0.5));
        adapter.addNote (input);
        adapter.endInput();
        EXPECT_EQ (scoreOf (adapter)[1].seed, c.expected);
        EXPECT_DOUBLE_EQ (scoreOf (adapter)[1].expressiveness, 0.75);
    }
}

TEST (QLR2ScoreTranslation, StrengthMapsOntoTheEnginesRange)
{
    // Two straight lines meet at 1.0. Below it the slope is 0.625, so 0.6 gives 1 - 0.4 * 0.625 =
    // 0.75; above it the slope is 0.375, so 1.4 gives 1.15. 3.0 stops at the limit of 1.3.
    for (const auto& [in, out] : std::vector<std::pair<double, double>> { { 0.2, 0.5 }, { 0.6, 0.75 }, { 1.0, 1.0 }, { 1.4, 1.15 }, { 3.0, 1.3 } })
    {
        SCOPED_TRACE (in);
        EXPECT_NEAR (QLR2SynthesisEngineBase::mapStrength (in), out, 1e-12);
    }
}

TEST (QLR2ScoreTranslation, ControlPointsTakeTheEnginesUnits)
{
    struct Case
    {
        float tension, loudness, breathiness, voicing, gender, toneShift;
        double tensionTerm, voicedGain, breathGain, genderFactor, toneRatio;
    };
    // Voiced gain in decibels is loudness minus 6 per unit of tension, then multiplied by voicing:
    // the second row gives 12 - 3 = 9 dB. The last row uses the full tension of 3 for its -18 dB
    // although its tension term stops at -1. Breath gain follows loudness and breathiness, not
    // voicing. Gender g gives exp(-g / 2), and a tone shift of 1200 gives the square root of 2,
    // not 2.
    const Case cases[] = {
        { 0, 0, 0, 1, 0, 0, 0.0, 1.0, 1.0, 1.0, 1.0 },
        { 0.5f, 12, 0, 1, 2, 1200, -0.35, std::pow (10.0, 9.0 / 20.0), std::pow (10.0, 0.6), std::exp (-1.0), 1.4142 },
        { -1, 0, 0.4f, 0, -1, -1200, 0.8, 0.0, std::pow (10.0, 3.0 / 20.0), std::exp (0.5), 0.7071 },
        { 3, 0, 0, 0.5f, 0, 0, -1.0, 0.5 * std::pow (10.0, -18.0 / 20.0), 1.0, 1.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tension);
        LRS::ControlPointInput in;
        in.f0 = 220.0f;
        in.tension = c.tension;
        in.loudness = c.loudness;
        in.breathiness = c.breathiness;
        in.voicing = c.voicing;
        in.gender = c.gender;
        in.toneShift = c.toneShift;
        // Named values are percentages, so 150 must arrive as 1.5.
        in.namedValues["power"] = 150.0;
        const auto p = QLR2SynthesisEngineBase::toControlPoint (1.5, in);
        EXPECT_DOUBLE_EQ (p.time, 1.5);
        EXPECT_DOUBLE_EQ (p.params[0], 220.0);
        EXPECT_NEAR (p.params[1], c.tensionTerm, 1e-6);
        EXPECT_NEAR (p.params[2], c.voicedGain, 1e-5);
        EXPECT_NEAR (p.params[3], c.breathGain, 1e-5);
        EXPECT_NEAR (p.params[4], c.genderFactor, 1e-6);
        // The looser tolerance fits the expected ratios, which are written to four decimals.
        EXPECT_NEAR (p.params[5], c.toneRatio, 1e-4);
        EXPECT_DOUBLE_EQ (p.named.at ("power"), 1.5);
    }
}

TEST (QLR2ScoreTranslation, ControlPointsLieAfterTheEnginesLeadingRest)
{
    Adapter adapter;
    adapter.addControlPoint (0.25, ScoreInputs::pitch (200.0f));
    adapter.addControlPoint (0.1, ScoreInputs::pitch (200.0f)); // earlier than the last: refused
    ASSERT_EQ (adapter.fake->controlPoints().size(), 1u);
    // The engine's own 0.5 s rest comes first, so 0.25 s in the score is 0.75 s in engine time.
    EXPECT_DOUBLE_EQ (adapter.fake->controlPoints()[0].time, 0.75);
}
} // namespace
