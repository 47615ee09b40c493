/*
 * Stands in for the user and the application in script tests, with no windows. A box that wants an
 * answer adds a line to `shown` and one entry each to `open` and `stops`, and stays open until
 * close or pressStop takes the oldest pair, so the two deques have to grow and shrink together.
 * The host adds a project with its own undo history, and a table gives the engines to run on.
 */
#include "scripting/tests/ScriptTestHost.h"

#include "model/Note.h"
#include "model/NoteGroup.h"
#include "model/Track.h"
#include "scripting/engines/DuktapeScriptEngine.h"
#include "scripting/engines/LuaScriptEngine.h"

void TestScriptDialogs::opened (const juce::String& line, Answer answer, Stop stop)
{
    shown.add (line);
    open.push_back (std::move (answer));
    stops.push_back (std::move (stop));
    // The dialog is stored before a queued answer is used, because close takes from `open`. The
    // answer leaves `queued` before close runs: the callback can let the script open its next
    // dialog, which must find the following answer.
    if (! queued.empty())
    {
        const auto next = queued.front();
        queued.pop_front();
        close (next);
    }
}

void TestScriptDialogs::close (const juce::var& answer)
{
    jassert (! open.empty());
    // Taken out of the deques before the call, since the callback may open another dialog and
    // change both while it runs.
    auto next = std::move (open.front());
    open.pop_front();
    stops.pop_front();
    next (answer);
}

void TestScriptDialogs::pressStop()
{
    jassert (offersStop());
    auto stop = std::move (stops.front());
    // The answer callback is dropped uncalled, so a dialog ends either with an answer or with a
    // stop.
    open.pop_front();
    stops.pop_front();
    stop();
}

void TestScriptDialogs::showMessageBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop)
{
    opened ("message: " + title + " | " + message, [onClose] (juce::var a) { onClose ((int) a); }, std::move (onStop));
}

void TestScriptDialogs::showOkCancelBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop)
{
    opened ("okCancel: " + title + " | " + message, [onClose] (juce::var a) { onClose ((int) a); }, std::move (onStop));
}

void TestScriptDialogs::showYesNoCancelBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop)
{
    opened ("yesNoCancel: " + title + " | " + message, [onClose] (juce::var a) { onClose ((int) a); }, std::move (onStop));
}

void TestScriptDialogs::showTextInput (const juce::String& title, const juce::String& message, const juce::String& initialText,
                                       std::function<void (juce::String)> onClose, Stop onStop)
{
    opened ("input: " + title + " | " + message + " | " + initialText, [onClose] (juce::var a) { onClose (a.toString()); }, std::move (onStop));
}

void TestScriptDialogs::showCustomDialog (const juce::var& form, std::function<void (juce::var)> onClose, Stop onStop)
{
    forms.add (form);
    opened ("custom", std::move (onClose), std::move (onStop));
}

void TestScriptDialogs::showWarning (const juce::String& title, const juce::String& message)
{
    shown.add ("warning: " + title + " | " + message);
}

bool TestScriptDialogs::askToStopBusyScript (const juce::String& scriptName, bool)
{
    askedToStop.add (scriptName);
    return stopBusyScript();
}

ScriptTestHost::ScriptTestHost() : project (std::make_unique<Project>())
{
    // `undo` is declared before `project`, so it is destroyed after the project that was given its
    // address.
    project->setUndoManager (&undo);
}

ScriptTestHost::~ScriptTestHost() = default;

NoteGroup& ScriptTestHost::mainGroup()
{
    return *project->getTrack (0)->getGroupReference (0)->getTarget();
}

NoteGroup& ScriptTestHost::fillMainGroup (int count)
{
    auto& group = mainGroup();
    for (int i = 0; i < count; ++i)
    {
        auto note = std::make_unique<Note>();
        note->lyrics = "n" + juce::String (i);
        // Widened before multiplying: note 4 starts at 2822400000, past the range of a 32-bit int.
        note->onset = (int64_t) i * 705600000;
        note->duration = 705600000;
        note->pitch = 60;
        group.addNote (std::move (note), -1, false);
    }
    undo.clearUndoHistory();
    return group;
}

std::vector<ScriptEngineKind> scriptEngineKinds()
{
    return {
        { "duktape", false, [] (ScriptingHost* h) { return std::make_unique<DuktapeScriptEngine> (h); } },
        { "lua", true, [] (ScriptingHost* h) { return std::make_unique<LuaScriptEngine> (h); } },
    };
}
