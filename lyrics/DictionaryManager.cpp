/*
 * Keeps the user dictionaries in memory, grouped by language and phoneset, over a folder tree with
 * one subfolder per pair and one .json file per dictionary. A scan at construction fills the map;
 * lookups, creation, removal and restoring then work on it, and saveAll writes modified
 * dictionaries back. Removal hands out a record of the dictionary and its file's bytes, which
 * restoring takes to undo it. One lock guards the map and the list of projects; saving, notifying
 * and the dictionary file work of removal and restoring happen after it is released.
 */
#include "lyrics/DictionaryManager.h"

#include "formats/CheckedFileReader.h"
#include "formats/SafeFileWriter.h"
#include "lyrics/LyricsFolders.h"
#include "lyrics/UserDictionary.h"
#include "model/NoteGroupReference.h"

DictionaryManager::DictionaryManager (const juce::File& dictionariesFolder) : folder (dictionariesFolder)
{
    scan();
}

DictionaryManager::~DictionaryManager()
{
    // Keeps an asynchronous update from reaching an object that is being destroyed. The update is
    // dropped, not run, and nothing is saved here.
    cancelPendingUpdate();
}

// Built on the first call, which therefore also pays for scanning the folder and loading its
// dictionaries.
DictionaryManager& DictionaryManager::getInstance()
{
    static DictionaryManager instance (LyricsFolders::getDictionariesFolder());
    return instance;
}

// Accepts a name only if it can stand as a single path component: "a..b" passes, while "..", "a/b"
// and an empty name do not.
bool DictionaryManager::isSafeName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.startsWithChar ('~') && ! name.containsAnyOf ("/\\")
           && ! name.containsChar (0);
}

// Joins plain text because getChildFile would interpret an absolute name or leading dots. Nothing
// is checked here, so the name must have passed isSafeName before.
juce::File DictionaryManager::childOf (const juce::File& parent, const juce::String& name)
{
    return juce::File (parent.getFullPathName() + juce::File::getSeparatorString() + name);
}

juce::File DictionaryManager::folderOf (const juce::String& language, const juce::String& phoneset) const
{
    return childOf (folder, keyOf (language, phoneset));
}

// Loads everything into a local map without the lock and swaps it in under the lock, so other
// threads see the old set or the new one, never a partial one. Code still holding a dictionary
// from the old set keeps that object, but lookups no longer return it.
void DictionaryManager::scan()
{
    std::unordered_map<juce::String, std::unique_ptr<LanguagePair>> scanned;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
    {
        const auto pairFolder = entry.getFile();
        // The folder name must split at dashes into exactly two parts: "en-x" gives en and x,
        // while "en" gives one part and "en-us-x" three, so both are skipped.
        const auto parts = juce::StringArray::fromTokens (pairFolder.getFileName(), "-", "");
        if (parts.size() != 2 || ! isSafeName (parts[0]) || ! isSafeName (parts[1]) || scanned.count (pairFolder.getFileName()) != 0)
            continue;
        auto pair = std::make_unique<LanguagePair>();
        pair->language = parts[0];
        pair->phoneset = parts[1];
        for (const auto& file : juce::RangedDirectoryIterator (pairFolder, false, "*.json", juce::File::findFiles))
        {
            // Half a dictionary, left by a save its studio did not live to finish, is none.
            const auto name = file.getFile().getFileNameWithoutExtension();
            if (! isSafeName (name) || SafeFileWriter::isLeftoverTemporary (file.getFile()))
                continue;
            auto dictionary = std::make_shared<UserDictionary> (*this, pairFolder, name);
            dictionary->load();
            pair->dictionaries.push_back (std::move (dictionary));
        }
        scanned.emplace (pairFolder.getFileName(), std::move (pair));
    }
    const juce::ScopedLock sl (lock);
    pairs = std::move (scanned);
}

