// The process-wide catalogue of installed voices: one collection per voice folder of the
// "databases" folder beside the program, each holding the voice's installed versions. Any thread
// may ask; `lock` guards the collection array, and a scan reads the folder without it, so readers
// never wait for a scan. Status listeners are told on the thread that rescanned (the message
// thread, or the catalogue's own thread for a background rescan); their list has a lock of its own.
#pragma once

#include "model/JoiningThreadPool.h"
#include "render/runtimes/DatabaseVersionCollection.h"

class NoteGroupReference;

class DatabaseManager
{
public:
    class StatusListener
    {
    public:
        virtual ~StatusListener() = default;
        // After every rescan, on the thread that ran it.
        virtual void databaseStatusChanged() {}
    };

    // Created, and the folder scanned, on first use; deleted at shutdown (a later use makes it anew).
    static DatabaseManager* getInstance();
    static void deleteInstance();
    ~DatabaseManager();

    // Reads the databases folder anew, then tells the listeners; the old collections live on
    // while someone holds them.
    void rescan();
    // The same on the catalogue's own thread, so that the message thread never opens voice
    // files; requests made while one is waiting are answered by it.
    void requestRescan();
    // Where the voices are installed; setting it rescans (the package installer and tests).
    void setDatabasesFolder (const juce::File& folder);
    juce::File getDatabasesFolder() const;

    juce::Array<std::shared_ptr<DatabaseVersionCollection>> getCollections() const;
    // The voice of exactly this name (case-sensitive), or null.
    std::shared_ptr<DatabaseVersionCollection> getCollection (const juce::String& voiceName) const;
    // The model of that voice and version; "-1" and "-2" mean the current version. Null when
    // the voice or that version is not installed.
    std::shared_ptr<DatabaseModel> findModel (const juce::String& voiceName, const juce::String& versionText) const;

    // The voices to choose from, the one in use ticked; grouped into singing and rapping voices
    // when both kinds are installed.
    juce::PopupMenu getVoiceSelectorMenu (const juce::String& voiceInUse,
                                          std::function<void (std::shared_ptr<DatabaseVersionCollection>)> onChoice,
                                          const NoteGroupReference* reference = nullptr) const;
    // The same voices in catalogue order without grouping, added to the menu.
    void addVoiceItems (juce::PopupMenu& menu, const juce::String& voiceInUse,
                        std::function<void (std::shared_ptr<DatabaseVersionCollection>)> onChoice) const;

    void addStatusListener (StatusListener* listener) { listeners.add (listener); }
    void removeStatusListener (StatusListener* listener) { listeners.remove (listener); }

private:
    DatabaseManager();

    juce::CriticalSection lock;
    juce::File databasesFolder;
    juce::Array<std::shared_ptr<DatabaseVersionCollection>> collections;
    // Locked: a background rescan tells the listeners on the catalogue's own thread.
    juce::ListenerList<StatusListener, juce::Array<StatusListener*, juce::CriticalSection>> listeners;
    std::atomic<bool> rescanQueued { false };
    JoiningThreadPool scanner { 1 };
};
