// What became of one open project's recovery backup when the studio ended without its shutdown
// (its display went away), and the words that tell the user so. Any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

struct FinalBackup
{
    juce::String projectPath; // empty for a project never saved
    juce::File backup;        // the project's backup file; none for one it has none of
    juce::String problem;     // empty when the backup holds the project as it was at the end
};

namespace FinalBackups
{
// One sentence for each project: where its last state went, or why it did not and what of it is
// kept; empty for none.
juce::String describe (const std::vector<FinalBackup>& backups);
} // namespace FinalBackups
