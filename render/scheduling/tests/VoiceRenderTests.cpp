// Installed voices sing through the background render path: each group through its voice's
// engine, with its lyrics' phonemes; a voice that does not load falls back to the tone until it
// is repaired and rescanned.
#include "render/scheduling/tests/VoiceRenderFixture.h"

#include "engine/language/table_resources.h"
#include "tools/synthvoice/singing_language.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <set>

namespace VoiceRenderTests
{
using namespace LRS;
using namespace installed_voice_test;

// Suites of the same fixture, each a test of its own for CTest with its own time.
struct VoiceRenderReports : VoiceRender
{
};
struct VoiceRenderPhonemes : VoiceRender
{
};
struct VoiceRenderEdits : VoiceRender
{
};

// The fundamental of x around `seconds` (80 to 1000 Hz): the shortest lag whose normalised
// autocorrelation comes within 20 % of the best, so that a lag of two periods is not taken.
double estimateF0 (const std::vector<float>& x, double seconds)
{
    constexpr int window = 2048, minLag = 44, maxLag = 551;
    const auto start = (size_t) (seconds * 44100) - window / 2;
    if (start + window + maxLag > x.size())
        return 0.0;
    std::vector<double> r ((size_t) maxLag + 2, 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (size_t i = start; i < start + window; ++i)
        {
            xy += (double) x[i] * x[i + (size_t) lag];
            xx += (double) x[i] * x[i];
            yy += (double) x[i + (size_t) lag] * x[i + (size_t) lag];
        }
        r[(size_t) lag] = xx > 0.0 && yy > 0.0 ? xy / std::sqrt (xx * yy) : 0.0;
    }
    const auto best = *std::max_element (r.begin() + minLag, r.begin() + maxLag + 1);
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        const auto a = r[(size_t) lag - 1], b = r[(size_t) lag], c = r[(size_t) lag + 1];
        if (b >= 0.8 * best && b >= a && b >= c)
        {
            const auto d = a - 2.0 * b + c;
            const auto shift = d != 0.0 ? 0.5 * (a - c) / d : 0.0;
            return 44100.0 / ((double) lag + shift);
        }
    }
    return 0.0;
}

