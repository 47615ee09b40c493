/*
 * Checks files by name in the nearest clf-data folder above the running executable and gathers the
 * absent ones into a single assertion result.
 */
#include "tools/testing/LanguageData.h"

#include <juce_core/juce_core.h>

namespace ql::testing
{
::testing::AssertionResult languageDataIsGenerated (std::initializer_list<const char*> files)
{
    juce::File folder;
    // The climb stops at the first match, so a nearer folder hides one further up; if the root is
    // reached first, folder stays empty, which the failure text reports in place of a path.
    for (auto above = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory(); ! above.isRoot();
         above = above.getParentDirectory())
        if (above.getChildFile ("clf-data").isDirectory())
        {
            folder = above.getChildFile ("clf-data");
            break;
        }
    juce::StringArray missing;
    for (const auto* file : files)
        if (! folder.getChildFile (file).existsAsFile())
            missing.add (file);
    if (missing.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the language data " << missing.joinIntoString (", ") << " is missing from "
                                         << (folder == juce::File() ? juce::String ("clf-data (no such folder above the test)") : folder.getFullPathName())
                                         << ": scripts/setup generates it";
}
} // namespace ql::testing
