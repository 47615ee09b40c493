// A scripting host for tests: a project of its own with an undo history, and dialogs that
// record what was shown and are answered by the test (at once when an answer is queued).
#pragma once

#include "model/Project.h"
#include "scripting/engines/ScriptEngine.h"
#include "scripting/engines/SuspendableScriptEngine.h"
#include "scripting/objects/ScriptingHost.h"

#include <deque>
#include <functional>
#include <variant>

class TestScriptDialogs : public ScriptDialogs
{
public:
    using Answer = std::function<void (juce::var)>;

    void showMessageBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop) override;
    void showOkCancelBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop) override;
    void showYesNoCancelBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop) override;
    void showTextInput (const juce::String& title, const juce::String& message, const juce::String& initialText,
                        std::function<void (juce::String)> onClose, Stop onStop) override;
    void showCustomDialog (const juce::var& form, std::function<void (juce::var)> onClose, Stop onStop) override;
    void showWarning (const juce::String& title, const juce::String& message) override;
    bool askToStopBusyScript (const juce::String& scriptName, bool whileLoading) override;

    // Closes the oldest open dialog with the answer (an int result, a text or a form answer).
    void close (const juce::var& answer);
    // Whether the oldest open dialog has a button that stops its script, and pressing it.
    bool offersStop() const { return ! stops.empty() && stops.front() != nullptr; }
    void pressStop();

    juce::StringArray shown;          // "kind: title | message" of every dialog, in order
    juce::Array<juce::var> forms;     // the custom dialogs' descriptions
    std::deque<juce::var> queued;     // answers given as soon as a dialog opens
    std::deque<Answer> open;
    std::deque<Stop> stops; // beside each open dialog
    std::function<bool()> stopBusyScript = [] { return true; }; // the answer to "stop the busy script?"
    juce::StringArray askedToStop;    // the script named by each such question

private:
    void opened (const juce::String& line, Answer answer, Stop stop);
};

class ScriptTestHost : public ScriptingHost
{
public:
    ScriptTestHost();
    ~ScriptTestHost() override;

    Project* getProject() override { return project.get(); }
    PartiallyManagedObject* getMainEditor() override { return nullptr; }
    PartiallyManagedObject* getArrangement() override { return nullptr; }
    PartiallyManagedObject* getPlayback() override { return nullptr; }
    juce::var getPhonemesForGroup (const NoteGroupReference&) override { return 0; }
    juce::String getInterfaceLanguage() override { return language; }
    ScriptDialogs& getDialogs() override { return dialogs; }
    juce::File getScriptsFolder() override { return scriptsFolder; }

    // The main group of the first track, filled with notes named n0, n1, ... one quarter apart.
    NoteGroup& fillMainGroup (int count);
    NoteGroup& mainGroup();

    juce::UndoManager undo;
    std::unique_ptr<Project> project;
    TestScriptDialogs dialogs;
    juce::String language { "en-us" };
    juce::File scriptsFolder;
};

// Records an engine's reports.
struct RecordingErrorHandler : ScriptEngine::ErrorHandler
{
    void onScriptEngineAbort (ScriptEngine&) override { ++aborts; }
    void onScriptError (ScriptEngine&, const juce::String& message) override { errors.add ("run: " + message); }
    void onCompileError (ScriptEngine&, const juce::String& message) override { errors.add ("compile: " + message); }
    void onInvocationError (ScriptEngine& engine, const ScriptableObjectFactory::InvocationError& error) override
    {
        const auto where = engine.getLastError();
        errors.add ("invocation: " + error.functionName + ": " + error.message);
        lastLine = where.lineNumber;
        lastFunction = where.functionName;
    }

    juce::StringArray errors;
    int aborts = 0;
    int lastLine = -1;
    juce::String lastFunction;
};

// The engines every script table runs on: one ECMAScript engine and Lua.
struct ScriptEngineKind
{
    const char* name;
    bool isLua;
    std::function<std::unique_ptr<SuspendableScriptEngine> (ScriptingHost*)> make;
};

std::vector<ScriptEngineKind> scriptEngineKinds();
