// How the synthetic voices sound their phonemes through the engine adapters: consonants keep their
// own length and voicing, and vowels arrive on their notes and stay voiced to their ends.
#include "render/runtimes/QLR2AIDatabaseRuntime.h"
#include "render/runtimes/QLR2StandardDatabaseRuntime.h"
#include "render/runtimes/tests/InstalledVoiceTestSupport.h"
#include "tools/synthvoice/singing_language.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
using installed_voice_test::sung;
using installed_voice_test::TemporaryFolder;

constexpr double rate = 44100.0;
constexpr double leadingRest = 0.5;

struct Voices
{
    Voices()
    {
        synthvoice::register_singing_language();
        standard = std::make_shared<LRS::QLR2StandardDatabaseRuntime> (
            "Standard", folder.write ("standard.qlv", synthvoice::write_standard_voice (synthvoice::make_singing_voice())));
        ai = std::make_shared<LRS::QLR2AIDatabaseRuntime> (
            "AI", folder.write ("ai.qlv", synthvoice::write_ai_voice (synthvoice::make_singing_ai_voice())), LRS::InferenceSettings {}, false);
    }

    LRS::DatabaseRuntime& of (bool aiVoice) const { return aiVoice ? (LRS::DatabaseRuntime&) *ai : *standard; }

    TemporaryFolder folder;
    std::shared_ptr<LRS::DatabaseRuntime> standard, ai;
};

const Voices& voices()
{
    static const Voices loaded;
    return loaded;
}

struct Sung
{
    std::vector<float> voice, aspiration;
    juce::Array<LRS::PhonemeMark> marks;

    // The RMS level in dBFS of a channel between two score times.
    static double level (const std::vector<float>& x, double from, double to)
    {
        double sum = 0.0;
        size_t n = 0;
        for (auto i = (size_t) std::max (0.0, from * rate); i < (size_t) (to * rate) && i < x.size(); ++i, ++n)
            sum += (double) x[i] * x[i];
        return n > 0 && sum > 0.0 ? 10.0 * std::log10 (sum / (double) n) : -200.0;
    }
    // The time of the first mark reading `transition` at or after `from`; -1 if none.
    double markTime (const juce::String& transition, double from) const
    {
        for (const auto& mark : marks)
            if (mark.text == transition && mark.time >= from - 1.0e-6)
                return mark.time;
        return -1.0;
    }
};

// The notes after a rest of leadingRest, with a voiced pitch curve, read voice and aspiration
// apart from the score's start until `seconds` are read.
Sung sing (LRS::DatabaseRuntime& runtime, const std::vector<LRS::NoteInput>& notes, double seconds)
{
    auto engine = runtime.createEngine();
    engine->setSampleRate ((int) rate);
    engine->setOutputStart (0.0);
    engine->addNote (ScoreInputs::rest (leadingRest));
    for (const auto& n : notes)
        engine->addNote (n);
    engine->endInput();
    for (int i = 0; i <= (int) (seconds * 100.0) + 10; ++i)
    {
        auto point = ScoreInputs::pitch (220.0f);
        point.voicing = 1.0f;
        engine->addControlPoint (i * 0.01, point);
    }
    Sung out;
    juce::AudioBuffer<float> block (2, 512);
    const auto total = (size_t) (seconds * rate);
    for (int step = 0; step < 1000000 && out.voice.size() < total; ++step)
    {
        engine->renderStep();
        while (engine->availableSamples() >= 512 && out.voice.size() < total && engine->readSamples (block))
        {
            out.voice.insert (out.voice.end(), block.getReadPointer (0), block.getReadPointer (0) + 512);
            out.aspiration.insert (out.aspiration.end(), block.getReadPointer (1), block.getReadPointer (1) + 512);
        }
    }
    out.marks = engine->takePhonemeLabels (1.0e9);
    return out;
}

// A consonant keeps its own length however long its note: the vowel after an onset cluster that
// stays in the note ("k w iy n": the "w" stays with its vowel) arrives on the note, voiced. The AI
// voice once gave its "w" a share of the note, 0.28 s of silence on a 4 s note.
TEST (SungVowelOnsets, AVowelAfterAConsonantThatStaysInItsNoteArrivesOnTheNote)
{
    struct Case
    {
        bool ai;
        const char* phonemes;
        const char* vowelMark;
    };
    const Case cases[] { { true, "k w iy n", "w iy" }, { false, "k w iy n", "w iy" }, { true, "k w aa", "w aa" } };
    for (const auto& c : cases)
        for (const double length : { 0.5, 1.0, 2.25, 4.0 })
        {
            SCOPED_TRACE (juce::String (c.ai ? "AI voice, " : "standard voice, ") + c.phonemes + ", " + juce::String (length) + " s");
            // The whole note is in the score; only its start, where the vowel arrives, is read.
            const auto s = sing (voices().of (c.ai), { sung (length, 60, c.phonemes), ScoreInputs::rest (0.5) }, leadingRest + 0.2);
            const auto vowel = s.markTime (c.vowelMark, leadingRest);
            ASSERT_GE (vowel, leadingRest);
            EXPECT_LT (vowel - leadingRest, 0.06);
            EXPECT_GT (Sung::level (s.voice, leadingRest + 0.06, leadingRest + 0.1), -40.0);
        }
}