// The voiced channel carries each note's pitch over the note's middle, the rests between the
// notes are quiet, and the mix never clips: with the standard voice and with the AI voice.
TEST_F (VoiceRender, EachVoiceSingsTheNotesPitchWithQuietRestsAndNoClipping)
{
    for (const auto& [voice, phonemes] : { std::pair ("Aria", "s aa"), std::pair ("Nova", "k aa") })
    {
        SCOPED_TRACE (voice);
        Rendering rendering (voice, phonemes);
        const auto channels = rendering.channels();
        ASSERT_EQ (channels.size(), 2u);
        const auto& voiced = channels[0];
        const auto mix = mixOf (channels);

        const int pitches[] { 60, 62, 64, 66 };
        for (int i = 0; i < noteCount; ++i)
        {
            SCOPED_TRACE (i);
            const auto expected = 440.0 * std::pow (2.0, (pitches[i] - 69) / 12.0);
            for (const auto at : { i + 0.2, i + 0.25, i + 0.3 })
            {
                const auto f0 = estimateF0 (voiced, at);
                ASSERT_GT (f0, 0.0) << at;
                EXPECT_LT (std::abs (1200.0 * std::log2 (f0 / expected)), 50.0) << at << " s: " << f0 << " Hz";
            }
            EXPECT_GT (rms (voiced, i + 0.15, i + 0.35), 0.01);
            if (i + 1 < noteCount)
            {
                EXPECT_LT (rms (mix, i + 0.65, i + 0.85), 0.003);
            }
        }
        const auto peak = std::max_element (mix.begin(), mix.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_LT (std::abs (*peak), 0.99f) << "at " << (double) (peak - mix.begin()) / 44100 << " s, voice " << voiced[(size_t) (peak - mix.begin())];
    }
}

// A continuation ("-", as the MIDI import names a note without a lyric) after a rest has no
// note to hold: it sings its own, in every engine.
TEST_F (VoiceRender, AContinuationAfterARestSingsItsOwnNote)
{
    for (const auto& [voice, phonemes] : { std::pair ("", "s aa"), std::pair ("Aria", "s aa"), std::pair ("Nova", "k aa") })
    {
        SCOPED_TRACE (voice);
        Rendering rendering (voice, { phonemes, "", phonemes, "" }, { "la", "-", "la", "-" });
        const auto channels = rendering.channels();
        ASSERT_FALSE (channels.empty());
        const int pitches[] { 60, 62, 64, 66 };
        for (int i = 0; i < noteCount; ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_GT (rms (channels[0], i + 0.15, i + 0.35), 0.01);
            const auto f0 = estimateF0 (channels[0], i + 0.25);
            EXPECT_LT (std::abs (1200.0 * std::log2 (f0 / (440.0 * std::pow (2.0, (pitches[i] - 69) / 12.0)))), 50.0) << f0 << " Hz";
        }
    }
}

// A note the voice cannot sing is reported once, naming the note, its lyric, time and track and
// why: phonemes the voice has no sound for (asked of the voice: the AI voice has no "a", which
// is no English phoneme), or a lyric without phonemes in the voice's language.
// A continuation without phonemes and every note of the tone are not reported; the other notes
// still sing.
TEST_F (VoiceRenderReports, NotesTheVoiceCannotSingAreReported)
{
    const auto kana = juce::String (juce::CharPointer_UTF8 ("\xe3\x81\x8b\xe3\x81\xaa"));
    const auto why = juce::String (": its lyric has no phonemes in the voice's language.");
    struct Case
    {
        const char* voice;
        std::vector<juce::String> phonemes;
        std::vector<juce::String> expected;
    };
    const Case cases[] {
        { "Aria", { "s aa", "zz", "", "" }, { "cannot sing note 2 \"xo\" at 1.00 s of track \"Lead\": the voice has no sound for the phonemes \"zz\".", "cannot sing note 3 \"" + kana + "\" at 2.00 s of track \"Lead\"" + why } },
        { "Nova", { "k aa", "k a zz", "", "" }, { "cannot sing note 2 \"xo\" at 1.00 s of track \"Lead\": the voice has no sound for the phonemes \"a zz\".", "cannot sing note 3 \"" + kana + "\" at 2.00 s of track \"Lead\"" + why } },
        { "", { "s aa", "zz", "", "" }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.voice);
        Rendering rendering (c.voice, c.phonemes, { "la", "xo", kana, "-" });
        juce::StringArray reported;
        rendering.manager->onRenderProblem = [&reported] (const juce::String& text) { reported.add (text); };
        const auto channels = rendering.channels();
        ASSERT_FALSE (channels.empty());
        ASSERT_TRUE (ql::testing::dispatchPostedMessages()); // the reports the jobs posted while they rendered
        ASSERT_EQ (reported.size(), (int) c.expected.size()) << reported.joinIntoString ("\n");
        for (int i = 0; i < reported.size(); ++i)
        {
            EXPECT_EQ (reported[i], "The voice \"" + juce::String (c.voice) + "\" " + c.expected[(size_t) i]);
        }
        EXPECT_GT (rms (channels[0], 0.15, 0.35) + rms (channels[1], 0.15, 0.35), 0.01);

        // The group keeps the reasons for the notes' marks in the editor.
        auto& notes = rendering.project->getTrack (0)->mainGroup;
        const auto& marks = *rendering.group().getNoteProblems();
        EXPECT_TRUE (marks.get (*notes.getNote (0)).isEmpty());
        EXPECT_EQ (marks.get (*notes.getNote (1)).isNotEmpty(), ! c.expected.empty());
        EXPECT_EQ (marks.get (*notes.getNote (2)).isNotEmpty(), ! c.expected.empty());
        EXPECT_TRUE (marks.get (*notes.getNote (3)).isEmpty());
    }
}

// A note is reported exactly when it does not sing, so that the report and the sound agree: a
// note of consonants alone is silent with the AI voice and sings with the standard voice;
// phonemes a voice leaves out ("dx", "cl") beside ones it sings leave the note singing; a
// continuation of a note that does not sing is as silent and marked with it (the user is told of
// the note it holds); a "+" left without a syllable is silent.
TEST_F (VoiceRenderReports, ANoteIsReportedExactlyWhenItDoesNotSing)
{
    const auto kana = juce::String (juce::CharPointer_UTF8 ("\xe3\x81\x8b\xe3\x81\xaa"));
    const auto dash = juce::String (juce::CharPointer_UTF8 ("\xe3\x83\xbc"));
    struct Sung
    {
        juce::String lyric, phonemes;
        juce::String reason; // empty when the note sings
    };
    struct Case
    {
        const char* name;
        const char* voice;
        std::vector<Sung> notes;
    };
    const auto noVowel = [] (const char* phonemes) { return "the voice sings no note without a vowel, and its phonemes \"" + juce::String (phonemes) + "\" have none"; };
    const auto noPhonemes = juce::String ("its lyric has no phonemes in the voice's language");
    const Case cases[] {
        { "consonants alone, standard voice", "Aria", { { "la", "s aa", {} }, { "kle", "k l", {} }, { "la", "s aa", {} } } },
        { "consonants alone, AI voice", "Nova", { { "la", "k aa", {} }, { "kle", "k l", noVowel ("k l") }, { "la", "k aa", {} } } },
        { "phonemes left out, and a + without a syllable, standard voice", "Aria",
          { { "la", "s aa", {} }, { "sad", "s aa dx", {} }, { "cause", "cl k aa", {} }, { "+", "", "no syllable of the word before it is left for it" } } },
        { "phonemes left out, AI voice", "Nova", { { "la", "k aa", {} }, { "sad", "s aa dx", {} }, { "cause", "cl k aa", {} } } },
        { "a continuation of a note without phonemes, standard voice", "Aria",
          { { "la", "s aa", {} }, { kana, "", noPhonemes }, { dash, "", "it continues note 2 \"" + kana + "\", which the voice cannot sing" }, { "la", "s aa", {} } } },
        { "a continuation of a note of consonants alone, AI voice", "Nova",
          { { "la", "k aa", {} }, { "kle", "k l", noVowel ("k l") }, { "-", "", "it continues note 2 \"kle\", which the voice cannot sing" }, { "la", "k aa", {} } } },
        { "a + with and without a syllable, AI voice", "Nova",
          { { "la", "k aa", {} }, { "+", "s aa", {} }, { "+", "", "no syllable of the word before it is left for it" }, { "la", "k aa", {} } } },
        // "a" is no phoneme of the language's table, which the planner numbers phonemes through.
        { "a phoneme the language's table lacks, standard voice", "Aria",
          { { "la", "s aa", {} }, { "ah", "a", "the voice has no sound for the phonemes \"a\"" }, { "la", "s aa", {} } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<int> pitches;
        std::vector<juce::String> lyrics, phonemes;
        for (const auto& note : c.notes)
        {
            pitches.push_back (60 + 2 * (int) pitches.size());
            lyrics.push_back (note.lyric);
            phonemes.push_back (note.phonemes);
        }
        // Legato half-second notes: a continuation holds the note before it.
        Rendering rendering (c.voice, phonemes, lyrics, render_test::importNotes (pitches, 480, 480));
        juce::StringArray reported;
        rendering.manager->onRenderProblem = [&reported] (const juce::String& text) { reported.add (text); };
        const auto channels = rendering.channels();
        ASSERT_EQ (channels.size(), 2u);
        ASSERT_TRUE (ql::testing::dispatchPostedMessages()); // the reports the jobs posted while they rendered

        juce::StringArray expected;
        auto& notes = rendering.project->getTrack (0)->mainGroup;
        const auto& marks = *rendering.group().getNoteProblems();
        for (int i = 0; i < (int) c.notes.size(); ++i)
        {
            const auto& note = c.notes[(size_t) i];
            SCOPED_TRACE (note.lyric);
            EXPECT_EQ (marks.get (*notes.getNote (i)), note.reason);
            if (note.reason.isNotEmpty() && ! note.reason.startsWith ("it continues"))
                expected.add ("The voice \"" + juce::String (c.voice) + "\" cannot sing note " + juce::String (i + 1) + " \"" + note.lyric + "\" at "
                              + juce::String (0.5 * i, 2) + " s of track \"Lead\": " + note.reason + ".");
            const auto level = rms (channels[0], 0.5 * i + 0.15, 0.5 * i + 0.35) + rms (channels[1], 0.5 * i + 0.15, 0.5 * i + 0.35);
            if (note.reason.isEmpty())
                EXPECT_GT (level, 0.01);
            else
                EXPECT_LT (level, 0.005);
        }
        EXPECT_EQ (reported.joinIntoString ("\n"), expected.joinIntoString ("\n"));
    }
}

// A note the user left without a lyric is meant to be silent: it is neither reported nor marked.
TEST_F (VoiceRenderReports, ANoteWithoutALyricIsNotReported)
{
    for (const auto& [voice, phonemes] : { std::pair ("Aria", "s aa"), std::pair ("Nova", "k aa") })
    {
        SCOPED_TRACE (voice);
        Rendering rendering (voice, { phonemes, "", phonemes }, { "la", "", "la" }, render_test::importNotes ({ 60, 62, 64 }, 480, 480));
        juce::StringArray reported;
        rendering.manager->onRenderProblem = [&reported] (const juce::String& text) { reported.add (text); };
        ASSERT_FALSE (rendering.channels().empty());
        ASSERT_TRUE (ql::testing::dispatchPostedMessages()); // the reports the jobs posted while they rendered
        EXPECT_TRUE (reported.isEmpty()) << reported.joinIntoString ("\n");
        EXPECT_TRUE (rendering.group().getNoteProblems()->get (*rendering.project->getTrack (0)->mainGroup.getNote (1)).isEmpty());
    }
}

// Two tracks with notes at the same onsets and lyrics: a note's report and mark name its own
// track and group; and a mark goes as soon as the note's lyric changes, before any render.
TEST_F (VoiceRenderReports, ReportsAndMarksStayWithTheirTrackAndLyric)
{
    std::vector<render_test::TimedNote> notes;
    for (int i = 0; i < noteCount; ++i)
        notes.push_back ({ 60 + 2 * i, 480 * i, 480 });
    const std::vector<juce::String> lyrics { "la", "kle", "la", "la" };
    Rendering rendering ({ "Nova", "Aria" }, { { "k aa", "k l", "k aa", "k aa" }, { "s aa", "k l", "s aa", "s aa" } }, lyrics,
                         render_test::importTimedTracks ({ notes, notes }));
    juce::StringArray reported;
    rendering.manager->onRenderProblem = [&reported] (const juce::String& text) { reported.add (text); };
    ASSERT_FALSE (rendering.channels().empty());
    ASSERT_TRUE (ql::testing::dispatchPostedMessages()); // the reports the jobs posted while they rendered
    EXPECT_EQ (reported.joinIntoString ("\n"), "The voice \"Nova\" cannot sing note 2 \"kle\" at 0.50 s of track \"Lead\": the voice sings no note "
                                                "without a vowel, and its phonemes \"k l\" have none.");
    auto& lead = rendering.project->getTrack (0)->mainGroup;
    auto& harmony = rendering.project->getTrack (1)->mainGroup;
    for (int i = 0; i < noteCount; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (rendering.group (0).getNoteProblems()->get (*lead.getNote (i)).isNotEmpty(), i == 1);
        EXPECT_TRUE (rendering.group (1).getNoteProblems()->get (*harmony.getNote (i)).isEmpty());
    }

    // The lyric changed and back: the mark goes at once, and the render of each lyric finds it
    // again.
    struct Edit
    {
        const char* lyric;
        const char* phonemes;
        bool marked;
    };
    for (const auto& edit : { Edit { "ka", "k aa", false }, Edit { "kle", "k l", true } })
    {
        SCOPED_TRACE (edit.lyric);
        rendering.table.tracks[0]->groups[0]->notes[1].phonemes = edit.phonemes;
        lead.beginNoteEdit (1);
        lead.getNote (1)->lyrics = edit.lyric;
        lead.getNote (1)->sendLyricsEditEvent();
        lead.finishNoteEdit (1, -1, false);
        EXPECT_TRUE (rendering.group (0).getNoteProblems()->get (*lead.getNote (1)).isEmpty());
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! rendering.group (0).isChunkRendered (2); }, ql::testing::heavyWorkTimeoutMs));
        ASSERT_FALSE (rendering.channels().empty());
        ASSERT_TRUE (ql::testing::dispatchPostedMessages()); // the reports the jobs posted while they rendered
        EXPECT_EQ (rendering.group (0).getNoteProblems()->get (*lead.getNote (1)).isNotEmpty(), edit.marked);
    }
}

