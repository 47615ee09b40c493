/*
 * Keeps one process-wide data folder behind a lock and registers the front end's data from it.
 */
#include "lyrics/LanguageResources.h"

#include "engine/language/language_data.h"
#include "lyrics/LyricsFolders.h"

namespace
{
juce::CriticalSection& languageDataFolderLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::String& languageDataFolder()
{
    static juce::String folder;
    return folder;
}
} // namespace

void registerLanguageResources()
{
    const juce::ScopedLock sl (languageDataFolderLock());
    auto& folder = languageDataFolder();
    // The folder found is stored, so later registrations skip the search and getLanguageDataFolder
    // reports it.
    if (folder.isEmpty())
        folder = LyricsFolders::getClfDataFolder().getFullPathName();
    clf::register_language_data (folder.toStdString());
}

void setLanguageDataFolder (const juce::String& folder)
{
    {
        const juce::ScopedLock sl (languageDataFolderLock());
        languageDataFolder() = folder;
    }
    // Reads the stored folder back under the lock; an empty one makes it search for the default
    // again.
    registerLanguageResources();
}

juce::String getLanguageDataFolder()
{
    const juce::ScopedLock sl (languageDataFolderLock());
    return languageDataFolder();
}
