/*
 * Builds the closing message project by project, judging success by an empty problem and asking
 * the disk which backup files exist.
 */
#include "services/backup/FinalBackup.h"

namespace FinalBackups
{
juce::String describe (const std::vector<FinalBackup>& backups)
{
    juce::StringArray sentences;
    bool anyKept = false;
    for (const auto& b : backups)
    {
        // A failed project counts too when an earlier backup of it is still on disk.
        anyKept = anyKept || b.backup.existsAsFile();
        const auto name = b.projectPath.isEmpty() ? juce::String ("the untitled project") : "\"" + b.projectPath + "\"";
        if (b.problem.isEmpty())
        {
            sentences.add ("The last state of " + name + " was written to its recovery backup " + b.backup.getFullPathName() + ".");
            continue;
        }
        auto sentence = "The last state of " + name + " was not written to a recovery backup: " + b.problem + ".";
        // A default-constructed file does not exist, so a project without a backup takes the other
        // branch.
        if (b.backup.existsAsFile())
            sentence << " Its recovery backup " << b.backup.getFullPathName() << " holds an earlier state.";
        else
            sentence << " No backup of it is kept.";
        sentences.add (sentence);
    }
    if (anyKept)
        sentences.add ("Recovery backups are offered at the next start.");
    return sentences.joinIntoString (" ");
}
} // namespace FinalBackups