// The singing voice as a Japanese voice "Jun" of a small romaji table that lists its silence as
// "pau" and not as "sil"; relabelled, its recordings use that table's phonemes.
void writeJapaneseVoice (TemporaryFolder& voices, bool relabelled)
{
    clf::resource::add (std::make_unique<clf::table_resource> (
        std::make_unique<clf::string_resource> ("japanese-romaji-phonemes", "a vowel\ni vowel\nk stop\nn nasal\ns fricative\ny semivowel\npau silence\n"),
        clf::table_space));
    auto voice = synthvoice::make_singing_voice();
    voice.config.m_language = "japanese";
    voice.config.m_phone_set = "romaji";
    for (auto& sub : voice.subs)
        for (auto& item : sub.items)
            for (auto& name : item.labels.names)
                if (relabelled && name != "br")
                    name = name == "sil" ? "pau" : synthvoice::is_singing_vowel (name) ? "a" : "k";
    for (auto [name, content] : identity ("Jun", "1"))
        voice.raw_entries[name] = name == VoiceDatabaseNames::defaultLanguageEntry ? "japanese"
                                  : name == VoiceDatabaseNames::defaultPhonesetEntry ? "romaji"
                                                                                     : content;
    voices.write ("jun/v.qlv", synthvoice::write_standard_voice (voice));
    DatabaseManager::getInstance()->rescan();
}