// Gives null when there is no reference, no dictionary chosen or no language known. An empty
// phoneset is not ruled out here and simply takes part in the lookup.
std::shared_ptr<DictionaryManager::UserDictionary> DictionaryManager::findDictionary (const NoteGroupReference* reference) const
{
    if (reference == nullptr)
        return {};
    const auto name = reference->getEffectiveDictionary();
    const auto database = reference->getEffectiveDatabase();
    if (name.isEmpty() || database.language.isEmpty())
        return {};
    return getDictionary (database.language, database.phoneset, name);
}

// Compares names exactly and never creates a pair. The shared pointer keeps the dictionary usable
// even if it is removed after the lock is released.
std::shared_ptr<DictionaryManager::UserDictionary> DictionaryManager::getDictionary (const juce::String& language, const juce::String& phoneset, const juce::String& name) const
{
    const juce::ScopedLock sl (lock);
    const auto pair = pairs.find (keyOf (language, phoneset));
    if (pair == pairs.end())
        return {};
    for (const auto& dictionary : pair->second->dictionaries)
        if (dictionary->getName() == name)
            return dictionary;
    return {};
}

juce::StringArray DictionaryManager::getDictionaryNames (const juce::String& language, const juce::String& phoneset) const
{
    juce::StringArray names;
    const juce::ScopedLock sl (lock);
    if (const auto pair = pairs.find (keyOf (language, phoneset)); pair != pairs.end())
        for (const auto& dictionary : pair->second->dictionaries)
            names.add (dictionary->getName());
    return names;
}

// The caller must hold the lock, as the map is read and changed here without taking it. The
// pointer stays good when other pairs are added, since each pair has its own allocation, but not
// past a scan, which replaces them all. Null means a name was refused.
DictionaryManager::LanguagePair* DictionaryManager::getOrCreateLanguagePair (const juce::String& language, const juce::String& phoneset)
{
    if (! isSafeName (language) || ! isSafeName (phoneset))
        return nullptr;
    const auto key = keyOf (language, phoneset);
    if (const auto found = pairs.find (key); found != pairs.end())
        return found->second.get();

    auto pair = std::make_unique<LanguagePair>();
    pair->language = language;
    pair->phoneset = phoneset;
    // A plain file with the folder's name would keep the directory from being created, so it is
    // deleted first.
    const auto pairFolder = folderOf (language, phoneset);
    if (pairFolder.existsAsFile())
        pairFolder.deleteFile();
    pairFolder.createDirectory();
    return pairs.emplace (key, std::move (pair)).first->second.get();
}

// Null means a refused name or one already taken in this pair. The dictionary's name is checked
// before the pair is looked up, so a refused one leaves no new folder behind.
std::shared_ptr<DictionaryManager::UserDictionary> DictionaryManager::createDictionary (const juce::String& language, const juce::String& phoneset, const juce::String& name)
{
    if (! isSafeName (name))
        return {};
    const juce::ScopedLock sl (lock);
    auto* pair = getOrCreateLanguagePair (language, phoneset);
    if (pair == nullptr)
        return {};
    for (const auto& dictionary : pair->dictionaries)
        if (dictionary->getName() == name)
            return {};
    return pair->dictionaries.emplace_back (std::make_shared<UserDictionary> (*this, folderOf (language, phoneset), name));
}

// Discards the record that removeDictionary returns, and with it the means to undo.
bool DictionaryManager::deleteDictionary (const juce::String& language, const juce::String& phoneset, const juce::String& name)
{
    return removeDictionary (language, phoneset, name).dictionary != nullptr;
}

