/*
 * Sings the lyrics of consecutive notes as one utterance through the front end and deals the
 * resulting syllables back to the notes. The constructor prepares the environment once; when that
 * fails the pointer is null and a conversion returns no words. A conversion rewrites shorthands,
 * joins the lyrics, works out how many syllables each should take, finds the lyric that owns each
 * token and hands the syllables out in order. The relaxed pronunciation is a separate pass that
 * edits the phonemes of finished words in place.
 */
#include "lyrics/Phonemizer.h"

#include "engine/language/environment.h"
#include "model/ExternalText.h"
#include "model/Note.h"

namespace
{
bool isDigitOneToNine (juce::juce_wchar c)
{
    // Zero is excluded, so "br0" stays an ordinary lyric while "br1" is phoneme input.
    return c >= '1' && c <= '9';
}

juce::Array<Phonemizer::Syllable> syllablesOfRecords (const std::vector<clf::word_record>& records)
{
    juce::Array<Phonemizer::Syllable> syllables;
    for (const auto& record : records)
    {
        Phonemizer::Syllable syllable;
        syllable.text = ExternalText::decode (record.m_text);
        syllable.number = record.m_tone;
        for (const auto& phoneme : record.m_phonemes)
            syllable.phonemes.add (ExternalText::decode (phoneme));
        syllables.add (std::move (syllable));
    }
    return syllables;
}

// English singers drop the g: "singin'" is sung, and looked up, as "singing".
void restoreDroppedG (juce::String& lyric)
{
    // The minimum of four characters leaves a bare "in'" as it is.
    if (lyric.length() >= 4 && lyric.endsWith ("in'"))
        lyric = lyric.replaceCharacter ('\'', 'g');
}

// One syllable of the flattened word list with its share of the note's length. The pointer leads
// into the words being edited, so no syllable may be added or removed while such a list is in use.
struct FlatSyllable
{
    Phonemizer::Syllable* syllable;
    double lengthInQuarters;
};
} // namespace

Phonemizer::Phonemizer (const Key& keyToUse) : key (keyToUse)
{
    if (key.language.isEmpty() || key.phoneset.isEmpty())
        return;
    try
    {
        environment = clf::environment::create (key.language.toStdString(), key.phoneset.toStdString());
        environment->load_phoneme_table();
        if (key.language == "japanese")
        {
            environment->set_option ("resolve_ei_to_ee", false);
            environment->set_option ("resolve_ou_to_oo", false);
            environment->set_option ("isolate_cl_syllable", true);
        }
        if (key.phoneset == "arpabet")
            environment->set_option ("enable_tw_dw", key.enableTwDw);
    }
    catch (const std::exception&)
    {
        // Drops the environment when loading or setting an option throws, so a half-configured one
        // is not used.
        environment.reset();
    }
}

Phonemizer::~Phonemizer() = default;

bool Phonemizer::isValid() const
{
    return environment != nullptr && environment->phoneme_table().is_loaded();
}

juce::String Phonemizer::getLanguage() const
{
    return environment != nullptr ? juce::String (environment->language()) : juce::String();
}

juce::StringArray Phonemizer::getPhonemeList() const
{
    juce::StringArray names;
    if (environment != nullptr)
        for (const auto& row : environment->phoneme_table().to_rows())
            if (! row.empty())
                names.add (ExternalText::decode (row[0]));
    return names;
}

bool Phonemizer::isPhonemeShorthand (const juce::String& lyric)
{
    if (lyric == "br" || lyric == "cl")
        return true;
    // Characters after the digit are not looked at, so "br12" passes too. A plain "brl" fails both
    // tests, since its third character is no digit.
    if (lyric.startsWith ("brl") && lyric.length() >= 4 && isDigitOneToNine (lyric[3]))
        return true;
    return lyric.startsWith ("br") && lyric.length() >= 3 && isDigitOneToNine (lyric[2]);
}