// A voice whose engine fails while singing falls silent, and the user is told why instead of
// hearing a quiet track: here every phoneme context is padded with "sil", which the language
// lacks.
TEST_F (VoiceRenderReports, AVoiceThatFailsWhileSingingIsReported)
{
    writeJapaneseVoice (voices, true);
    Rendering rendering ("Jun", "k a");
    juce::StringArray reported;
    rendering.manager->onRenderProblem = [&reported] (const juce::String& text) { reported.add (text); };
    ASSERT_FALSE (rendering.channels().empty());
    ql::testing::runMessageLoopUntil ([&reported] { return ! reported.isEmpty(); }, ql::testing::heavyWorkTimeoutMs);
    ASSERT_EQ (reported.size(), 1) << reported.joinIntoString ("\n");
    EXPECT_TRUE (reported[0].startsWith ("The voice \"Jun\" stopped singing track \"Lead\": ")) << reported[0];
    EXPECT_TRUE (reported[0].contains ("sil")) << reported[0];
}

// A voice is sung through its language's phoneme table, which numbers its phonemes: one whose
// recordings use a phoneme the table lacks is refused when it is opened, and the user is told
// which voice and which phoneme while the tone sings its notes.
TEST_F (VoiceRenderReports, AVoiceWithAPhonemeItsLanguageLacksIsRefusedAndReported)
{
    writeJapaneseVoice (voices, false);
    Rendering toneRendering ({}, "k a");
    const auto tone = toneRendering.samples();
    Rendering rendering ("Jun", "k a");
    juce::StringArray reported;
    rendering.manager->onRenderProblem = [&reported] (const juce::String& text) { reported.add (text); };
    EXPECT_EQ (rendering.samples(), tone);
    ql::testing::runMessageLoopUntil ([&reported] { return ! reported.isEmpty(); }, ql::testing::heavyWorkTimeoutMs);
    EXPECT_EQ (reported.joinIntoString ("\n"),
               "The voice \"Jun\" cannot be opened. Its recordings use the phoneme \"sil\", which the japanese \"romaji\" phoneme table lacks.");
}

// The synthetic standard voice sings English lyrics as the studio converts them (its language
// data, its phonemizer, its lyrics processor): the unvoiced onsets of "tea", "key" and "see" are
// noise alone, as the voice recorded them. Sung through another phoneme table than the one the
// voice was made with, they once sang voiced.
TEST_F (VoiceRenderPhonemes, LyricsConvertedByTheStudioSingUnvoicedOnsetsUnvoiced)
{
    const std::vector<std::pair<juce::String, juce::String>> words { { "tea", "t" }, { "key", "k" }, { "see", "s" } };
    auto project = render_test::importHalfSecondNotes ({ 60, 62, 64 });
    for (int i = 0; i < (int) words.size(); ++i)
        project->getTrack (0)->mainGroup.getNote (i)->lyrics = words[(size_t) i].first;
    LyricsProcessor lyrics;
    ASSERT_TRUE (convertLyrics (*project, lyrics));
    Rendering rendering ("Aria", std::move (project), lyrics);
    const auto channels = rendering.channels();
    ASSERT_EQ (channels.size(), 2u);
    const auto marks = rendering.marks();
    for (int i = 0; i < (int) words.size(); ++i)
    {
        const auto& [word, consonant] = words[(size_t) i];
        SCOPED_TRACE (word);
        EXPECT_EQ (lyrics.getResults().getGroup (0, 0)->notes[(size_t) i].phonemes, consonant + " iy");
        double consonantStart = -1.0, vowelStart = -1.0;
        for (const auto& mark : marks)
        {
            if (std::abs (mark.time - i) >= 0.3)
                continue;
            if (mark.text == "sil " + consonant)
                consonantStart = mark.time;
            else if (mark.text == consonant + " iy")
                vowelStart = mark.time;
        }
        ASSERT_GE (consonantStart, 0.0);
        ASSERT_GT (vowelStart, consonantStart);
        // The middle of the consonant, away from its joins, on the voice channel.
        const auto quarter = (vowelStart - consonantStart) / 4.0;
        EXPECT_LT (decibels (rms (channels[0], consonantStart + quarter, vowelStart - quarter)), -60.0);
    }
}