// A null dictionary in the result means that nothing was removed. Otherwise the record shares
// ownership, which keeps the dictionary and its unsaved edits alive until it is restored or
// dropped.
DictionaryManager::RemovedDictionary DictionaryManager::removeDictionary (const juce::String& language, const juce::String& phoneset,
                                                                          const juce::String& name)
{
    RemovedDictionary removed { language, phoneset, {}, {}, false };
    {
        const juce::ScopedLock sl (lock);
        auto* pair = getOrCreateLanguagePair (language, phoneset);
        if (pair == nullptr)
            return removed;
        auto& list = pair->dictionaries;
        const auto found = std::find_if (list.begin(), list.end(), [&] (const auto& dictionary) { return dictionary->getName() == name; });
        if (found == list.end())
            return removed;
        // Copied before the erase, which destroys the list's own pointer and invalidates the
        // iterator.
        removed.dictionary = *found;
        list.erase (found);
    }
    // Only the dictionary's own file: its name was checked when it was made or found.
    const auto file = removed.dictionary->getFile();
    if (file.existsAsFile())
    {
        // Only what an undo can put back goes: a file too long for the reader stays where it is.
        const auto read = CheckedFileReader::read (file, UserDictionary::maximumFileBytes);
        // Something that is not a regular file is deleted as well, but with hadFile false, so that
        // restoring writes nothing for it.
        if (read.ok() || ! read.regular)
        {
            removed.hadFile = read.ok();
            removed.fileContent = read.data;
            file.deleteFile();
        }
    }
    // Comes after the removal, so that a lookup made in response no longer finds the dictionary.
    removed.dictionary->notifyNotesOfEveryEntry();
    return removed;
}

// Fails if the pair has meanwhile gained another dictionary of the same name; the list and the
// file on disk then stay as they are.
bool DictionaryManager::restoreDictionary (const RemovedDictionary& removed)
{
    if (removed.dictionary == nullptr)
        return false;
    {
        const juce::ScopedLock sl (lock);
        auto* pair = getOrCreateLanguagePair (removed.language, removed.phoneset);
        if (pair == nullptr)
            return false;
        const auto& name = removed.dictionary->getName();
        if (std::any_of (pair->dictionaries.begin(), pair->dictionaries.end(), [&] (const auto& d) { return d->getName() == name; }))
            return false;
        pair->dictionaries.push_back (removed.dictionary);
    }
    if (removed.hadFile)
    {
        const auto file = removed.dictionary->getFile();
        // The pair may still be in memory while its folder has gone from the disk, so the folder
        // is made again before writing.
        file.getParentDirectory().createDirectory();
        SafeFileWriter::write (file, [&removed] (juce::OutputStream& out) {
            return out.write (removed.fileContent.getData(), removed.fileContent.getSize());
        });
    }
    // Edits made after its last save are still only in memory.
    if (removed.dictionary->isModified())
        scheduleSave();
    removed.dictionary->notifyNotesOfEveryEntry();
    return true;
}

// Copies the pointers under the lock so that callers can do slow work, such as saving, without
// holding it.
std::vector<std::shared_ptr<DictionaryManager::UserDictionary>> DictionaryManager::allDictionaries() const
{
    std::vector<std::shared_ptr<UserDictionary>> all;
    const juce::ScopedLock sl (lock);
    for (const auto& [key, pair] : pairs)
        all.insert (all.end(), pair->dictionaries.begin(), pair->dictionaries.end());
    return all;
}

// One failed save does not stop the rest: each is reported to the listeners with its message, and
// the result is false if there was any. Unmodified dictionaries are skipped and count as saved.
bool DictionaryManager::saveAll()
{
    bool allSaved = true;
    for (const auto& dictionary : allDictionaries())
    {
        if (! dictionary->isModified())
            continue;
        if (const auto result = dictionary->save(); result.failed())
        {
            allSaved = false;
            listeners.call ([&] (Listener& l) { l.dictionarySaveFailed (dictionary->getName(), result.getErrorMessage()); });
        }
    }
    return allSaved;
}

void DictionaryManager::clearProjects()
{
    const juce::ScopedLock sl (lock);
    projects.clearQuick();
}

// The list does not own its projects, so one must be removed before it is deleted. Adding it twice
// keeps a single entry, which one removal clears.
void DictionaryManager::addProject (Project* project)
{
    const juce::ScopedLock sl (lock);
    projects.addIfNotAlreadyThere (project);
}

void DictionaryManager::removeProject (Project* project)
{
    const juce::ScopedLock sl (lock);
    projects.removeFirstMatchingValue (project);
}

// Returns a copy, so the caller can loop over it while others add or remove; the copy does not
// keep the projects alive.
juce::Array<Project*> DictionaryManager::getProjects() const
{
    const juce::ScopedLock sl (lock);
    return projects;
}