juce::StringArray Phonemizer::splitPhonemeNames (const juce::String& text)
{
    return juce::StringArray::fromTokens (text, " \t\r\n", "");
}

// Needs a non-null environment and does not check it; convert and countSyllables test that before
// they call.
juce::Array<Phonemizer::Syllable> Phonemizer::groupPhonemes (const juce::String& phonemeText) const
{
    std::vector<std::string> names;
    for (const auto& name : splitPhonemeNames (phonemeText))
        names.push_back (name.toStdString());
    return syllablesOfRecords (environment->syllabify (names));
}

// A lyric that gets no syllables still keeps its word, so words and notes pair up by index.
juce::Array<Phonemizer::Word> Phonemizer::convert (juce::StringArray& lyrics) const
{
    const int n = lyrics.size();
    if (environment == nullptr || n == 0)
        return {};

    const bool english = environment->language() == "english";
    // Comes before joining and counting: with the "." in front, "br" is treated as phoneme input
    // by every later step instead of being read as a word.
    for (auto& lyric : lyrics)
    {
        if (isPhonemeShorthand (lyric))
            lyric = "." + lyric;
        else if (english)
            restoreDroppedG (lyric);
    }

    juce::Array<int> offsets;
    clf::utterance utterance;
    utterance.m_environment = environment;
    utterance.m_text = joinLyrics (lyrics, offsets).toStdString();
    try
    {
        utterance.convert (true, true);
    }
    catch (const std::exception&)
    {
        return {};
    }

    // How many syllables each lyric takes before the surplus flows on to the next one.
    juce::Array<Word> words;
    std::vector<int> expected ((size_t) n, 0);
    std::vector<bool> boundary ((size_t) n, false);
    const bool japanese = environment->language() == "japanese";
    for (int i = 0; i < n; ++i)
    {
        const auto& lyric = lyrics[i];
        words.add ({ lyric, {} });
        auto& count = expected[(size_t) i];
        count = countSyllables (lyric);
        if (japanese && (environment->codepoint_classes (lyric.toStdString()) & 4) != 0)
            count = 1;
        const bool plus = Note::isPlusLyric (lyric);
        if (plus)
            count = 1;
        // The first plus or dash after a lyric holds that lyric to one syllable, so the rest can
        // move on. For "hello", "-", "+" the counts become 1, 0 and 1: the first syllable stays,
        // the second finds the dash full and lands on the plus.
        if ((plus || Note::isDashLyric (lyric)) && i > 0 && ! Note::isDashLyric (lyrics[i - 1]))
            expected[(size_t) i - 1] = 1;
        // A failed count is -1; as 0 the lyric just counts as full from the start.
        count = std::max (count, 0);
        // Surplus syllables stop before an empty lyric, so a note without text parts the words
        // around it.
        boundary[(size_t) i] = lyric.isEmpty();
    }

    // Each token belongs to the last lyric starting at or before it; a word token starting
    // exactly where a lyric starts makes that lyric a boundary the surplus does not cross.
    std::vector<int> owners;
    for (int c = 0; const auto& token : utterance.m_items)
    {
        if (token.m_type == 0)
        {
            // Of several lyrics at one offset the last wins, since a plus or dash adds no text.
            // "hello", "+", "world" in English start at 0, 6 and 6, so a word token at 6 belongs
            // to "world". The index only moves forward, which relies on tokens coming in text
            // order.
            while (c + 1 < n && offsets[c + 1] <= token.m_position)
                ++c;
            if (offsets[c] == token.m_position)
                boundary[(size_t) c] = true;
        }
        owners.push_back (c);
    }

    // Each syllable starts at the owner again and walks past lyrics that already hold their
    // expected number, until it meets one with room, the last lyric or a boundary.
    const auto distribute = [&] (int lyricIndex, const juce::Array<Syllable>& syllables) {
        for (const auto& syllable : syllables)
        {
            int j = lyricIndex;
            while (words[j].syllables.size() >= expected[(size_t) j] && j < n - 1 && ! boundary[(size_t) j + 1])
                ++j;
            const bool continuation = Note::isPlusLyric (lyrics[j]) || Note::isDashLyric (lyrics[j]);
            // An ordinary lyric takes syllables beyond its count, a full plus or dash does not.
            // With just "banana", "+", the third syllable is dropped at the plus.
            if (! continuation || words[j].syllables.size() < expected[(size_t) j] || (j + 1 < n && ! boundary[(size_t) j + 1]))
                words.getReference (j).syllables.add (syllable);
        }
    };

    for (size_t t = 0; t < utterance.m_items.size(); ++t)
    {
        const auto& token = utterance.m_items[t];
        const int owner = owners[t];
        if (isPhonemeInput (lyrics[owner]))
        {
            juce::Array<Syllable> grouped;
            try
            {
                grouped = groupPhonemes (lyrics[owner].substring (1));
            }
            catch (const std::exception&)
            {
                // Names the environment rejects cost this lyric its phonemes but leave the other
                // lyrics' syllables alone.
                continue;
            }
            distribute (owner, grouped);
        }
        else if (token.m_type == 0)
        {
            distribute (owner, syllablesOfRecords (token.m_records));
        }
    }
    return words;
}