// Every English phoneme sings with both voices: a table of words holding each, sung legato in
// notes of half a second and of 0.375 s, every word heard at its note's pitch, and not one note
// reported.
TEST_F (VoiceRenderPhonemes, EveryEnglishPhonemeSingsWithEachVoice)
{
    const std::vector<juce::String> words { "w ih n d ow", "f aa dh er", "m eh zh er", "jh ah m p ih ng", "t iy ch er", "th ih ng k ih ng",
                                            "sh ae l ow", "b oy hh uh d", "aw t l ao", "y eh l ow", "b ay uw", "r ih v er",
                                            "v iy z ax", "g ey t w ey", "b eh tw er", "l ae dw er", "s iy s ao" };
    std::set<juce::String> covered;
    for (const auto& word : words)
        for (const auto& phoneme : juce::StringArray::fromTokens (word, " ", ""))
            covered.insert (phoneme);
    for (const auto& phoneme : synthvoice::arpabet_phonemes())
    {
        EXPECT_EQ (covered.count (juce::String (phoneme)), 1u) << phoneme;
    }

    std::vector<int> pitches;
    for (int i = 0; i < (int) words.size(); ++i)
        pitches.push_back (57 + i % 8);
    struct Case
    {
        const char* voice;
        int ticks; // 480 a half second
    };
    for (const auto& c : { Case { "Aria", 480 }, Case { "Nova", 480 }, Case { "Aria", 360 }, Case { "Nova", 360 } })
    {
        SCOPED_TRACE (juce::String (c.voice) + ", notes of " + juce::String (c.ticks) + " ticks");
        Rendering rendering (c.voice, words, {}, render_test::importNotes (pitches, c.ticks, c.ticks));
        juce::StringArray reported;
        rendering.manager->onRenderProblem = [&reported] (const juce::String& text) { reported.add (text); };
        const auto channels = rendering.channels();
        ASSERT_FALSE (channels.empty());
        for (int i = 0; i < (int) words.size(); ++i)
        {
            SCOPED_TRACE (words[(size_t) i]);
            const auto onset = c.ticks / 960.0 * i;
            const auto expected = 440.0 * std::pow (2.0, (pitches[(size_t) i] - 69) / 12.0);
            EXPECT_GT (rms (channels[0], onset + 0.1, onset + 0.3), 0.01);
            bool atPitch = false;
            for (const auto at : { 0.2, 0.15, 0.25 })
            {
                const auto f0 = estimateF0 (channels[0], onset + at);
                atPitch = f0 > 0.0 && std::abs (1200.0 * std::log2 (f0 / expected)) < 50.0;
                if (atPitch)
                    break;
            }
            EXPECT_TRUE (atPitch);
        }
        ASSERT_TRUE (ql::testing::dispatchPostedMessages()); // the reports the jobs posted while they rendered
        EXPECT_TRUE (reported.isEmpty()) << reported.joinIntoString ("\n");
    }
}

// A vowel keeps its level however short its note, after a rest and inside a legato phrase,
// whether a consonant leads into it or the note starts on it: within 4 dB of the voice's vowel in
// a long note (an 82 ms "ah" between legato neighbours comes 3.7 dB under it). A note starting on
// a vowel once took its onset from a consonant recorded after silence, some 9 dB down, over most
// of a short note.
TEST_F (VoiceRender, VowelsOfShortNotesKeepTheLevelOfALongNote)
{
    constexpr double ticksPerSecond = 960.0;
    constexpr int neighbourTicks = 288, restTicks = 576, longTicks = 960;
    const int lengths[] { 38, 58, 79, 96, 144, 288, 576 }; // 40, 60, 82, 100, 150, 300 and 600 ms
    const char* const words[] { "k aa", "m aa", "s iy", "aa", "ah" };
    for (const bool legato : { false, true })
    {
        SCOPED_TRACE (legato ? "inside a legato phrase" : "after a rest");
        struct Sung
        {
            juce::String word;
            double start, seconds;
        };
        std::vector<render_test::TimedNote> notes;
        std::vector<juce::String> phonemes;
        std::vector<Sung> sung;
        int tick = restTicks;
        const auto add = [&] (const juce::String& word, int length) {
            notes.push_back ({ 60, tick, length });
            phonemes.push_back (word);
            tick += length;
        };
        const auto sing = [&] (const juce::String& word, int length) {
            if (legato)
                add ("l aa", neighbourTicks);
            sung.push_back ({ word, tick / ticksPerSecond, length / ticksPerSecond });
            add (word, length);
            if (legato)
                add ("l aa", neighbourTicks);
            tick += restTicks;
        };
        sing ("k aa", longTicks);
        for (const auto* word : words)
            for (const auto length : lengths)
                sing (word, length);

        Rendering rendering ("Aria", phonemes, {}, render_test::importTimedNotes (notes));
        const auto channels = rendering.channels();
        ASSERT_EQ (channels.size(), 2u);
        const auto mix = mixOf (channels);

        const auto& reference = sung.front();
        const auto referenceLevel = decibels (rms (mix, reference.start + 0.2, reference.start + 0.8));
        ASSERT_GT (referenceLevel, -40.0);
        for (size_t i = 1; i < sung.size(); ++i)
        {
            const auto& note = sung[i];
            SCOPED_TRACE (note.word + ", " + juce::String (juce::roundToInt (note.seconds * 1000.0)) + " ms");
            // The vowel starts on its note; a following note's consonant is sung before that
            // note, in the vowel's time, which keeps at least 30 % of its note, and the join into
            // that consonant takes the second half of so short a vowel.
            const auto vowelSeconds = std::max (0.3 * note.seconds, note.seconds - 0.05);
            EXPECT_NEAR (decibels (rms (mix, note.start, note.start + vowelSeconds / 2)), referenceLevel, 4.0);
        }
    }
}

