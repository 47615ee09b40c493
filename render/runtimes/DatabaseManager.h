// The process-wide catalogue of installed voices: one collection per voice folder of the
// "databases" folder beside the program, each holding the voice's installed versions. Any thread
// may ask; `lock` guards the collection array, and a rescan reads the folder without it.
#pragma once

#include "render/runtimes/DatabaseVersionCollection.h"

class DatabaseManager
{
public:
    // Created, and the folder scanned, on first use.
    static DatabaseManager* getInstance();

    // Reads the databases folder anew; the old collections live on while someone holds them.
    void rescan();
    // Where the voices are installed; setting it rescans (the package installer and tests).
    void setDatabasesFolder (const juce::File& folder);
    juce::File getDatabasesFolder() const;

    juce::Array<std::shared_ptr<DatabaseVersionCollection>> getCollections() const;
    // The voice of exactly this name (case-sensitive), or null.
    std::shared_ptr<DatabaseVersionCollection> getCollection (const juce::String& voiceName) const;
    // The model of that voice and version; "-1" and "-2" mean the current version. Null when
    // the voice or that version is not installed.
    std::shared_ptr<DatabaseModel> findModel (const juce::String& voiceName, const juce::String& versionText) const;

private:
    DatabaseManager();

    juce::CriticalSection lock;
    juce::File databasesFolder;
    juce::Array<std::shared_ptr<DatabaseVersionCollection>> collections;
};
