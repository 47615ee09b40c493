// Converts a list of lyrics (one per note) into words of syllables with tones and phoneme names,
// for one language and phoneme set, through a language environment of the front end. Read-only
// after construction: any number of threads may convert with one phonemizer at once.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace clf
{
class environment;
}

class Phonemizer
{
public:
    struct Key
    {
        juce::String language;
        juce::String phoneset;
        bool enableTwDw = false;

        bool operator== (const Key& other) const
        {
            return language == other.language && phoneset == other.phoneset && enableTwDw == other.enableTwDw;
        }
    };

    struct Syllable
    {
        juce::String text;
        int32_t number = 0; // the tone the lyrics job stores
        juce::StringArray phonemes;
    };

    struct Word
    {
        juce::String text; // the lyric as the conversion saw it
        juce::Array<Syllable> syllables;
    };

    // Makes and loads the environment; a front-end failure leaves the phonemizer invalid.
    explicit Phonemizer (const Key& key);
    ~Phonemizer();

    bool isValid() const;
    const Key& getKey() const noexcept { return key; }
    juce::String getLanguage() const;
    std::shared_ptr<clf::environment> getEnvironment() const { return environment; }
    juce::StringArray getPhonemeList() const;

    // One word per lyric, or none when the front end fails on the whole text. Rewrites the
    // breath and glottal-stop shorthands and English "in'" endings in the caller's array.
    juce::Array<Word> convert (juce::StringArray& lyrics) const;
    // Casual English: flapped t/d, merged stops, "to" after a short note. Arpabet only.
    void applyRelaxedPronunciation (juce::Array<Word>& words, const juce::Array<double>& lengthsInQuarters) const;

    // The utterance text of the lyrics and, per lyric, the byte offset where it starts in it.
    juce::String joinLyrics (const juce::StringArray& lyrics, juce::Array<int>& offsets) const;
    // Syllables the lyric is expected to take: 0 for none, -1 when the front end failed.
    int countSyllables (const juce::String& lyric) const;
    // Adds "cl" before words whose lyric began with an apostrophe; a flagged dash word also
    // takes the consonants ending the word before it.
    void applyApostrophes (juce::Array<Word>& words, const juce::Array<bool>& apostropheFlags) const;

    // Phoneme input: a lyric beginning with "." (names separated by blanks).
    static bool isPhonemeInput (const juce::String& lyric) { return lyric.startsWithChar ('.'); }
    // "br", "cl", and "br" or "brl" followed by a digit 1 to 9: phoneme input without the ".".
    static bool isPhonemeShorthand (const juce::String& lyric);
    // Names split at blanks, tabs and line ends; two separators in a row give an empty name.
    static juce::StringArray splitPhonemeNames (const juce::String& text);

private:
    // The environment's grouping of phoneme names into syllables; throws on names it rejects.
    juce::Array<Syllable> groupPhonemes (const juce::String& phonemeText) const;

    Key key;
    std::shared_ptr<clf::environment> environment;

    JUCE_DECLARE_NON_COPYABLE (Phonemizer)
};