// A consonant sings before its note's onset, in the rest before it; a phrase that opens the
// timeline has no heard rest before 0 s, so its first note's consonant sings within the note, as
// long and at least as loud as the same consonant later in the song. It once sang before 0 s,
// where it was cut.
TEST_F (VoiceRenderPhonemes, APhraseOpeningTheTimelineKeepsItsLeadingConsonant)
{
    constexpr double ticksPerSecond = 960.0;
    constexpr int laterTicks = 4 * 960;
    for (const auto* voice : { "Aria", "Nova" })
        for (const auto firstTicks : { 0, 48, 480 })
        {
            SCOPED_TRACE (juce::String (voice) + ", first note at " + juce::String (firstTicks / ticksPerSecond) + " s");
            Rendering rendering (voice, { "s aa", "s aa" }, {},
                                 render_test::importTimedNotes ({ { 60, firstTicks, 480 }, { 60, laterTicks, 480 } }));
            const auto channels = rendering.channels();
            ASSERT_EQ (channels.size(), 2u);
            const auto mix = mixOf (channels);

            // Where the consonant of the note at `onset` starts and where its vowel takes over.
            const auto marks = rendering.marks();
            const auto consonantOf = [&marks] (double onset) {
                std::pair<double, double> span { -1.0, -1.0 };
                for (const auto& mark : marks)
                {
                    if (std::abs (mark.time - onset) >= 0.2)
                        continue;
                    if (mark.text == "sil s")
                        span.first = mark.time;
                    else if (mark.text == "s aa")
                        span.second = mark.time;
                }
                return span;
            };
            const auto first = consonantOf (firstTicks / ticksPerSecond), later = consonantOf (laterTicks / ticksPerSecond);
            ASSERT_GE (later.first, 0.0);
            ASSERT_GE (first.first, 0.0) << "no consonant heard";
            EXPECT_NEAR (first.second - first.first, later.second - later.first, 0.005);
            EXPECT_GT (decibels (rms (mix, first.first, first.second)), decibels (rms (mix, later.first, later.second)) - 6.0);
        }
}

TEST_F (VoiceRenderEdits, EachVoiceSingsItsGroupCompletelyAndDeterministically)
{
    Rendering toneRendering ({}, "s aa");
    const auto tone = toneRendering.samples();
    ASSERT_FALSE (tone.empty());
    ASSERT_GT (energy (tone, 0, tone.size()), 0.0);

    struct Case
    {
        const char* voice;
        const char* phonemes;
    };
    for (const auto& c : { Case { "Aria", "s aa" }, Case { "Nova", "k aa" } })
    {
        SCOPED_TRACE (c.voice);
        Rendering first (c.voice, c.phonemes);
        const auto a = first.samples();
        ASSERT_EQ (a.size(), tone.size()); // the score's length
        EXPECT_NE (a, tone);               // sung by the voice, not the tone
        EXPECT_GT (energy (a, 0, a.size()), 0.0);
        EXPECT_FALSE (first.group().getOutputBuffer()->readBlock (5)->pitchPoints.isEmpty());
        juce::StringArray labels;
        for (const auto& mark : first.marks())
            labels.add (mark.text);
        EXPECT_EQ (std::count (labels.begin(), labels.end(), juce::String (c.phonemes)), noteCount) << labels.joinIntoString (",");

        Rendering second (c.voice, c.phonemes);
        const auto b = second.samples();
        EXPECT_EQ (b, a);
        EXPECT_EQ (second.pitch(), first.pitch());
    }
}

// A job that starts inside a phrase (here after an edit from the middle of it) begins its engine
// where the phrase begins, so its samples are those of a render from the start (to the last bits
// of near-silent samples). While the lyrics are still converting its first request is answered
// "not yet": its next request must still reach back to the phrase's start. Once it did not, and
// the engine started where the job did.
TEST_F (VoiceRenderEdits, LyricsArrivingLateSingTheSameSamplesWhateverTheirDelay)
{
    // One legato phrase of sixteen quarter-second notes.
    std::vector<int> pitches;
    for (int i = 0; i < 16; ++i)
        pitches.push_back (60 + i % 5);
    const std::vector<juce::String> phonemes (pitches.size(), "s aa");
    const auto score = [&] { return render_test::importNotes (pitches, 240, 240); };

    Rendering reference ("Aria", phonemes, {}, score());
    const auto expected = reference.samples();
    ASSERT_FALSE (expected.empty());

    // Where the edit starts (each in a chunk of its own), and how many of the job's requests are
    // answered "not yet" before the lyrics arrive.
    struct Case
    {
        double from;
        int answersBeforeLyrics;
    };
    const Case cases[] { { 1.0, 1 }, { 1.4, 2 }, { 1.85, 3 }, { 2.3, 1 }, { 2.6, 2 }, { 2.95, 3 }, { 3.3, 1 }, { 3.5, 2 } };
    for (const auto& c : cases)
    {
        Rendering rendering ("Aria", phonemes, {}, score());
        ASSERT_FALSE (rendering.samples().empty());
        auto& notes = rendering.table.tracks[0]->groups[0]->notes;
        for (auto& note : notes)
            note.pending = true;
        SCOPED_TRACE ("edited from " + std::to_string (c.from) + " s, lyrics after " + std::to_string (c.answersBeforeLyrics) + " answers");
        rendering.group().invalidateFromSeconds (c.from);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil (
            [&] { return rendering.group().getNumAnswersAwaitingLyrics() >= c.answersBeforeLyrics; }, ql::testing::heavyWorkTimeoutMs))
            << "no request waited for the lyrics";
        for (auto& note : notes)
            note.pending = false;
        const auto sung = rendering.samples();
        ASSERT_EQ (sung.size(), expected.size());
        size_t differing = 0;
        for (size_t i = 0; i < sung.size(); ++i)
            differing += std::abs (sung[i] - expected[i]) > 1.0e-6f ? 1 : 0;
        EXPECT_EQ (differing, 0u) << "samples differ from the render without delay";
    }
}

