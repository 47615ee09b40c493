#include "render/runtimes/DatabaseManager.h"

DatabaseManager* DatabaseManager::getInstance()
{
    // Static initialisation is thread-safe, so the first users on any threads meet one manager.
    static DatabaseManager instance;
    return &instance;
}

DatabaseManager::DatabaseManager()
    : databasesFolder (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("databases"))
{
    rescan();
}

juce::File DatabaseManager::getDatabasesFolder() const
{
    const juce::ScopedLock sl (lock);
    return databasesFolder;
}

void DatabaseManager::setDatabasesFolder (const juce::File& folder)
{
    {
        const juce::ScopedLock sl (lock);
        databasesFolder = folder;
    }
    rescan();
}

void DatabaseManager::rescan()
{
    juce::Array<std::shared_ptr<DatabaseVersionCollection>> found;
    for (const auto& voiceFolder : getDatabasesFolder().findChildFiles (juce::File::findDirectories | juce::File::ignoreHiddenFiles, false))
    {
        auto collection = std::make_shared<DatabaseVersionCollection> (voiceFolder);
        if (collection->name.isNotEmpty() && collection->latestVersion.major > 0)
            found.add (collection);
    }
    std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b)
               { return a->vendor != b->vendor ? a->vendor < b->vendor : a->name < b->name; });

    const juce::ScopedLock sl (lock);
    collections.swapWith (found);
}

juce::Array<std::shared_ptr<DatabaseVersionCollection>> DatabaseManager::getCollections() const
{
    const juce::ScopedLock sl (lock);
    return collections;
}

std::shared_ptr<DatabaseVersionCollection> DatabaseManager::getCollection (const juce::String& voiceName) const
{
    const juce::ScopedLock sl (lock);
    for (const auto& collection : collections)
        if (collection->name == voiceName)
            return collection;
    return nullptr;
}

std::shared_ptr<DatabaseModel> DatabaseManager::findModel (const juce::String& voiceName, const juce::String& versionText) const
{
    const juce::ScopedLock sl (lock);
    for (const auto& collection : collections)
    {
        if (collection->name != voiceName)
            continue;
        if (versionText == "-1" || versionText == "-2")
            return collection->getCurrentVersion();
        if (auto model = collection->getVersion (DatabaseVersionNumber::fromString (versionText)))
            return model;
    }
    return nullptr;
}
