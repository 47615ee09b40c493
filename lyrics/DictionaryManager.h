// The user dictionaries: words with the pronunciations a user gave them, one JSON file per
// dictionary in a folder per language pair ("english-arpabet") under the dictionaries folder.
// Lyrics jobs look lyrics up in them before the language front end converts them.
//
// Threads: the message thread edits, saves and scans; the thread that handles model events
// looks dictionaries up while it makes lyrics jobs, and jobs read entries on the pool thread.
// `lock` guards the pairs and the project list; each dictionary guards its entries itself.
// Events to notes are posted with no lock held.
#pragma once

#include <juce_events/juce_events.h>

#include <memory>
#include <unordered_map>
#include <vector>

class NoteGroupReference;
class Project;

class DictionaryManager : private juce::AsyncUpdater
{
public:
    class UserDictionary;

    struct LanguagePair
    {
        juce::String language;
        juce::String phoneset;
        std::vector<std::shared_ptr<UserDictionary>> dictionaries; // in the order loaded or created
    };

    // A dictionary taken out of the manager, with what its file held: enough to bring it back
    // as it was, entries and file alike.
    struct RemovedDictionary
    {
        juce::String language;
        juce::String phoneset;
        std::shared_ptr<UserDictionary> dictionary; // null when nothing was removed
        juce::MemoryBlock fileContent;
        bool hadFile = false;
    };

    // Told on the message thread when a dictionary could not be written.
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void dictionarySaveFailed (const juce::String& dictionaryName, const juce::String& reason) = 0;
    };

    // Loads every dictionary below the folder.
    explicit DictionaryManager (const juce::File& dictionariesFolder);
    ~DictionaryManager() override;

    // The process's manager over "dicts" beside the executable, made and scanned on first use.
    static DictionaryManager& getInstance();

    const juce::File& getFolder() const noexcept { return folder; }
    void scan();

    // The dictionary a group reference sings with: its effective dictionary name in the pair
    // of its effective database record (the record's own language and phoneme set).
    std::shared_ptr<UserDictionary> findDictionary (const NoteGroupReference* reference) const;
    std::shared_ptr<UserDictionary> getDictionary (const juce::String& language, const juce::String& phoneset, const juce::String& name) const;
    juce::StringArray getDictionaryNames (const juce::String& language, const juce::String& phoneset) const;
    // Empty when the pair already has one of that name, or a name would leave its folder.
    std::shared_ptr<UserDictionary> createDictionary (const juce::String& language, const juce::String& phoneset, const juce::String& name);
    // Deletes the first dictionary of that name and its own file; false when there is none.
    bool deleteDictionary (const juce::String& language, const juce::String& phoneset, const juce::String& name);
    // The same, keeping what restoreDictionary needs; the notes that sing one of its words convert
    // again. Message thread.
    RemovedDictionary removeDictionary (const juce::String& language, const juce::String& phoneset, const juce::String& name);
    // Puts a removed dictionary and its file back; false when its pair holds one of that name
    // again (which then stays). Message thread.
    bool restoreDictionary (const RemovedDictionary& removed);
    // Writes every modified dictionary into its own file; false when any write failed.
    bool saveAll();

    void clearProjects();
    void addProject (Project* project);
    void removeProject (Project* project);
    juce::Array<Project*> getProjects() const;

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    // A name usable as one folder or file name inside the dictionaries folder: not empty, no
    // "/" or "\\", not "." or "..", no leading "~".
    static bool isSafeName (const juce::String& name);
    // The entry `name` directly inside `parent`, never resolved as a path of its own (the
    // framework would take a leading "~" for a home folder).
    static juce::File childOf (const juce::File& parent, const juce::String& name);

private:
    // Called by a dictionary after an edit: the edits of one message-loop turn are saved together.
    void scheduleSave() { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { saveAll(); }

    static juce::String keyOf (const juce::String& language, const juce::String& phoneset) { return language + "-" + phoneset; }
    juce::File folderOf (const juce::String& language, const juce::String& phoneset) const;
    // Callers hold `lock`. Null when the names would leave the dictionaries folder.
    LanguagePair* getOrCreateLanguagePair (const juce::String& language, const juce::String& phoneset);
    std::vector<std::shared_ptr<UserDictionary>> allDictionaries() const;

    const juce::File folder;
    mutable juce::CriticalSection lock;
    std::unordered_map<juce::String, std::unique_ptr<LanguagePair>> pairs;
    juce::Array<Project*> projects;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (DictionaryManager)
};
