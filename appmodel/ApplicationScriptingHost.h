// What the scripts of one window reach: its project, editors and transport, its lyrics
// results and dialogs, its command manager and menu, and the script key mappings kept in the
// settings. Also registers the editor views' script types. Message thread only.
#pragma once

#include "scripting/objects/ScriptingHost.h"

class ApplicationModel;

class ApplicationScriptingHost : public ScriptingHost
{
public:
    explicit ApplicationScriptingHost (ApplicationModel& owner) : model (owner) {}

    Project* getProject() override;
    PartiallyManagedObject* getMainEditor() override;
    PartiallyManagedObject* getArrangement() override;
    PartiallyManagedObject* getPlayback() override;
    juce::var getPhonemesForGroup (const NoteGroupReference& reference) override;
    juce::String getInterfaceLanguage() override;
    ScriptDialogs& getDialogs() override;

    juce::File getScriptsFolder() override;
    juce::ApplicationCommandManager* getCommandManager() override;
    juce::MenuBarModel* getMainMenu() override;
    juce::Array<juce::KeyPress> getScriptKeyMapping (const juce::String& scriptName) override;
    void setScriptKeyMapping (const juce::String& scriptName, const juce::Array<juce::KeyPress>& keys) override;
    bool editorHasUnfinishedEdits() override;

    bool setupApplicationObject (ScriptableObjectFactory& factory, PartiallyManagedObject& object, juce::DynamicObject& scriptObject) override;

    ApplicationModel& getModel() noexcept { return model; }

private:
    ApplicationModel& model;
};
