/*
 * Checks how a phonemizer turns sung lyrics into phonemes: joining them into one text, counting
 * and converting syllables, and the two passes that adjust finished words. The last tests cover
 * the phonemizer cache and the character categories of LanguageManager. Small helpers build UTF-8
 * lyrics and hand-made words, so the adjusting passes run on known phonemes and not on dictionary
 * results. Tests that need dictionaries take a shared phonemizer from phonemizerFor, which also
 * records a failure when the generated data is absent; joining and the first half of the counting
 * test construct their own and need none.
 */
#include "lyrics/tests/LyricsTestData.h"

#include <gtest/gtest.h>

using lyrics_test::describe;
using lyrics_test::phonemizerFor;

namespace
{
// Goes through CharPointer_UTF8 because a juce::String made straight from a char pointer expects
// plain ASCII, and these lyrics hold kana and hanzi.
juce::StringArray lyricsOf (std::initializer_list<const char*> texts)
{
    juce::StringArray lyrics;
    for (auto* text : texts)
        lyrics.add (juce::CharPointer_UTF8 (text));
    return lyrics;
}

// Flattens a word across its syllables, so an expectation on the result says nothing about where
// the syllables divide.
juce::StringArray phonemesOf (const Phonemizer::Word& word)
{
    juce::StringArray all;
    for (const auto& syllable : word.syllables)
        all.addArray (syllable.phonemes);
    return all;
}

// Builds a word without a dictionary: each string is one syllable, split at spaces into phonemes,
// with empty text and number 0. An empty list gives a word with no syllables, which is how the
// tests make a dash.
Phonemizer::Word wordOf (const char* text, std::initializer_list<const char*> syllablePhonemes)
{
    Phonemizer::Word word { text, {} };
    for (auto* phonemes : syllablePhonemes)
        word.syllables.add ({ {}, 0, juce::StringArray::fromTokens (phonemes, false) });
    return word;
}
} // namespace

