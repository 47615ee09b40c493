// What a listener hears of lyrics the studio converts and sings with the synthetic voices: notes
// of consonants that sound to their ends, consonants that keep their voicing beside other
// consonants, and typed phonemes the voice lacks named in the report.
#include "render/scheduling/tests/VoiceRenderFixture.h"

#include <gtest/gtest.h>

namespace SungLyricsTests
{
using VoiceRenderTests::VoiceRender;
using Rendering = VoiceRender::Rendering;

constexpr double rate = 44100.0;

// The longest run, in seconds, of samples that are exactly zero on both channels between two
// times: silence no voice sings inside a sounding note.
double longestSilence (const std::vector<std::vector<float>>& channels, double from, double to)
{
    size_t longest = 0, run = 0;
    for (auto i = (size_t) (from * rate); i < (size_t) (to * rate) && i < channels[0].size(); ++i)
    {
        run = channels[0][i] == 0.0f && channels[1][i] == 0.0f ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    return (double) longest / rate;
}

// The phonemes of the notes as typed by the user ("" where the lyric is converted), each with its
// lyric, converted by the studio's lyrics processor.
struct Score
{
    std::unique_ptr<Project> project;
    LyricsProcessor lyrics;

    Score (std::unique_ptr<Project> notes, const std::vector<juce::String>& lyricsOfNotes, const std::vector<juce::String>& typed = {})
        : project (std::move (notes))
    {
        auto& group = project->getTrack (0)->mainGroup;
        for (int i = 0; i < (int) lyricsOfNotes.size(); ++i)
        {
            group.beginNoteEdit (i);
            group.getNote (i)->lyrics = lyricsOfNotes[(size_t) i];
            if (i < (int) typed.size())
                group.getNote (i)->phonemes = typed[(size_t) i];
            group.finishNoteEdit (i, -1, false);
        }
    }
};

// A note of consonants alone in a legato phrase sounds for its whole length when the voice has
// recordings of its consonants, and nothing is reported. The standard voice once took a recorded
// silence for such a note's consonant, and the note sang 482 ms of exact silence of its 500.
struct SungConsonantNotes : VoiceRender
{
};

TEST_F (SungConsonantNotes, ANoteOfConsonantsTheVoiceRecordedSoundsForItsWholeLength)
{
    struct Case
    {
        const char* name;
        std::vector<juce::String> lyrics, typed;
        int middleTicks; // the middle note's length; 480 a half second
    };
    const Case cases[] {
        { "a nasal", { "mm", "mm", "mm" }, {}, 480 },
        { "a fricative", { "sh", "sh", "sh" }, {}, 480 },
        { "a stop and a liquid", { "kle", "kle", "kle" }, { "k l", "k l", "k l" }, 480 },
        { "an aspirate and a nasal", { "hmm", "hmm", "hmm" }, {}, 480 },
        { "typed phonemes held for a second", { "n", "n", "n" }, { "n", "n", "n" }, 960 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const render_test::TimedNote notes[] { { 60, 0, 480 }, { 62, 480, c.middleTicks }, { 64, 480 + c.middleTicks, 480 } };
        Score score (render_test::importTimedNotes ({ std::begin (notes), std::end (notes) }), c.lyrics, c.typed);
        ASSERT_TRUE (VoiceRenderTests::convertLyrics (*score.project, score.lyrics));
        Rendering rendering ("Aria", std::move (score.project), score.lyrics);
        juce::StringArray reported;
        rendering.manager->onRenderProblem = [&reported] (const juce::String& text) { reported.add (text); };
        const auto channels = rendering.channels();
        ASSERT_EQ (channels.size(), 2u);
        ASSERT_TRUE (ql::testing::dispatchPostedMessages()); // the reports the jobs posted while they rendered
        EXPECT_TRUE (reported.isEmpty()) << reported.joinIntoString ("\n");
        for (const auto& note : notes)
        {
            SCOPED_TRACE (note.start);
            // A phrase's first consonant may start a few milliseconds into its note.
            const auto start = note.start / 960.0, end = (note.start + note.length) / 960.0;
            EXPECT_LT (longestSilence (channels, start + 0.02, end), 0.005);
        }
    }
}

// Every consonant keeps its voicing wherever it stands: after another consonant and before the
// silence that ends a word, as before a vowel. The standard voice has recordings of its
// consonants before vowels, and once sang a consonant of a cluster from another consonant's: the
// "t" of "star" voiced, the "l" of "clock" mostly exact silence.
struct SungClusters : VoiceRender
{
};

TEST_F (SungClusters, EveryConsonantKeepsItsVoicingInAClusterAndBeforeSilence)
{
    struct Case
    {
        const char* word;
        const char* phonemes; // as the studio converts the word
        const char* heard;    // the mark where the consonant starts: the phoneme before it and it
        bool voiced;
    };
    const Case cases[] {
        { "star", "s t aa r", "s t", false }, { "star", "s t aa r", "aa r", true },  { "spa", "s p aa", "s p", false },
        { "clock", "k l aa k", "k l", true }, { "clock", "k l aa k", "aa k", false }, { "prom", "p r aa m", "p r", true },
        { "prom", "p r aa m", "aa m", true }, { "snow", "s n ow", "s n", true },
    };
    std::vector<juce::String> words;
    for (const auto& c : cases)
        if (words.empty() || words.back() != c.word)
            words.push_back (c.word);
    // Half-second notes from second 1 on, each after a rest: their consonants sing before them.
    std::vector<render_test::TimedNote> notes;
    for (int i = 0; i < (int) words.size(); ++i)
        notes.push_back ({ 60, 960 * (i + 1), 480 });
    Score score (render_test::importTimedNotes (notes), words);
    ASSERT_TRUE (VoiceRenderTests::convertLyrics (*score.project, score.lyrics));
    Rendering rendering ("Aria", std::move (score.project), score.lyrics);
    const auto channels = rendering.channels();
    ASSERT_EQ (channels.size(), 2u);
    const auto marks = rendering.marks();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.word) + ", " + c.heard);
        const auto note = (int) (std::find (words.begin(), words.end(), c.word) - words.begin());
        const auto onset = note + 1.0;
        EXPECT_EQ (score.lyrics.getResults().getGroup (0, 0)->notes[(size_t) note].phonemes, c.phonemes);
        // The consonant lasts from its mark to the next one.
        double start = -1.0, end = -1.0;
        for (int m = 0; m + 1 < marks.size(); ++m)
            if (marks[m].text == c.heard && std::abs (marks[m].time - onset - 0.25) < 0.6)
            {
                start = marks[m].time;
                end = marks[m + 1].time;
            }
        ASSERT_GT (end, start) << "the consonant is not sung";
        // Its middle, away from its joins.
        const auto quarter = (end - start) / 4.0;
        const auto voice = VoiceRenderTests::decibels (VoiceRenderTests::rms (channels[0], start + quarter, end - quarter));
        if (c.voiced)
        {
            EXPECT_GT (voice, -40.0);
            EXPECT_LT (longestSilence (channels, start, end), 0.005);
        }
        else
        {
            EXPECT_LT (voice, -60.0);
        }
    }
}

