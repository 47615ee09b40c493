/*
 * Settles which language and phoneset go with a voice. Language and phoneset are handled as a
 * pair, and the voice's own language list decides: detection may add an override from that list,
 * while a language outside it is either cleared or replaced by the defaults.
 */
#include "render/runtimes/DatabaseModel.h"

#include "lyrics/LanguageManager.h"
#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"

DatabaseModel::DatabaseModel (std::weak_ptr<const DatabaseVersionCollection> owner, juce::File containerFile)
    : collection (std::move (owner)), file (std::move (containerFile))
{
}

namespace
{
// Distinct words of the group, without the lyrics that carry no language.
juce::StringArray languageWordsOf (const NoteGroup& group)
{
    juce::StringArray words;
    for (int i = 0; i < group.getNumNotes(); ++i)
    {
        const auto lyric = group.getNote (i)->lyrics;
        if (lyric.isEmpty() || Note::isPlusLyric (lyric) || Note::isDashLyric (lyric) || lyric == "br" || lyric == "cl" || lyric.startsWith ("."))
            continue;
        // The comparison is case-sensitive, so "Love" and "love" count as two words.
        words.addIfNotAlreadyThere (lyric);
    }
    return words;
}
} // namespace

DBInfo DatabaseModel::getDBInfo (const NoteGroupReference& reference) const
{
    auto info = reference.database;
    if (info.languageOverride.isNotEmpty() || reference.getTarget() == nullptr)
        return info;
    const auto words = languageWordsOf (*reference.getTarget());
    // Too few distinct words to judge a language by: "la la la love" gives two, so the record is
    // returned as it was.
    if (words.size() < 4)
        return info;
    const auto detected = LanguageManager::detectLangauge (words);
    if (detected != getDefaultLanguage() && getLanguages().contains (detected))
    {
        info.languageOverride = detected;
        // Without a known default phoneset for the detected language, the phoneset override
        // already in the record stays.
        if (const auto phoneset = LanguageManager::getDefaultPhoneset (detected); phoneset.isNotEmpty())
            info.phonesetOverride = phoneset;
    }
    return info;
}

void DatabaseModel::fillDBInfo (DBInfo& info) const
{
    info.name = name;
    info.language = getDefaultLanguage();
    info.phoneset = getDefaultPhoneset();
    info.backendType = getBackendType();
    info.version = version.toString();
    if (! getLanguages().contains (info.languageOverride))
    {
        info.languageOverride = {};
        // Goes with the language override, even when that was merely empty and the list has no
        // empty entry.
        info.phonesetOverride = {};
    }
}

void DatabaseModel::resolveLanguage (juce::String& language, juce::String& phoneset) const
{
    if (getLanguages().contains (language))
        return;
    // Both are replaced together, so a phoneset chosen for the rejected language does not stay
    // with the default one.
    language = getDefaultLanguage();
    phoneset = getDefaultPhoneset();
}

juce::String getLanguageDisplayName (const juce::String& language)
{
    if (language == "english")
        return "English";
    if (language == "japanese")
        return "Japanese";
    if (language == "mandarin")
        return "Mandarin Chinese";
    if (language == "cantonese")
        return "Cantonese Chinese";
    // An id without a case above is shown unchanged.
    return language;
}