// A vowel alone on the last note of a phrase stays voiced to the note's end, after any note and
// however long: it once sang noise alone over about half the note (0.93 s of a 2 s note).
TEST (SungPhraseEnds, AVowelAloneEndingAPhraseIsVoicedThroughout)
{
    struct Case
    {
        const char* before;
        const char* vowel;
        double length;
    };
    const Case cases[] { { "s aa", "aa", 1.0 }, { "s aa", "aa", 4.0 }, { "aa", "aa", 2.0 }, { "k aa", "aa", 2.0 }, { "s iy", "aa", 2.0 },
                         { "k iy", "aa", 2.0 }, { "s aa", "iy", 2.0 }, { "k aa", "iy", 2.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.before) + " then " + c.vowel + ", " + juce::String (c.length) + " s");
        const auto start = leadingRest + 0.5;
        const auto s = sing (*voices().standard, { sung (0.5, 60, c.before), sung (c.length, 60, c.vowel), ScoreInputs::rest (0.5) },
                             start + c.length + 0.5);
        // Quarters of the note, away from its joins.
        for (int quarter = 0; quarter < 4; ++quarter)
        {
            const auto from = start + c.length * quarter / 4.0 + 0.05;
            EXPECT_GT (Sung::level (s.voice, from, from + c.length / 4.0 - 0.1), -40.0) << "quarter " << quarter;
        }
    }
}

bool voicedPhoneme (const std::string& phoneme)
{
    static const std::set<std::string> unvoiced { "k", "s", "p", "t", "tw", "ch", "f", "sh", "th", "hh" };
    return unvoiced.count (phoneme) == 0;
}

// Every consonant before every vowel sings with its own voicing (a voiced consonant voiced, an
// unvoiced one noise alone) and lets the vowel in on the note's onset: voiced consonants once
// sang the noise of the unvoiced consonant the voice had recorded before the wanted vowel. The
// consonants are sung in four shares, each a suite of its own with its own time.
constexpr int consonantShares = 4;

class SungConsonants : public ::testing::TestWithParam<int>
{
};

TEST_P (SungConsonants, EveryConsonantBeforeEveryVowelHasItsOwnVoicingAndTheVowelArrivesOnTheNote)
{
    const auto [vowels, consonants] = synthvoice::singing_vowels_and_consonants();
    constexpr double note = 0.3, gap = 0.2;
    for (auto k = (size_t) GetParam(); k < consonants.size(); k += consonantShares)
    {
        const auto& consonant = consonants[k];
        SCOPED_TRACE (consonant);
        std::vector<LRS::NoteInput> notes;
        for (const auto& vowel : vowels)
        {
            notes.push_back (sung (note, 60, juce::String (consonant + " " + vowel)));
            notes.push_back (ScoreInputs::rest (gap));
        }
        const auto s = sing (*voices().standard, notes, leadingRest + (note + gap) * (double) vowels.size());
        for (size_t v = 0; v < vowels.size(); ++v)
        {
            SCOPED_TRACE (vowels[v]);
            const auto onset = leadingRest + (note + gap) * (double) v;
            const auto consonantStart = s.markTime (juce::String ("sil " + consonant), onset - gap);
            const auto vowelStart = s.markTime (juce::String (consonant + " " + vowels[v]), onset - gap);
            ASSERT_GE (consonantStart, 0.0);
            EXPECT_NEAR (vowelStart, onset, 0.002);
            // The middle of the consonant, away from its joins.
            const auto quarter = (vowelStart - consonantStart) / 4.0;
            const auto voiced = Sung::level (s.voice, consonantStart + quarter, vowelStart - quarter);
            if (voicedPhoneme (consonant))
                EXPECT_GT (voiced, -50.0);
            else
                EXPECT_LT (voiced, -100.0);
            EXPECT_GT (Sung::level (s.voice, onset + 0.01, onset + 0.05), Sung::level (s.voice, onset + 0.1, onset + 0.2) - 6.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (FirstShare, SungConsonants, ::testing::Values (0));
INSTANTIATE_TEST_SUITE_P (SecondShare, SungConsonants, ::testing::Values (1));
INSTANTIATE_TEST_SUITE_P (ThirdShare, SungConsonants, ::testing::Values (2));
INSTANTIATE_TEST_SUITE_P (FourthShare, SungConsonants, ::testing::Values (3));
} // namespace
