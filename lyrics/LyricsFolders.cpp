/*
 * Derives both folders from the executable's location; only the language data is also searched for
 * in the folders above it.
 */
#include "lyrics/LyricsFolders.h"

namespace LyricsFolders
{
namespace
{
juce::File executableFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}
} // namespace

juce::File findClfDataFolderAbove (const juce::File& start)
{
    for (auto folder = start;; folder = folder.getParentDirectory())
    {
        const auto candidate = folder.getChildFile ("clf-data");
        if (candidate.isDirectory())
            return candidate;
        // The parent of a root is the root itself, so without this test a failed search would
        // never end.
        if (folder.isRoot() || folder.getParentDirectory() == folder)
            break;
    }
    return start.getChildFile ("clf-data");
}

juce::File getClfDataFolder()
{
    return findClfDataFolderAbove (executableFolder());
}

juce::File getDictionariesFolder()
{
    return executableFolder().getChildFile ("dicts");
}
} // namespace LyricsFolders
