// Holds a project while it opens and offers to move group references whose voice is installed,
// but not in the version they name, to the voice's installed version. The references are
// rewritten directly: the project is not open yet, so there is nothing to undo or to notify.
// Message thread only.
#pragma once

#include "model/Project.h"

#include <memory>
#include <vector>

class DatabaseVersionSwitcher
{
public:
    struct Entry
    {
        DBInfo database;
        NoteGroupReference* reference;
        juce::String voiceName;
    };

    explicit DatabaseVersionSwitcher (std::unique_ptr<Project> projectBeingOpened) : project (std::move (projectBeingOpened)) {}

    // True when some reference names a missing version of an installed voice.
    bool collectMissingVersions();
    // Moves every collected reference to the version the catalogue holds as the voice's current
    // one; stops at a voice that is no longer installed.
    void switchToSelectedVersions();

    // The question asked before switching, listing each missing voice version once.
    juce::String getQuestionText() const;

    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    Project* getProject() const noexcept { return project.get(); }
    std::unique_ptr<Project> takeProject() { return std::move (project); }

private:
    std::unique_ptr<Project> project;
    std::vector<Entry> entries;
};
