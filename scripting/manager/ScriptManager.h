// Turns every usable script of the scripts folder into a command of the category "Scripts":
// scans the folder, loads each file once for its description, registers one command per
// script (key mappings follow a script by its name) and runs a script when its command is
// performed. Owned by the application model of one window. Message thread only.
#pragma once

#include "scripting/engines/ScriptEngine.h"
#include "scripting/objects/ScriptingHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ScriptManager : public juce::ApplicationCommandTarget
{
public:
    class ScriptItem;

    static constexpr int firstCommandId = 0x10000000;
    // The editor's own version (1.9.0, one byte each), against which scripts state their needs.
    static constexpr int editorVersionNumber = 0x010900;

    explicit ScriptManager (ScriptingHost& host);
    ~ScriptManager() override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override;
    bool perform (const InvocationInfo& info) override;

    void scanScripts();
    void clearItems();
    juce::Array<juce::CommandID> getRunningScriptCommands() const;
    void abortAllRunningScripts();
    void abortScript (juce::CommandID id);
    juce::Array<juce::CommandID> getCommandsInCategory (const juce::String& category) const;
    const juce::StringArray& getCategories() const noexcept { return categories; }
    int getNumItems() const noexcept { return items.size(); }
    ScriptItem* getItem (juce::CommandID id) const { return items[id - firstCommandId]; }

private:
    ScriptingHost& host;
    juce::OwnedArray<ScriptItem> items;
    juce::StringArray categories;
};

// One script file: its text and description, the engine of its current run, and the receiver
// of that engine's errors, which it shows to the user.
class ScriptManager::ScriptItem : public ScriptEngine::ErrorHandler
{
public:
    ScriptItem (const juce::File& file, ScriptingHost& host);
    ~ScriptItem() override;

    void run();
    void abort();
    bool isRunning() const { return engine != nullptr && ! engine->isAborted(); }
    ScriptEngine* getEngine() const noexcept { return engine.get(); }

    void onScriptEngineAbort (ScriptEngine&) override;
    void onScriptError (ScriptEngine&, const juce::String& message) override;
    void onCompileError (ScriptEngine& engine, const juce::String& message) override { onScriptError (engine, message); }
    void onInvocationError (ScriptEngine&, const ScriptableObjectFactory::InvocationError& error) override;

    juce::File file;
    juce::MemoryBlock contents; // the file as read by the latest scan
    juce::String lastError;
    bool valid = false;
    bool stoppedWhileLoading = false; // by the user, at the stop question
    juce::String name, author { "unknown" }, category;
    int versionNumber = 0, minEditorVersion = 0;

private:
    std::unique_ptr<ScriptEngine> createEngine() const;
    bool startRun (ScriptEngine& newEngine);
    void applyScriptTranslations (ScriptEngine& target);
    juce::String label() const { return name.isNotEmpty() ? name : file.getFileName(); }
    juce::String reportHeader() const;
    juce::String authorLine() const;
    void report (const juce::String& text);
    void deleteAbortedEngineLater();

    ScriptingHost& host;
    std::unique_ptr<ScriptEngine> engine;
    std::shared_ptr<ScriptItem*> self = std::make_shared<ScriptItem*> (this); // watched by posted tasks
};
