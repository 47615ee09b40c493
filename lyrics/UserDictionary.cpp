/*
 * Keeps a sorted word list in memory, reads it from and writes it to a JSON file, and makes notes
 * convert again when a word changes. An edit follows a fixed order: change the entries and set the
 * modified flag under the spin lock, release it, ask the manager for a save, then notify the
 * notes. Loading and saving do their file work outside the lock and hold it just to exchange
 * entries and flags. A failed load bars saving until a later load succeeds.
 */
#include "lyrics/UserDictionary.h"

#include "formats/JsonReader.h"
#include "formats/ProjectFormat.h"
#include "formats/SafeFileWriter.h"
#include "model/Project.h"
#include "model/Track.h"

#include <algorithm>
#include <unordered_set>

namespace
{
// The whole lyric must equal the word, case included, which is also how lookups match.
void postLyricsEditsForWord (const NoteGroup& group, const juce::String& word)
{
    for (int i = 0; i < group.getNumNotes(); ++i)
        if (const auto* note = group.getNote (i); note != nullptr && note->lyrics == word)
            note->sendLyricsEditEvent();
}

// One pass over the notes serves all the words, so a large dictionary does not cost a pass per
// entry.
void postLyricsEditsForWords (const NoteGroup& group, const std::unordered_set<juce::String>& words)
{
    for (int i = 0; i < group.getNumNotes(); ++i)
        if (const auto* note = group.getNote (i); note != nullptr && words.count (note->lyrics) != 0)
            note->sendLyricsEditEvent();
}
} // namespace

// Reads no file: the entries stay empty until load is called.
DictionaryManager::UserDictionary::UserDictionary (DictionaryManager& owner, const juce::File& pairFolder, const juce::String& dictionaryName)
    : manager (owner), folder (pairFolder), name (dictionaryName)
{
}

// Halves the range while keeping its first entry as the candidate. Among a, b, c the search for c
// tries a, then b, then c and returns 2. The entries must be sorted by the same comparison as used
// here, or words would be missed.
int DictionaryManager::UserDictionary::find (const juce::String& word) const
{
    int s = 0, e = entries.size();
    while (s < e)
    {
        if (entries.getReference (s).word == word)
            return s;
        const int h = (s + e) / 2;
        // Just one entry is left in the range and it was compared above, so the word is absent;
        // without this exit the loop would not end.
        if (h == s)
            return -1;
        if (word.compare (entries.getReference (h).word) < 0)
            e = h;
        else
            s = h;
    }
    return -1;
}

// Ends at the first entry that sorts after the new word. Placing b among a and c first rules out
// c, then a, and inserts at 1.
void DictionaryManager::UserDictionary::insertSorted (juce::Array<Entry>& sorted, const Entry& entry)
{
    // After every entry that does not sort after it, so a repeated word follows its twin.
    int s = 0, e = sorted.size();
    while (s < e)
    {
        const int h = (s + e) / 2;
        if (entry.word.compare (sorted.getReference (h).word) < 0)
            e = h;
        else
            s = h + 1;
    }
    sorted.insert (s, entry);
}

bool DictionaryManager::UserDictionary::load()
{
    const auto file = getFile();
    juce::String unread;
    const auto parsed = JsonReader::read (ProjectFormat::readTextFile (file, maximumFileBytes, unread));
    const auto* data = unread.isEmpty() ? parsed.value.getProperty ("data", {}).getArray() : nullptr;
    if (data == nullptr)
    {
        // Names the first cause that applies: the file was not read, its text did not parse, or it
        // has no array under "data".
        const auto problem = unread.isNotEmpty() ? unread
                             : parsed.failed()   ? parsed.describeFailure ("\"" + file.getFullPathName() + "\"")
                                                 : "\"" + file.getFullPathName() + "\" holds no dictionary.";
        juce::Logger::writeToLog (problem);
        // Never written over: its file may hold entries this reader could not understand.
        const juce::SpinLock::ScopedLockType sl (entriesLock);
        // Makes save refuse from now on; the entries in memory can still be looked up and edited.
        loadFailed = true;
        loadProblem = problem;
        return false;
    }

    // Sorted once: placing each entry among the others would move the ones after it.
    juce::Array<Entry> read;
    read.ensureStorageAllocated (data->size());
    for (const auto& element : *data)
    {
        const auto word = element.getProperty ("w", {}).toString();
        const auto pronunciation = element.getProperty ("p", {}).toString();
        // An element that lacks either part is passed over without failing the load.
        if (word.isNotEmpty() && pronunciation.isNotEmpty())
            read.add ({ word, pronunciation });
    }
    // Stable, so a repeated word follows its twin as insertSorted places it.
    std::stable_sort (read.begin(), read.end(), [] (const Entry& a, const Entry& b) { return a.word.compare (b.word) < 0; });
    const juce::SpinLock::ScopedLockType sl (entriesLock);
    // Swapping keeps the lock short. The lock object is declared after the local array, so it is
    // released first and the old entries are freed outside it.
    entries.swapWith (read);
    modified = false;
    loadFailed = false;
    loadProblem.clear();
    return true;
}

