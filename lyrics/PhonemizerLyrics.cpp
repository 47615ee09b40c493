// Phonemizer: how lyrics are joined into one utterance, how many syllables each one takes, and
// what a leading apostrophe does to the converted words.
#include "lyrics/Phonemizer.h"

#include "engine/language/environment.h"
#include "model/Note.h"

namespace
{
bool containsAsciiLetter (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (const auto c = *p; (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
    return false;
}

int utf8Length (const juce::String& text)
{
    // Offsets are compared with token positions in the UTF-8 text, so they count bytes: "か" adds
    // 3, not 1.
    return (int) text.getNumBytesAsUTF8();
}
} // namespace

// Outside English, lyrics without ASCII letters run together, so "か" and "な" start at 0 and 3;
// other lyrics with text stand between blanks.
juce::String Phonemizer::joinLyrics (const juce::StringArray& lyrics, juce::Array<int>& offsets) const
{
    offsets.clearQuick();
    const bool english = key.language == "english";
    juce::StringArray pieces;
    int offset = 0;

    const auto separate = [&] {
        // Adds nothing at the start of the text or after a blank, so "hello", "world" in English
        // start at 0 and 6.
        if (! pieces.isEmpty() && pieces[pieces.size() - 1] != " ")
        {
            pieces.add (" ");
            ++offset;
        }
    };

    for (const auto& lyric : lyrics)
    {
        if (Note::isPlusLyric (lyric) || Note::isDashLyric (lyric))
        {
            // A plus or dash adds no text but still gets an offset, since convert reads the
            // offsets by lyric index.
            offsets.add (offset);
            continue;
        }
        const bool phonemeInput = isPhonemeInput (lyric);
        const bool spaced = phonemeInput || english || containsAsciiLetter (lyric);
        if (spaced)
            separate();
        // Taken after the blank, so it names the lyric's first byte; convert marks a boundary only
        // when a word token starts exactly there.
        offsets.add (offset);
        // Phoneme input stands in the utterance as a one-letter word whose syllables the
        // conversion later replaces by the lyric's own phonemes.
        const auto& piece = phonemeInput ? juce::String ("a") : lyric;
        pieces.add (piece);
        offset += utf8Length (piece);
        if (spaced)
        {
            pieces.add (" ");
            ++offset;
        }
    }
    // The offset of a closing plus can now lie past the end: 6 for "hello", "+", whose text has 5
    // bytes.
    if (! pieces.isEmpty() && pieces[pieces.size() - 1] == " ")
        pieces.remove (pieces.size() - 1);
    return pieces.joinIntoString ({});
}

int Phonemizer::countSyllables (const juce::String& lyric) const
{
    if (Note::isPlusLyric (lyric) || Note::isDashLyric (lyric) || lyric.isEmpty())
        return 0;
    // Answered before the environment test, so a shorthand counts as one syllable even without a
    // front end.
    if (isPhonemeShorthand (lyric))
        return 1;
    if (environment == nullptr)
        return -1;
    try
    {
        if (isPhonemeInput (lyric))
            return groupPhonemes (lyric.substring (1)).size();
        // The word is converted by itself, outside the joined utterance, and each record counts as
        // one syllable.
        clf::item token (environment, 0);
        token.m_text = lyric.toStdString();
        token.convert (false);
        return (int) token.m_records.size();
    }
    catch (const std::exception&)
    {
        return -1;
    }
}

void Phonemizer::applyApostrophes (juce::Array<Word>& words, const juce::Array<bool>& apostropheFlags) const
{
    const auto flagged = [&] (int i) { return i < apostropheFlags.size() && apostropheFlags[i]; };
    const auto isVowel = [this] (const juce::String& phoneme) {
        return environment != nullptr && environment->phoneme_table().is_vowel (phoneme.toStdString());
    };

    // A dash after an apostrophe re-sings the coda of the word before it: the consonants move
    // over, and the vowel they followed is sung again in front of them.
    int last = -1;
    // Must come before the pass that adds "cl": both insert at the front, so the moved phonemes
    // would otherwise land ahead of the "cl".
    for (int i = 0; i < words.size(); ++i)
    {
        auto& word = words.getReference (i);
        if (Note::isDashLyric (word.text) && flagged (i) && last >= 0)
        {
            if (word.syllables.isEmpty())
                word.syllables.add ({});
            auto& lastSyllables = words.getReference (last).syllables;
            auto& from = lastSyllables.getReference (lastSyllables.size() - 1).phonemes;
            auto& to = word.syllables.getReference (0).phonemes;
            // From k ae t the dash takes t and a copy of ae, which gives ae t and leaves k ae. A
            // syllable without a vowel is moved whole.
            while (! from.isEmpty())
            {
                const auto phoneme = from[from.size() - 1];
                if (isVowel (phoneme))
                {
                    to.insert (0, phoneme);
                    break;
                }
                from.remove (from.size() - 1);
                to.insert (0, phoneme);
            }
        }
        // Only words with syllables are remembered, so the last syllable taken above exists.
        // Dashes in a row look back to the same word.
        if (! Note::isDashLyric (word.text) && ! word.syllables.isEmpty())
            last = i;
    }

    for (int i = 0; i < words.size(); ++i)
    {
        if (! flagged (i))
            continue;
        auto& word = words.getReference (i);
        word.text = "'" + word.text;
        // A flagged word without syllables gets one to hold the "cl".
        if (word.syllables.isEmpty())
            word.syllables.add ({});
        word.syllables.getReference (0).phonemes.insert (0, "cl");
    }
}