TEST_F (VoiceRenderEdits, OneNoteEditReRendersOnlyTheChunksItTouches)
{
    Rendering rendering ("Nova", "k aa");
    ASSERT_FALSE (rendering.samples().empty());
    auto& buffer = *rendering.group().getOutputBuffer();
    std::vector<int64_t> writeTimes;
    for (int i = 0; i < buffer.getNumBlocks(); ++i)
        writeTimes.push_back (buffer.readBlock (i)->writeTime);
    juce::Thread::sleep (5); // a later store gets a later write time

    setPitch (*rendering.project, 2, 70);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! rendering.group().isChunkRendered (9); }, ql::testing::heavyWorkTimeoutMs));
    ASSERT_FALSE (rendering.samples().empty());
    for (int i = 0; i < buffer.getNumBlocks(); ++i)
        if (i < 6 || i > 15)
        {
            EXPECT_EQ (buffer.readBlock (i)->writeTime, writeTimes[(size_t) i]) << i;
        }
}

// An edit taken back gives back the audio: the stretch it re-rendered, its engine started by a
// job that begins at another chunk than the first render's, sings the same samples. They may
// differ in the last bits of near-silent samples (below -120 dBFS), where sums of times taken
// in another order round otherwise.
TEST_F (VoiceRenderEdits, AnEditTakenBackGivesBackTheSameSamples)
{
    for (const auto& [voice, phonemes] : { std::pair ("Aria", "s aa"), std::pair ("Nova", "k aa") })
    {
        SCOPED_TRACE (voice);
        Rendering rendering (voice, phonemes);
        const auto first = rendering.samples();
        ASSERT_FALSE (first.empty());

        for (const auto pitch : { 70, 64 })
        {
            setPitch (*rendering.project, 2, pitch);
            ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! rendering.group().isChunkRendered (9); }, ql::testing::heavyWorkTimeoutMs));
            ASSERT_FALSE (rendering.samples().empty());
        }
        const auto again = rendering.samples();
        ASSERT_EQ (again.size(), first.size());
        for (size_t i = 0; i < first.size(); ++i)
            ASSERT_NEAR (again[i], first[i], 1.0e-6f) << "sample " << i << " of " << first.size();
    }
}

// After an edit the group sings what a fresh render of the edited score sings, the notes long
// after the edited one too: an engine whose state carries the edited note renders on to its
// phrase's end. The last milliseconds of the note before the edited one hear its pitch through
// the pitch curve, below -80 dBFS, and are not rendered again.
TEST_F (VoiceRenderEdits, AnEditSingsWhatAFreshRenderOfTheEditedScoreSings)
{
    const std::vector<int> pitches { 60, 62, 64, 66, 64, 62 };
    for (const auto& [voice, phonemes] : { std::pair ("", "s aa"), std::pair ("Aria", "s aa"), std::pair ("Nova", "k aa") })
    {
        SCOPED_TRACE (voice);
        const std::vector<juce::String> sung (pitches.size(), phonemes);
        Rendering edited (voice, sung, {}, render_test::importHalfSecondNotes (pitches));
        ASSERT_FALSE (edited.samples().empty());
        setPitch (*edited.project, 2, 70);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! edited.group().isChunkRendered (9); }, ql::testing::heavyWorkTimeoutMs));
        const auto afterEdit = edited.samples();

        Rendering fresh (voice, sung, {}, render_test::importHalfSecondNotes (pitches));
        setPitch (*fresh.project, 2, 70);
        const auto expected = fresh.samples();
        ASSERT_EQ (afterEdit.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR (afterEdit[i], expected[i], 1.0e-4f) << "sample " << i << " of " << expected.size();
    }
}