juce::Result DictionaryManager::UserDictionary::save()
{
    juce::Array<juce::var> data;
    {
        const juce::SpinLock::ScopedLockType sl (entriesLock);
        if (loadFailed)
            return juce::Result::fail ("\"" + getFile().getFullPathName() + "\" could not be read, so it is not overwritten");
        // Copies the entries into JSON values under the lock, so lookups do not wait while the
        // text is made and written.
        for (const auto& entry : entries)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("w", entry.word);
            object->setProperty ("p", entry.pronunciation);
            data.add (juce::var (object));
        }
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("data", data);
    const auto text = juce::JSON::toString (juce::var (root), false);

    const auto file = getFile();
    if (! folder.isDirectory() && ! folder.createDirectory())
        return juce::Result::fail ("cannot create \"" + folder.getFullPathName() + "\"");
    // The text goes out as UTF-8 without a byte order mark, with the same line ends on every
    // platform.
    if (! SafeFileWriter::write (file, [&text] (juce::OutputStream& out) { return out.writeText (text, false, false, "\r\n"); }))
        return juce::Result::fail ("cannot write \"" + file.getFullPathName() + "\"");

    const juce::SpinLock::ScopedLockType sl (entriesLock);
    // Reached only after a successful write, so a failed save leaves the flag as it was.
    modified = false;
    return juce::Result::ok();
}

// An unknown word gives an empty array, and so does an entry without phonemes. The names are split
// after the lock is released.
juce::StringArray DictionaryManager::UserDictionary::lookup (const juce::String& word) const
{
    juce::String pronunciation;
    {
        const juce::SpinLock::ScopedLockType sl (entriesLock);
        if (const int found = find (word); found >= 0)
            pronunciation = entries.getReference (found).pronunciation;
    }
    return juce::StringArray::fromTokens (pronunciation, " \t\r\n", "");
}

void DictionaryManager::UserDictionary::setEntry (const juce::String& word, const juce::StringArray& phonemes)
{
    const auto pronunciation = phonemes.joinIntoString (" ");
    {
        const juce::SpinLock::ScopedLockType sl (entriesLock);
        if (const int found = find (word); found >= 0)
        {
            auto& entry = entries.getReference (found);
            // An unchanged pronunciation ends here, so it causes neither a save nor a new
            // conversion of the notes.
            if (entry.pronunciation == pronunciation)
                return;
            entry.pronunciation = pronunciation;
        }
        else
        {
            insertSorted (entries, { word, pronunciation });
        }
        modified = true;
    }
    // The lock is released by now: a spin lock is not re-entrant, so anything called from here
    // that reads this dictionary would otherwise hang. The new entry is already in place when the
    // notes are told.
    manager.scheduleSave();
    notifyNotes (word);
}

void DictionaryManager::UserDictionary::removeEntry (const juce::String& word)
{
    {
        const juce::SpinLock::ScopedLockType sl (entriesLock);
        const int found = find (word);
        // Removing an unknown word changes nothing, so no save is scheduled and no note is told.
        if (found < 0)
            return;
        entries.remove (found);
        modified = true;
    }
    manager.scheduleSave();
    notifyNotes (word);
}

// Notes in the project's own note groups are told whichever dictionary applies to them; a track's
// main group is told only when the manager finds this dictionary for it.
void DictionaryManager::UserDictionary::notifyNotes (const juce::String& word)
{
    for (auto* project : manager.getProjects())
    {
        for (int g = 0; g < project->getNumNoteGroups(); ++g)
            if (const auto* group = project->getNoteGroup (g))
                postLyricsEditsForWord (*group, word);
        for (int t = 0; t < project->getNumTracks(); ++t)
            if (const auto* track = project->getTrack (t); track != nullptr && manager.findDictionary (&track->mainRef).get() == this)
                postLyricsEditsForWord (track->mainGroup, word);
    }
}

// Collects the words under the lock and walks the notes after releasing it. Unlike notifyNotes, it
// does not ask which dictionary a track's main group uses.
void DictionaryManager::UserDictionary::notifyNotesOfEveryEntry()
{
    std::unordered_set<juce::String> words;
    {
        const juce::SpinLock::ScopedLockType sl (entriesLock);
        for (const auto& entry : entries)
            words.insert (entry.word);
    }
    if (words.empty())
        return;
    for (auto* project : manager.getProjects())
    {
        for (int g = 0; g < project->getNumNoteGroups(); ++g)
            if (const auto* group = project->getNoteGroup (g))
                postLyricsEditsForWords (*group, words);
        for (int t = 0; t < project->getNumTracks(); ++t)
            if (const auto* track = project->getTrack (t))
                postLyricsEditsForWords (track->mainGroup, words);
    }
}

DictionaryManager::UserDictionary::Entry DictionaryManager::UserDictionary::getEntry (int index) const
{
    const juce::SpinLock::ScopedLockType sl (entriesLock);
    // Returns a copy, which stays valid when the entries are edited later; a negative index counts
    // as out of range.
    return juce::isPositiveAndBelow (index, entries.size()) ? entries.getReference (index) : Entry {};
}

bool DictionaryManager::UserDictionary::isModified() const
{
    const juce::SpinLock::ScopedLockType sl (entriesLock);
    return modified;
}

bool DictionaryManager::UserDictionary::failedToLoad() const
{
    const juce::SpinLock::ScopedLockType sl (entriesLock);
    return loadFailed;
}

juce::String DictionaryManager::UserDictionary::getLoadProblem() const
{
    const juce::SpinLock::ScopedLockType sl (entriesLock);
    return loadProblem;
}

int DictionaryManager::UserDictionary::getNumEntries() const
{
    const juce::SpinLock::ScopedLockType sl (entriesLock);
    return entries.size();
}