void Phonemizer::applyRelaxedPronunciation (juce::Array<Word>& words, const juce::Array<double>& lengthsInQuarters) const
{
    if (environment == nullptr || environment->phoneset() != "arpabet")
        return;
    const auto& table = environment->phoneme_table();

    std::vector<FlatSyllable> flat;
    for (int i = 0; i < words.size(); ++i)
    {
        auto& syllables = words.getReference (i).syllables;
        const double length = i < lengthsInQuarters.size() ? lengthsInQuarters[i] : 0.0;
        // The note's length is shared equally: a quarter note with two syllables gives each 0.5. A
        // missing length counts as 0 and so as short.
        for (auto& syllable : syllables)
            flat.push_back ({ &syllable, length / syllables.size() });
    }

    // The list is flat, so neighbours are also compared across word borders, and words without
    // syllables do not come between them.
    for (size_t p = 0; p + 1 < flat.size(); ++p)
    {
        auto& a = flat[p].syllable->phonemes;
        const auto& b = flat[p + 1].syllable->phonemes;
        if (a.isEmpty() || b.isEmpty())
            continue;
        const auto last = a[a.size() - 1].toStdString();
        const auto next = b[0].toStdString();
        const bool lastIsStop = table.class_of (last) == 2, nextIsStop = table.class_of (next) == 2;
        const bool beforeLastIsStop = a.size() >= 2 && table.class_of (a[a.size() - 2].toStdString()) == 2;

        // At most one case applies to a pair. A closing t or d becomes "dx" before a vowel; the
        // second of two closing stops goes before a third; a repeated stop is sung once if the
        // syllable is short, and 0.5 is still below the limit. Both removals need two phonemes, so
        // they cannot empty a syllable.
        if ((last == "t" || last == "d") && table.is_vowel (next))
            a.set (a.size() - 1, "dx");
        else if (beforeLastIsStop && lastIsStop && nextIsStop)
            a.remove (a.size() - 1);
        else if (flat[p].lengthInQuarters < 0.51 && lastIsStop && nextIsStop && last == next && a.size() > 1)
            a.remove (a.size() - 1);
    }

    // Runs last and replaces all phonemes of "to", whatever the pass above did to them. It looks
    // at the whole length of the note before, not at a syllable's share.
    for (int g = 1; g < words.size(); ++g)
    {
        auto& word = words.getReference (g);
        const bool shortBefore = g - 1 >= lengthsInQuarters.size() || lengthsInQuarters[g - 1] < 0.51;
        if (word.text == "to" && word.syllables.size() == 1 && shortBefore)
            word.syllables.getReference (0).phonemes = juce::StringArray ("dx", "uw");
    }
}