TEST (PhonemizerJoin, LyricsBecomeOneUtteranceWithAnOffsetPerLyric)
{
    struct Case
    {
        const char* language;
        std::initializer_list<const char*> lyrics;
        const char* text;
        // Offsets count UTF-8 bytes, not characters: each kana takes three, so さ, く, ら start at 0,
        // 3 and 6.
        std::vector<int> offsets;
    };
    // A plus adds no text and shares the offset of what follows: "my" and its space fill bytes 0
    // to 2, so "+" and "love" both get 3. An empty lyric still gets its separator, hence two
    // spaces between a and b. Phoneme input is stood in for by a plain "a". In these rows kana and
    // hanzi join without a space, but a hanzi before a Latin word takes one.
    const Case cases[] = {
        { "english", { "my", "+", "love" }, "my love", { 0, 3, 3 } },
        { "japanese", { "さ", "く", "ら" }, "さくら", { 0, 3, 6 } },
        { "japanese", { "ha", "na" }, "ha na", { 0, 3 } },
        { "english", { "a", "", "b" }, "a  b", { 0, 2, 3 } },
        { "english", {}, "", {} },
        { "english", { "+" }, "", { 0 } },
        { "english", { "don't", "go" }, "don't go", { 0, 6 } },
        { "english", { "w1", ".hh ah", "w2" }, "w1 a w2", { 0, 3, 5 } },
        { "mandarin", { "世", "hello" }, "世 hello", { 0, 4 } },
        { "mandarin", { "世", "界" }, "世界", { 0, 3 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const Phonemizer phonemizer ({ c.language, "none", false }); // joining needs no data
        // Starts with a stale entry to show that joinLyrics replaces the offsets instead of
        // appending; the row without lyrics must end with none.
        juce::Array<int> offsets { 99 };
        EXPECT_EQ (phonemizer.joinLyrics (lyricsOf (c.lyrics), offsets), juce::String (juce::CharPointer_UTF8 (c.text)));
        EXPECT_EQ (std::vector<int> (offsets.begin(), offsets.end()), c.offsets);
    }
}

TEST (PhonemizerCount, ContinuationsTakeNoSyllableAndBreathsOneWithoutData)
{
    // This language has no data, so the phonemizer is invalid, yet continuation signs and
    // shorthands must still be counted.
    const Phonemizer withoutData ({ "klingon", "x", false });
    ASSERT_FALSE (withoutData.isValid());
    for (auto* lyric : { "-", "ー", "+", "＋", "" })
        EXPECT_EQ (withoutData.countSyllables (juce::CharPointer_UTF8 (lyric)), 0) << lyric;
    for (auto* lyric : { "br", "cl", "br3", "brl9" })
        EXPECT_EQ (withoutData.countSyllables (lyric), 1) << lyric;
    // -1 stands for an unknown count, distinct from the 0 of a lyric that takes no syllable.
    EXPECT_EQ (withoutData.countSyllables ("hello"), -1);

    auto* english = phonemizerFor ("english", "arpabet");
    ASSERT_NE (english, nullptr);
    EXPECT_EQ (english->countSyllables ("hello"), 2);
    // Input that starts with a dot is counted by its own phonemes: ah and ow are the two vowels,
    // hence 2.
    EXPECT_EQ (english->countSyllables (".hh ah l ow"), 2);
}

TEST (PhonemizerConvert, ShorthandsAndDroppedGAreRewrittenInThePlaceOfTheLyric)
{
    auto* english = phonemizerFor ("english", "arpabet");
    ASSERT_NE (english, nullptr);
    // convert writes the rewritten lyrics back into the array it is given, so this can't be const.
    // The near misses must stay as they are: a 0 as the digit, brl without a digit, bra, and the
    // bare in'.
    auto lyrics = lyricsOf ({ "br", "cl", "br2", "brl3", "br0", "brl", "brl0", "bra", "lovin'", "in'" });
    english->convert (lyrics);
    EXPECT_EQ (lyrics, lyricsOf ({ ".br", ".cl", ".br2", ".brl3", "br0", "brl", "brl0", "bra", "loving", "in'" }));

    auto breaths = lyricsOf ({ "br", "cl" });
    const auto words = english->convert (breaths);
    ASSERT_EQ (words.size(), 2);
    // The returned word carries the rewritten lyric with its dot, while its phonemes come without
    // it.
    EXPECT_EQ (words[0].text, ".br");
    EXPECT_EQ (phonemesOf (words[0]), juce::StringArray ("br"));
    EXPECT_EQ (phonemesOf (words[1]), juce::StringArray ("cl"));

    juce::StringArray nothing;
    EXPECT_TRUE (english->convert (nothing).isEmpty());
}

// The lyric conventions on the examples they are made for: one table, one row per example.
TEST (PhonemizerConvert, SyllablesFollowTheLyricConventions)
{
    struct Case
    {
        const char* language;
        const char* phoneset;
        std::initializer_list<const char*> lyrics;
        std::vector<const char*> phonemes; // per lyric, syllables separated by " | "
    };
    const Case cases[] = {
        // A plus takes the next syllable of the word before it, which keeps one.
        { "english", "arpabet", { "hello", "+" }, { "hh ax", "l ow" } },
        // A dash takes none; the surplus that reaches it is lost.
        { "english", "arpabet", { "hello", "-" }, { "hh ax", "" } },
        // Last, or before a lyric of its own, a word keeps every syllable.
        { "english", "arpabet", { "hello" }, { "hh ax | l ow" } },
        { "english", "arpabet", { "hello", "my" }, { "hh ax | l ow", "m ay" } },
        // Breath, glottal stop and phoneme input are grouped by the environment.
        { "english", "arpabet", { "br", "my", "cl" }, { "br", "m ay", "cl" } },
        { "english", "arpabet", { "my", ".hh ah l ow", "love" }, { "m ay", "hh ah | l ow", "l ah v" } },
        // One token of three syllables over three kana: one each.
        { "japanese", "romaji", { "さ", "く", "ら" }, { "s a", "k u", "r a" } },
        { "japanese", "romaji", { "さ", "ー", "ら" }, { "s a", "", "r a" } },
        // Hanzi and a plus: the plus sings the second syllable of the word.
        { "mandarin", "xsampa", { "你好", "+" }, { "n i", "x A u^" } },
        { "cantonese", "xsampa", { "世界" }, { "s 6 i^ | k a: i^" } },
    };
    for (const auto& c : cases)
    {
        auto lyrics = lyricsOf (c.lyrics);
        // The trace text is built before convert runs, so a failure shows the lyrics as typed and
        // not as rewritten.
        SCOPED_TRACE (lyrics.joinIntoString (","));
        auto* phonemizer = phonemizerFor (c.language, c.phoneset);
        ASSERT_NE (phonemizer, nullptr);
        const auto words = phonemizer->convert (lyrics);
        // One word comes back per lyric, continuations included. Asserting the count first keeps
        // the index into c.phonemes in range.
        ASSERT_EQ (words.size(), (int) c.phonemes.size());
        for (int i = 0; i < words.size(); ++i)
        {
            juce::StringArray syllables;
            for (const auto& syllable : words[i].syllables)
                syllables.add (syllable.phonemes.joinIntoString (" "));
            EXPECT_EQ (syllables.joinIntoString (" | "), juce::String (c.phonemes[(size_t) i])) << i;
        }
    }
}

TEST (PhonemizerConvert, TonesComeWithTheSyllables)
{
    auto* mandarin = phonemizerFor ("mandarin", "xsampa");
    ASSERT_NE (mandarin, nullptr);
    // The number in the middle of each description is the tone, so "shi:4" is the syllable shi in
    // tone 4.
    auto lyrics = lyricsOf ({ "世", "界" });
    const auto words = mandarin->convert (lyrics);
    ASSERT_EQ (words.size(), 2);
    EXPECT_EQ (describe (words[0]), "shi:4:s` i`");
    EXPECT_EQ (describe (words[1]), "jie:4:ts\\ j E");
}

TEST (PhonemizerApostrophes, ClGoesFirstAndADashResingsTheCoda)
{
    auto* english = phonemizerFor ("english", "arpabet");
    ASSERT_NE (english, nullptr);

    // The flags run parallel to the words. The flagged dash takes over from the last vowel on: "k
    // ae t" is cut to "k ae", and the dash gets cl, a copy of ae and the moved t. A flagged word
    // with phonemes of its own just gets cl in front.
    juce::Array<Phonemizer::Word> words { wordOf ("cat", { "k ae t" }), wordOf ("-", {}), wordOf ("tis", { "t ih z" }) };
    english->applyApostrophes (words, { false, true, true });
    EXPECT_EQ (phonemesOf (words[0]), juce::StringArray::fromTokens ("k ae", false));
    EXPECT_EQ (phonemesOf (words[1]), juce::StringArray::fromTokens ("cl ae t", false));
    EXPECT_EQ (words[1].text, "'-");
    EXPECT_EQ (phonemesOf (words[2]), juce::StringArray::fromTokens ("cl t ih z", false));

    // Only consonants before the dash: all of them move, no vowel is copied.
    juce::Array<Phonemizer::Word> consonants { wordOf ("x", { "k s" }), wordOf ("-", {}) };
    english->applyApostrophes (consonants, { false, true });
    // The emptied syllable stays in its word, which is why syllables[0] can still be read.
    EXPECT_TRUE (consonants[0].syllables[0].phonemes.isEmpty());
    EXPECT_EQ (phonemesOf (consonants[1]), juce::StringArray::fromTokens ("cl k s", false));

    // No word before it, and flags missing for later words.
    juce::Array<Phonemizer::Word> alone { wordOf ("-", {}), wordOf ("go", { "g ow" }) };
    // One flag for two words: the absent one counts as false, so "go" is unchanged. The dash has
    // nothing to take over and ends up with cl alone.
    english->applyApostrophes (alone, { true });
    EXPECT_EQ (phonemesOf (alone[0]), juce::StringArray ("cl"));
    EXPECT_EQ (phonemesOf (alone[1]), juce::StringArray::fromTokens ("g ow", false));
}

TEST (PhonemizerRelaxed, FlapsMergedStopsAndShortTo)
{
    auto* english = phonemizerFor ("english", "arpabet");
    ASSERT_NE (english, nullptr);

    // The t between eh and the vowel opening the next word becomes dx. The 4.0 shows that this
    // rule isn't bound by the limit the next cases probe.
    juce::Array<Phonemizer::Word> flap { wordOf ("get", { "g eh t" }), wordOf ("it", { "ih t" }) };
    english->applyRelaxedPronunciation (flap, { 4.0, 4.0 });
    EXPECT_EQ (phonemesOf (flap[0]), juce::StringArray::fromTokens ("g eh dx", false));

    juce::Array<Phonemizer::Word> shortTo { wordOf ("want", { "w aa n t" }), wordOf ("to", { "t uw" }) };
    // The number of the word before decides, and exactly 0.5 still counts as short.
    english->applyRelaxedPronunciation (shortTo, { 0.5, 1.0 });
    EXPECT_EQ (phonemesOf (shortTo[0]), juce::StringArray::fromTokens ("w aa n", false)); // same stop twice, short
    EXPECT_EQ (phonemesOf (shortTo[1]), juce::StringArray::fromTokens ("dx uw", false));

    juce::Array<Phonemizer::Word> longTo { wordOf ("want", { "w aa n t" }), wordOf ("to", { "t uw" }) };
    // 0.51 is just over the limit, and the 0.1 given for "to" makes no difference.
    english->applyRelaxedPronunciation (longTo, { 0.51, 0.1 });
    EXPECT_EQ (phonemesOf (longTo[0]), juce::StringArray::fromTokens ("w aa n t", false));
    EXPECT_EQ (phonemesOf (longTo[1]), juce::StringArray::fromTokens ("t uw", false));

    juce::Array<Phonemizer::Word> firstTo { wordOf ("to", { "t uw" }) };
    // Without a word before it "to" keeps its t, and the list of numbers may be empty.
    english->applyRelaxedPronunciation (firstTo, {});
    EXPECT_EQ (phonemesOf (firstTo[0]), juce::StringArray::fromTokens ("t uw", false));

    auto* japanese = phonemizerFor ("japanese", "romaji");
    ASSERT_NE (japanese, nullptr);
    juce::Array<Phonemizer::Word> notArpabet { wordOf ("to", { "t o" }), wordOf ("a", { "a" }) };
    // Both numbers are well under the limit, so only the phoneme set can be what keeps these words
    // unchanged.
    japanese->applyRelaxedPronunciation (notArpabet, { 0.1, 0.1 });
    EXPECT_EQ (phonemesOf (notArpabet[0]), juce::StringArray::fromTokens ("t o", false));
}

TEST (PhonemizerCache, MakesOnePhonemizerPerKeyAndRemembersNoFailure)
{
    auto& cache = LanguageManager::getInstance()->getCache();
    // An empty language or phoneme set gives null and not some default.
    EXPECT_EQ (cache.get ({ "", "arpabet", false }), nullptr);
    EXPECT_EQ (cache.get ({ "english", "", false }), nullptr);
    EXPECT_EQ (cache.get ({ "klingon", "x", false }), nullptr);
    // Asks for the same failing key again, so the second lookup meets whatever the first left
    // behind and must still give null.
    EXPECT_EQ (cache.get ({ "klingon", "x", false }), nullptr);
    EXPECT_EQ (cache.get ({ "cantonese", "jyutping-c", false }), nullptr); // no data for it

    // The third part of the key counts too: these two differ only there and must be separate
    // objects, while a repeated key returns the same pointer. phonemizerFor hands out these same
    // pointers, so tests in one process share them and must not delete them.
    auto* plain = cache.get ({ "english", "arpabet", false });
    auto* withTwDw = cache.get ({ "english", "arpabet", true });
    ASSERT_NE (plain, nullptr);
    ASSERT_NE (withTwDw, nullptr);
    EXPECT_NE (plain, withTwDw);
    EXPECT_EQ (cache.get ({ "english", "arpabet", false }), plain);
    EXPECT_EQ (plain->getLanguage(), "english");
    EXPECT_TRUE (plain->getPhonemeList().contains ("aa"));
}

TEST (LanguageManagerCategories, FirstCharacterDecides)
{
    struct Case
    {
        const char* text;
        int category;
    };
    // "ab" gets the 0 of "A", since later characters are ignored. Small ゃ and full-size や differ,
    // and an empty string has a category of its own, 8.
    const Case cases[] = { { "ゃ", 4 }, { "や", 3 }, { "漢", 5 }, { "々", 5 }, { "!", 6 }, { "A", 0 }, { "7", 1 },
                           { " ", 2 }, { "\xe3\x80\x80", 2 }, { "é", 7 }, { "", 8 }, { "ab", 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (LanguageManager::getCharacterCategory (juce::CharPointer_UTF8 (c.text)), c.category) << c.text;
}