// A sung note longer than the rests the engine skips is no rest: an edit before it renders on
// past it, through the short rest after it, to the phrase's end, and the group sings what a
// fresh render of the edited score sings.
TEST_F (VoiceRenderEdits, AnEditRendersOnPastALongNoteToThePhrasesEnd)
{
    // At 120 bpm: half a second, a quarter second of rest, three seconds, half a second of rest,
    // then two half seconds.
    const std::vector<render_test::TimedNote> notes { { 60, 480, 480 }, { 62, 1200, 2880 }, { 64, 4560, 480 }, { 62, 5040, 480 } };
    // The standard voice carries the edited note's pitch on past the long note.
    const std::vector<juce::String> sung (notes.size(), "s aa");
    Rendering edited ("Aria", sung, {}, render_test::importTimedNotes (notes));
    ASSERT_FALSE (edited.samples().empty());
    setPitch (*edited.project, 0, 67);
    ASSERT_TRUE (ql::testing::dispatchPostedMessages());
    const auto afterEdit = edited.samples();

    Rendering fresh ("Aria", sung, {}, render_test::importTimedNotes (notes));
    setPitch (*fresh.project, 0, 67);
    const auto expected = fresh.samples();
    ASSERT_EQ (afterEdit.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR (afterEdit[i], expected[i], 1.0e-4f) << "sample " << i << " of " << expected.size();
}

// What a bounce tells of the last renders, track by track in the editor's words: the notes a
// voice left silent (a Japanese lyric the English voice has no phonemes for), and the tracks the
// default tone sang instead of the voice they name, not installed at all or no longer in the
// version named. A track that names no voice sings the tone as asked.
TEST_F (VoiceRenderReports, WhatWasNotSungIsToldTrackByTrackWithTheEditorsReasons)
{
    const auto kana = juce::String (juce::CharPointer_UTF8 ("\xe3\x81\x8b\xe3\x81\xaa"));
    std::vector<render_test::TimedNote> notes;
    for (int i = 0; i < noteCount; ++i)
        notes.push_back ({ 60 + 2 * i, 480 * i, 480 });
    const std::vector<juce::String> sung (noteCount, "s aa");
    Rendering rendering ({ "Aria", "Gone", "" }, { { "s aa", "s aa", "", "" }, sung, sung }, { "la", "la", kana, kana },
                         render_test::importTimedTracks ({ notes, notes, notes }));
    rendering.project->getTrack (2)->name = "Bass";
    ASSERT_FALSE (rendering.channels().empty());
    const juce::String silent = "Track \"Lead\" left 2 notes silent that its voice cannot sing (the first, note 3 \"" + kana
                                + "\" at 1.00 s: its lyric has no phonemes in the voice's language).";
    const juce::String gone = "Track \"Harmony\" was sung by the default tone instead of its voice: the voice \"Gone\" is not installed.";
    EXPECT_EQ (rendering.manager->describeWhatWasNotSung (true).joinIntoString ("\n"), silent + "\n" + gone);

    // Lead's render alone is asked for, with its voice in a version no longer installed.
    for (int t = 0; t < 3; ++t)
        rendering.project->getTrack (t)->renderEnabled = t == 0;
    auto& lead = rendering.project->getTrack (0)->mainRef;
    const auto named = [&] (const juce::String& version) {
        auto database = lead.database;
        database.version = version;
        lead.setDatabase (database, false);
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! rendering.finished(); }, ql::testing::heavyWorkTimeoutMs));
        EXPECT_FALSE (rendering.channels().empty());
        return rendering.manager->describeWhatWasNotSung (false).joinIntoString ("\n");
    };
    EXPECT_EQ (named ("3"), "Track \"Lead\" was sung by the default tone instead of its voice: the version 3 of the voice \"Aria\" it names is "
                            "no longer installed.");
    EXPECT_EQ (named ("-2"), silent);
}

// Notes that overlap others are never sung; what a bounce tells names them beside the notes the
// voice cannot sing, in the same words (track, note, time, reason), as the score stands when it
// is asked: a note moved onto another after the render is counted, and counted no more once
// the move is undone.
TEST_F (VoiceRenderReports, WhatWasNotSungNamesTheNotesLeftSilentByOverlaps)
{
    const auto kana = juce::String (juce::CharPointer_UTF8 ("\xe3\x81\x8b\xe3\x81\xaa"));
    // Half a second a note at 120 quarters a minute; "grace" runs a sixteenth into "how".
    juce::UndoManager undoManager;
    auto score = render_test::importTimedNotes ({ { 60, 0, 480 }, { 62, 480, 480 }, { 64, 960, 600 }, { 65, 1440, 480 }, { 67, 1920, 480 } });
    score->setUndoManager (&undoManager);
    Rendering rendering ("Aria", { "l aa", "", "g r ey s", "h aw", "s aa" }, { "la", kana, "grace", "how", "sweet" }, std::move (score));
    ASSERT_FALSE (rendering.channels().empty());
    const juce::String unsingable = "Track \"Lead\" left 1 note silent that its voice cannot sing (note 2 \"" + kana
                                    + "\" at 0.50 s: its lyric has no phonemes in the voice's language).";
    EXPECT_EQ (rendering.manager->describeWhatWasNotSung (true),
               juce::StringArray (unsingable, "Track \"Lead\" left 2 notes silent because they overlap others (the first, note 3 \"grace\" at 1.00 s: it "
                                              "overlaps note 4 \"how\")."));

    auto& notes = rendering.project->getTrack (0)->mainGroup;
    notes.beginNoteEdit (4);
    notes.getNote (4)->onset -= Blicks::perQuarter / 4;
    notes.getNote (4)->sendRepositionEvent();
    notes.finishNoteEdit (4, -1, true);
    EXPECT_EQ (rendering.manager->describeWhatWasNotSung (true)[1],
               "Track \"Lead\" left 3 notes silent because they overlap others (the first, note 3 \"grace\" at 1.00 s: it overlaps note 4 \"how\").");

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (rendering.manager->describeWhatWasNotSung (true)[1],
               "Track \"Lead\" left 2 notes silent because they overlap others (the first, note 3 \"grace\" at 1.00 s: it overlaps note 4 \"how\").");
}

TEST_F (VoiceRenderReports, ADamagedVoiceSingsTheToneUntilRepairedAndRescanned)
{
    Rendering toneRendering ({}, "s aa");
    const auto tone = toneRendering.samples();

    Rendering rendering ("Broken", "s aa");
    EXPECT_EQ (rendering.samples(), tone);
    const auto runtime = DatabaseRuntimeManager::getInstance().getRuntime ("Broken", "-2");
    ASSERT_NE (runtime, nullptr);
    EXPECT_FALSE (runtime->isValid());
    EXPECT_TRUE (runtime->getProblem().isNotEmpty());

    voices.write ("broken/v.qlv", singingAIVoice (identity ("Broken", "1")));
    DatabaseManager::getInstance()->rescan();
    rendering.manager->handleDatabaseNotification ("Broken", {});
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! rendering.finished(); }, ql::testing::heavyWorkTimeoutMs));
    const auto sung = rendering.samples();
    ASSERT_EQ (sung.size(), tone.size());
    EXPECT_NE (sung, tone);
    EXPECT_GT (energy (sung, 0, sung.size()), 0.0);
    EXPECT_TRUE (DatabaseRuntimeManager::getInstance().getRuntime ("Broken", "-2")->isValid());
}
} // namespace VoiceRenderTests
