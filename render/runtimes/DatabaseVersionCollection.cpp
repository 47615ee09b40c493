#include "render/runtimes/DatabaseVersionCollection.h"

#include <algorithm>

DatabaseVersionCollection::DatabaseVersionCollection (const juce::File& voiceFolder)
{
    folder = voiceFolder;
    if (const auto redirect = voiceFolder.getChildFile (redirectFileName); redirect.existsAsFile())
    {
        const auto path = redirect.loadFileAsString().trim();
        if (! juce::File::isAbsolutePath (path))
            return;
        folder = juce::File (path);
    }

    // Sorted by name, so that of two files with one version the same one wins on every system.
    auto files = folder.findChildFiles (juce::File::findFiles, false, containerPattern);
    files.sort();
    for (const auto& file : files)
    {
        auto model = DatabaseModel::createAndLoad (this, file);
        if (model == nullptr || ! model->isLoaded())
            continue;
        models.push_back (model);
        if (latestVersion < model->getVersion())
            latestVersion = model->getVersion();
        if (model->getVersion().separator == '.' && latestReleaseVersion < model->getVersion())
            latestReleaseVersion = model->getVersion();
    }

    if (const auto current = getCurrentVersion())
    {
        name = current->getName();
        vendor = current->getVendor();
    }
    std::erase_if (models, [this] (const auto& m) { return m->getName() != name; });
}

std::shared_ptr<DatabaseModel> DatabaseVersionCollection::getVersion (const DatabaseVersionNumber& number) const
{
    const auto found = std::find_if (models.begin(), models.end(), [&] (const auto& m) { return m->getVersion() == number; });
    return found != models.end() ? *found : nullptr;
}
