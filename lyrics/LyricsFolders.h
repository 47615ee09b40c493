// Where the lyrics code finds its files: the language data folder and the user dictionaries
// folder, both located from the running executable. The application model will ask the same
// places; they live here because the lyrics library sits below it. Any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace LyricsFolders
{
// The first folder "clf-data" found going upward from `start` (a folder); a non-existent
// "clf-data" beside `start` when there is none.
juce::File findClfDataFolderAbove (const juce::File& start);
// The same search from the executable's folder.
juce::File getClfDataFolder();
// "dicts" beside the executable; not created here.
juce::File getDictionariesFolder();
} // namespace LyricsFolders
