// Turns every usable script of the scripts folder into a command of the category "Scripts":
// scans the folder, loads each file once for its description, registers one command per
// script (key mappings follow a script by its name) and runs a script when its command is
// performed. A script whose text opens a box joins the commands once the box is answered.
// Owned by the application model of one window. Message thread only.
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
    // Script code of a run or a load is on the stack, below a nested message loop (its stop
    // question): nothing it uses may be destroyed until it has returned.
    bool isRunningScriptCode() const;
    // The session is ending: once that code returns nothing of it goes on (a text to main(), a
    // load to the menu) and nothing is reported, and a scan on the stack loads no further script.
    // The code itself stops where it waits on the user, at its stop question.
    void stopScriptCode();
    void abortScript (juce::CommandID id);
    juce::Array<juce::CommandID> getCommandsInCategory (const juce::String& category) const;
    const juce::StringArray& getCategories() const noexcept { return categories; }
    int getNumItems() const noexcept { return items.size(); }
    ScriptItem* getItem (juce::CommandID id) const { return items[id - firstCommandId]; }

private:
    // A script whose text waited for the answer of its box while the folder was scanned.
    void loadedLater (ScriptItem& item);
    void registerItems();
    void unregisterItems();
    void reportStopped (juce::StringArray relativePaths);

    ScriptingHost& host;
    juce::OwnedArray<ScriptItem> items;
    juce::OwnedArray<ScriptItem> loading; // their texts wait for the answers of their boxes
    ScriptItem* scanned = nullptr;        // the item whose text the scan runs now
    bool scanStopped = false;
    juce::StringArray categories;
};

// One script file: its text and description, the engine of its current run, and the receiver
// of that engine's errors, which it shows to the user. A text that opens a box waits for the
// box's answer before the script is described or run further.
class ScriptManager::ScriptItem : public ScriptEngine::ErrorHandler
{
public:
    // Reads the script's file (a failure is reported); load() runs its text.
    ScriptItem (const juce::File& file, ScriptingHost& host);
    ~ScriptItem() override;

    // Runs the text for the description; when the text waits for a box, the load ends later and
    // whenLoaded hears it.
    void load (std::function<void (ScriptItem&)> whenLoaded = {});
    bool isLoading() const noexcept { return loader != nullptr; }
    // Code of its load or of its run is on the stack.
    bool isBusy() const;
    // The session is ending: once that code returns nothing of it goes on, and nothing is reported.
    void stopBusyCode();

    void run();
    void abort();
    bool isRunning() const { return engine != nullptr && ! engine->isAborted(); }
    ScriptEngine* getEngine() const noexcept { return engine.get(); }

    void onScriptEngineAbort (ScriptEngine&) override;
    void onScriptError (ScriptEngine&, const juce::String& message) override;
    void onCompileError (ScriptEngine& engine, const juce::String& message) override { onScriptError (engine, message); }
    void onInvocationError (ScriptEngine&, const ScriptableObjectFactory::InvocationError& error) override;
    void onWaitingRunEnded (ScriptEngine&) override;

    juce::File file;
    juce::MemoryBlock contents; // the file as read by the latest scan
    juce::String lastError;
    bool valid = false;
    bool stoppedWhileLoading = false; // by the user, at the stop question
    juce::String name, author { "unknown" }, category;
    int versionNumber = 0, minEditorVersion = 0;

private:
    std::unique_ptr<ScriptEngine> createEngine() const;
    // Runs the text on the engine, then `next` once the text has ended: at once, or in a later
    // message after the box it waits on was answered.
    void runText (ScriptEngine& target, std::function<void()> next);
    void textEnded (ScriptEngine& source);
    // After the text: false when it failed or the user stopped it, else installs its translations.
    bool prepareAfterText (ScriptEngine& target);
    void finishLoading();
    void runMainAfterText (ScriptEngine& target);
    void applyScriptTranslations (ScriptEngine& target);
    juce::String label() const { return name.isNotEmpty() ? name : file.getFileName(); }
    juce::String reportHeader() const;
    juce::String authorLine() const;
    void report (const juce::String& text);
    void deleteAbortedEngineLater();

    ScriptingHost& host;
    std::unique_ptr<ScriptEngine> loader; // until the load has ended
    std::function<void (ScriptItem&)> whenLoaded;
    // The engine whose text waits for its box, and what follows once the text has ended.
    ScriptEngine* textWaitsOn = nullptr;
    std::function<void()> afterText;
    unsigned runs = 0; // the end of a replaced run's text starts nothing
    bool loadStopped = false;
    std::unique_ptr<ScriptEngine> engine;
    std::shared_ptr<ScriptItem*> self = std::make_shared<ScriptItem*> (this); // watched by posted tasks
};
