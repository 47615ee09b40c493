/*
 * Reads the lyrics of the selected notes and writes new ones from a text. insertLyrics trims the
 * text, cuts it into one lyric per note, either by character or at blanks, fits the list to the
 * selected notes and then edits the notes one by one within a single compound change. Notes are
 * taken in sorted order both when reading and when writing.
 */
#include "editing/NoteSelectable.h"
#include "model/NoteGroup.h"
#include "model/CompoundChange.h"

namespace
{
bool isKana (juce::juce_wchar c)
{
    return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC;
}

// Small kana join the kana before them (きゃ is one syllable); the small tsu does not.
bool isSmallKana (juce::juce_wchar c)
{
    switch (c)
    {
        case 0x3041: case 0x3043: case 0x3045: case 0x3047: case 0x3049: case 0x3083: case 0x3085:
        case 0x3087: case 0x308E: case 0x3095: case 0x3096: case 0x30A1: case 0x30A3: case 0x30A5:
        case 0x30A7: case 0x30A9: case 0x30E3: case 0x30E5: case 0x30E7: case 0x30EE: case 0x30F5:
        case 0x30F6:
            return true;
        default:
            return false;
    }
}

juce::StringArray splitIntoCharacters (const juce::String& text)
{
    juce::StringArray lyrics;
    const auto compact = text.removeCharacters (" ");
    for (auto p = compact.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // A small kana at the start or after something that is not kana has nothing to join and
        // becomes an entry of its own. きゃっと gives three entries: きゃ, っ and と.
        if (isSmallKana (c) && ! lyrics.isEmpty() && isKana (lyrics[lyrics.size() - 1][0]))
            lyrics.getReference (lyrics.size() - 1) += juce::String::charToString (c);
        else
            lyrics.add (juce::String::charToString (c));
    }
    return lyrics;
}

// Splits at blanks and ideographic spaces; between a "/" and the next one blanks do not split.
juce::StringArray splitAtBlanks (const juce::String& text)
{
    // Empty text gives no entries at all, which makes insertLyrics return without touching a note;
    // the last line alone would give one empty entry.
    juce::StringArray lyrics;
    if (text.isEmpty())
        return lyrics;
    juce::String current;
    bool quoted = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // The slashes stay in the entry, and insertLyrics takes them off: "/a b/ c" gives "/a b/"
        // and "c". Without a closing slash the rest of the text is one entry.
        if (c == '/')
            quoted = ! quoted;
        if (! quoted && (c == ' ' || c == 0x3000))
        {
            lyrics.add (current);
            current.clear();
        }
        else
        {
            current += juce::String::charToString (c);
        }
    }
    lyrics.add (current);
    return lyrics;
}

juce::String trimBlanks (const juce::String& text)
{
    auto start = text.getCharPointer();
    // Text made of blanks alone ends the loop at the terminating zero, which is neither kind of
    // blank.
    while (*start == ' ' || *start == 0x3000)
        ++start;
    juce::String rest (start);
    while (rest.isNotEmpty() && (rest.getLastCharacter() == ' ' || rest.getLastCharacter() == 0x3000))
        rest = rest.dropLastCharacters (1);
    return rest;
}
} // namespace

juce::StringArray NoteSelectable::getSelectedLyrics() const
{
    juce::StringArray lyrics;
    for (const auto* note : getSelectedNotesSorted())
        lyrics.add (note->lyrics);
    return lyrics;
}

void NoteSelectable::insertLyrics (const juce::String& text, bool usePatternFill, bool separateIntoCharacters)
{
    const CompoundChange edit;
    auto targets = getSelectedNotesSorted();
    const auto normalised = trimBlanks (text).replace ("\r", " ").replace ("\n", " ");
    auto lyrics = separateIntoCharacters ? splitIntoCharacters (normalised) : splitAtBlanks (normalised);
    if (lyrics.isEmpty())
        return;

    // The lyrics repeat in turn until each note has one: a b over five notes becomes a b a b a.
    // `n` keeps the original count while the list grows.
    if (usePatternFill && lyrics.size() < (int) targets.size())
        for (int k = 0, n = lyrics.size(); lyrics.size() < (int) targets.size(); ++k)
            lyrics.add (lyrics[k % n]);

    // From a single note the lyrics flow on into the notes after it.
    if (targets.size() == 1 && lyrics.size() > 1)
        if (auto* group = dynamic_cast<NoteGroup*> (targets.front()->getParent()))
        {
            const auto first = group->getChildIndex (targets.front());
            // With note 4 selected, three lyrics and six notes in the group, the end is min (6, 7)
            // = 6: only note 5 is added and the third lyric goes unused. The added notes become
            // selected too.
            for (int i = first + 1, end = std::min (group->getNumNotes(), first + lyrics.size()); i < end; ++i)
            {
                auto* note = group->getNote (i);
                selectNote (note);
                targets.push_back (note);
            }
        }

    for (size_t p = 0; p < targets.size() && (int) p < lyrics.size(); ++p)
    {
        auto* note = targets[p];
        auto* group = dynamic_cast<NoteGroup*> (note->getParent());
        if (group == nullptr)
            continue;
        const auto index = group->getChildIndex (note);
        group->beginNoteEdit (index);
        auto lyric = lyrics[(int) p];
        // The length check keeps a lone "/" as it is, since it would count as both the opening and
        // the closing slash.
        if (lyric.length() >= 2 && lyric.startsWith ("/") && lyric.endsWith ("/"))
            lyric = lyric.substring (1, lyric.length() - 1);
        note->lyrics = lyric;
        note->accent.clear();
        note->sendLyricsEditEvent();
        group->finishNoteEdit (index, -1, true);
    }
}
