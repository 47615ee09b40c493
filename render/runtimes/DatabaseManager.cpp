/*
 * Keeps the list of installed voices by building a complete new list from the folder and swapping
 * it in. A direct rescan and a queued one go through the same steps of scan, sort, swap and
 * notify; the queued one does so on the scanner's thread. Lookups hold the lock while they walk or
 * copy the list and hand out shared pointers, so a result stays usable after a later scan replaces
 * the list. The voice menus are built from such a copy.
 */
#include "render/runtimes/DatabaseManager.h"

#include "render/runtimes/ShutdownOrderedSingleton.h"
#include "render/runtimes/VoiceDatabaseNames.h"

DatabaseManager* DatabaseManager::getInstance()
{
    return &ShutdownOrderedSingleton<DatabaseManager>::get ([] { return new DatabaseManager(); });
}

void DatabaseManager::deleteInstance()
{
    ShutdownOrderedSingleton<DatabaseManager>::erase();
}

DatabaseManager::DatabaseManager()
    : databasesFolder (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (VoiceDatabaseNames::databasesFolder))
{
    rescan();
}

DatabaseManager::~DatabaseManager()
{
    // A queued job captures `this`, so jobs are stopped before the listeners and the other members
    // go.
    scanner.removeAllJobs (true, 10000);
    listeners.clear();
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
    // Runs after the inner scope has released the lock. The lock is re-entrant, so a scan under it
    // would still work, but readers would wait for all of it and listeners would be called with
    // the lock held.
    rescan();
}

void DatabaseManager::rescan()
{
    juce::Array<std::shared_ptr<DatabaseVersionCollection>> found;
    for (const auto& voiceFolder : getDatabasesFolder().findChildFiles (juce::File::findDirectories | juce::File::ignoreHiddenFiles, false))
    {
        auto collection = DatabaseVersionCollection::create (voiceFolder);
        // A folder that yields no name, or whose latest version has major number 0, is left out.
        if (collection->name.isNotEmpty() && collection->latestVersion.major > 0)
            found.add (collection);
    }
    std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b)
               { return DatabaseVersionCollection::compareByVendorAndName (*a, *b) < 0; });

    {
        const juce::ScopedLock sl (lock);
        collections.swapWith (found);
    }
    found.clear(); // old collections go here, outside the lock, unless someone still holds them
    listeners.call ([] (StatusListener& l) { l.databaseStatusChanged(); });
}

void DatabaseManager::requestRescan()
{
    if (rescanQueued.exchange (true))
        return;
    scanner.addJob ([this] {
        // Cleared before the scan, not after: a request that arrives while the folder is being
        // read then queues another scan, which picks up a change the running one missed.
        rescanQueued = false;
        rescan();
    });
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
        // A voice without this version does not end the search, as a later collection of the same
        // name may have it.
        if (auto model = collection->getVersion (DatabaseVersionNumber::fromString (versionText)))
            return model;
    }
    return nullptr;
}

namespace
{
using VoiceChoice = std::function<void (std::shared_ptr<DatabaseVersionCollection>)>;

template <typename Include>
void addVoices (juce::PopupMenu& menu, const juce::Array<std::shared_ptr<DatabaseVersionCollection>>& voices,
                const juce::String& voiceInUse, const VoiceChoice& onChoice, Include include)
{
    // Each item keeps its own copy of the callback and the voice pointer, so it still works once a
    // rescan has replaced the list. Voices that are not selectable are passed as disabled items.
    for (const auto& voice : voices)
        if (include (*voice))
            menu.addItem (TRANS (voice->name), isSelectableVoice (*voice), voice->name == voiceInUse, [onChoice, voice] { onChoice (voice); });
}
} // namespace

juce::PopupMenu DatabaseManager::getVoiceSelectorMenu (const juce::String& voiceInUse, VoiceChoice onChoice, const NoteGroupReference*) const
{
    const auto voices = getCollections();
    juce::PopupMenu menu;
    if (hasSingAndRapVoices (voices))
    {
        menu.addSectionHeader ("Best for Singing");
        // A voice that supports both singing and rapping appears in both sections.
        addVoices (menu, voices, voiceInUse, onChoice, [] (const DatabaseVersionCollection& v) { return v.supportsSing(); });
        menu.addSeparator();
        menu.addSectionHeader ("Best for Rapping");
        addVoices (menu, voices, voiceInUse, onChoice, [] (const DatabaseVersionCollection& v) { return v.supportsRap(); });
    }
    else
    {
        addVoiceItems (menu, voiceInUse, std::move (onChoice));
    }
    return menu;
}

void DatabaseManager::addVoiceItems (juce::PopupMenu& menu, const juce::String& voiceInUse, VoiceChoice onChoice) const
{
    addVoices (menu, getCollections(), voiceInUse, onChoice, [] (const DatabaseVersionCollection&) { return true; });
}
