/*
 * Finds the group references whose voice is installed but not in the version they name, and
 * rewrites them to the latest one. collectMissingVersions has to run first, as it fills the
 * entries that the question lists and the switch works through. Entries point into the project, so
 * they must not be used after it is destroyed.
 */
#include "appmodel/DatabaseVersionSwitcher.h"

#include "model/Track.h"
#include "render/runtimes/DatabaseManager.h"

bool DatabaseVersionSwitcher::collectMissingVersions()
{
    entries.clear();
    if (project == nullptr)
        return false;

    const auto& catalogue = *DatabaseManager::getInstance();
    for (int t = 0; t < project->getNumTracks(); ++t)
    {
        auto* track = project->getTrack (t);
        // Index 0 is the main reference, so the count itself is included: 2 further references
        // mean indexes 0, 1 and 2.
        for (int r = 0; r <= track->getNumGroupReferences(); ++r)
        {
            auto* reference = track->getGroupReference (r);
            const auto database = reference->getEffectiveDatabase();
            // A voice that is not installed at all has nothing to switch to.
            if (database.name.isEmpty() || catalogue.getCollection (database.name) == nullptr)
                continue;
            if (catalogue.findModel (database.name, database.version) == nullptr)
                entries.push_back ({ database, reference, database.name });
        }
    }
    return ! entries.empty();
}

void DatabaseVersionSwitcher::switchToSelectedVersions()
{
    if (project == nullptr)
        return;

    const auto& catalogue = *DatabaseManager::getInstance();
    for (const auto& entry : entries)
    {
        const auto collection = catalogue.getCollection (entry.voiceName);
        if (collection == nullptr)
            return;
        // Without a model for the latest version the reference keeps what it had, and the loop
        // goes on.
        const auto model = catalogue.findModel (entry.voiceName, collection->latestVersion.toString());
        if (model == nullptr)
            continue;
        // The whole effective database is written to the reference before its version is replaced.
        entry.reference->database = entry.database;
        entry.reference->database.version = model->getVersion().toString();
    }
}

juce::String DatabaseVersionSwitcher::getQuestionText() const
{
    juce::StringArray lines;
    for (const auto& entry : entries)
        lines.addIfNotAlreadyThere (entry.voiceName + " v" + entry.database.version);
    return juce::String ("Detected the following versions of the voice databases, which are not installed.\n"
                         "Do you want to open the project with the latest version?\n\n_")
        .replace ("_", lines.joinIntoString ("\r\n"));
}
