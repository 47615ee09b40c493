// What scripts reach of the application that runs them: the open project, the editors and the
// transport, the lyrics results, the dialogs and the settings. The application model's side
// implements it; tests give a small one over a project of their own. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class NoteGroupReference;
class PartiallyManagedObject;
class Project;
class ScriptableObjectFactory;

// The dialogs a script opens. Each shows without blocking and calls its continuation exactly
// once when it closes (possibly never, when the program ends first). Given an onStop, the box
// also carries a button that stops the script (a script that has run for a while may open box
// after box); that button calls onStop instead of the continuation.
class ScriptDialogs
{
public:
    using Stop = std::function<void()>;

    virtual ~ScriptDialogs() = default;
    // The modal result: 0 for the only button.
    virtual void showMessageBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop) = 0;
    // 1 for "OK", 0 for "Cancel".
    virtual void showOkCancelBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop) = 0;
    // 1 "Yes", 2 "No", 0 "Cancel".
    virtual void showYesNoCancelBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop) = 0;
    // The text after "OK", an empty text otherwise.
    virtual void showTextInput (const juce::String& title, const juce::String& message, const juce::String& initialText,
                                std::function<void (juce::String)> onClose, Stop onStop) = 0;
    // The form's answer: an object with "status" and "answers".
    virtual void showCustomDialog (const juce::var& form, std::function<void (juce::var)> onClose, Stop onStop) = 0;
    // A script failed or was refused: one warning box, nothing to answer.
    virtual void showWarning (const juce::String& title, const juce::String& message) = 0;
    // A script has kept the program busy for a while, running or being loaded: true stops it.
    // The answer is awaited here (a modal question), because the script holds the message thread
    // until it returns.
    virtual bool askToStopBusyScript (const juce::String& scriptName, bool whileLoading) = 0;
    // The session is closing: the stop questions that are up end as "Stop Script" does, and
    // `afterwards` runs in a later message, once the outermost of them has returned (the
    // scripts' code has then left the stack); here, where none is up, at once in a later message.
    virtual void withdrawBusyQuestions (std::function<void()> afterwards) { juce::MessageManager::callAsync (std::move (afterwards)); }
};

class ScriptingHost
{
public:
    virtual ~ScriptingHost() = default;

    virtual Project* getProject() = 0;
    // The track editor's, the arrangement's and the transport's models (null when absent).
    virtual PartiallyManagedObject* getMainEditor() = 0;
    virtual PartiallyManagedObject* getArrangement() = 0;
    virtual PartiallyManagedObject* getPlayback() = 0;
    // The phoneme texts of the reference's notes, the int 0 while some are being converted.
    virtual juce::var getPhonemesForGroup (const NoteGroupReference& reference) = 0;
    virtual juce::String getInterfaceLanguage() = 0;
    virtual ScriptDialogs& getDialogs() = 0;

    // What the script manager needs: where scripts live, the commands and menu they join, the
    // key mappings kept by script name, and whether the editor is in the middle of an edit.
    virtual juce::File getScriptsFolder() = 0;
    virtual juce::ApplicationCommandManager* getCommandManager() { return nullptr; }
    virtual juce::MenuBarModel* getMainMenu() { return nullptr; }
    virtual juce::Array<juce::KeyPress> getScriptKeyMapping (const juce::String& /*scriptName*/) { return {}; }
    virtual void setScriptKeyMapping (const juce::String& /*scriptName*/, const juce::Array<juce::KeyPress>&) {}
    virtual bool editorHasUnfinishedEdits() { return false; }

    // Registers the methods of the application's own script types (the editors' selections and
    // geometry, the editor views, the transport) on a new script object; false when the object
    // is none of them.
    virtual bool setupApplicationObject (ScriptableObjectFactory&, PartiallyManagedObject&, juce::DynamicObject&) { return false; }
};