// A phoneme typed into a note that the voice has no sound for is named in the report and on the
// note by both voices, whether the rest of the note sings or not; the rest sings as it would
// alone. The standard voice once sang the rest and said nothing.
struct TypedPhonemeReports : VoiceRender
{
};

TEST_F (TypedPhonemeReports, ATypedPhonemeTheVoiceLacksIsNamedByEachVoice)
{
    struct Case
    {
        const char* lyric;
        const char* typed; // as the note's phonemes, or "" when the lyric is phoneme input
        const char* lacking;
        bool vowel; // whether a vowel the voice has sings; if not, its consonant sings the note
    };
    const Case cases[] {
        { "sa", "s a", "a", false },  { "ka", "k a", "a", false },   { "si", "s i", "i", false },
        { "qa", "q aa", "q", true },  { "aa", "aa a", "a", true },   { ".q aa", "", "q", true },
        { "la", "l aa", "", true },
    };
    for (const auto* voice : { "Aria", "Nova" })
    {
        SCOPED_TRACE (voice);
        std::vector<int> pitches;
        std::vector<juce::String> lyrics, typed;
        for (const auto& c : cases)
        {
            pitches.push_back (60 + (int) pitches.size());
            lyrics.push_back (c.lyric);
            typed.push_back (c.typed);
        }
        Score score (render_test::importHalfSecondNotes (pitches), lyrics, typed);
        ASSERT_TRUE (VoiceRenderTests::convertLyrics (*score.project, score.lyrics));
        Rendering rendering (voice, std::move (score.project), score.lyrics);
        juce::StringArray reported;
        rendering.manager->onRenderProblem = [&reported] (const juce::String& text) { reported.add (text); };
        const auto channels = rendering.channels();
        ASSERT_EQ (channels.size(), 2u);
        ASSERT_TRUE (ql::testing::dispatchPostedMessages()); // the reports the jobs posted while they rendered

        juce::StringArray expected;
        auto& notes = rendering.project->getTrack (0)->mainGroup;
        for (int i = 0; i < (int) std::size (cases); ++i)
        {
            const auto& c = cases[i];
            SCOPED_TRACE (c.lyric);
            const auto reason = *c.lacking != 0 ? "the voice has no sound for the phonemes \"" + juce::String (c.lacking) + "\"" : juce::String();
            EXPECT_EQ (rendering.group().getNoteProblems()->get (*notes.getNote (i)), reason);
            if (reason.isNotEmpty())
                expected.add ("The voice \"" + juce::String (voice) + "\" cannot sing note " + juce::String (i + 1) + " \"" + c.lyric + "\" at "
                              + juce::String ((double) i, 2) + " s of track \"Lead\": " + reason + ".");
            if (c.vowel)
            {
                EXPECT_GT (VoiceRenderTests::rms (channels[0], i + 0.2, i + 0.4), 0.01);
            }
            else
            {
                // An unvoiced consonant sounds on the aspiration channel alone.
                EXPECT_LT (longestSilence (channels, i + 0.02, i + 0.5), 0.005);
            }
        }
        EXPECT_EQ (reported.joinIntoString ("\n"), expected.joinIntoString ("\n"));
    }
}
} // namespace SungLyricsTests
