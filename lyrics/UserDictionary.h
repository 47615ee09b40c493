// One user dictionary: entries sorted by word, looked up exactly (case-sensitive). Lookups run on
// the lyrics pool thread while the message thread edits; a spin lock guards the entries, the
// flags and the load problem. A dictionary whose file could not be read never writes over that file.
#pragma once

#include "lyrics/DictionaryManager.h"

class DictionaryManager::UserDictionary
{
public:
    struct Entry
    {
        juce::String word;
        juce::String pronunciation; // phoneme names separated by single blanks
    };

    // A longer file is not read, since dictionaries load while the studio starts: 32 MB hold
    // about a million entries, several times a whole language's pronouncing dictionary.
    static constexpr juce::int64 maximumFileBytes = juce::int64 (32) << 20;

    UserDictionary (DictionaryManager& owner, const juce::File& pairFolder, const juce::String& name);

    const juce::String& getName() const noexcept { return name; }
    juce::File getFile() const { return childOf (folder, name + ".json"); }

    // True when the file held an array under "data"; otherwise the entries stay as they were.
    bool load();
    // Writes a temporary file beside the dictionary's and renames it over it.
    juce::Result save();

    juce::StringArray lookup (const juce::String& word) const;
    void setEntry (const juce::String& word, const juce::StringArray& phonemes);
    void removeEntry (const juce::String& word);
    // Makes the notes that sing the word convert again. Message thread.
    void notifyNotes (const juce::String& word);
    // Makes every note that sings one of its words convert again, whichever dictionary its group
    // uses: for a dictionary that came or went as a whole. Message thread.
    void notifyNotesOfEveryEntry();

    bool isModified() const;
    bool failedToLoad() const;
    // Why the last load failed, naming the file (also written to the log); empty after a good one.
    juce::String getLoadProblem() const;
    int getNumEntries() const;
    // A copy of the entry at that place in word order; empty when there is none.
    Entry getEntry (int index) const;

private:
    // Callers hold `entriesLock`. The index of an entry of that word, or -1.
    int find (const juce::String& word) const;
    static void insertSorted (juce::Array<Entry>& sorted, const Entry& entry);

    DictionaryManager& manager;
    const juce::File folder;
    const juce::String name;

    mutable juce::SpinLock entriesLock;
    juce::Array<Entry> entries;
    bool modified = false;
    bool loadFailed = false;
    juce::String loadProblem;

    JUCE_DECLARE_NON_COPYABLE (UserDictionary)
};
