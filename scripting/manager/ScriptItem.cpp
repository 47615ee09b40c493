#include "formats/CheckedFileReader.h"
#include "model/Project.h"
#include "scripting/engines/DuktapeScriptEngine.h"
#include "scripting/engines/LuaScriptEngine.h"
#include "scripting/manager/ScriptManager.h"

using ScriptItem = ScriptManager::ScriptItem;

ScriptItem::ScriptItem (const juce::File& scriptFile, ScriptingHost& scriptingHost) : file (scriptFile), host (scriptingHost)
{
    // Scripts are short texts; a FIFO or a device in the folder is named and skipped, never waited on.
    constexpr juce::int64 maximumScriptBytes = 16 << 20;
    auto loaded = CheckedFileReader::read (scriptFile, maximumScriptBytes);
    if (! loaded.ok())
    {
        lastError = loaded.problem;
        report (reportHeader() + loaded.problem);
        return;
    }
    contents = std::move (loaded.data);
    auto loader = createEngine();
    if (loader == nullptr || ! startRun (*loader))
        return;

    const auto info = loader->getClientInfo();
    stoppedWhileLoading = loader->wasStoppedByUser();
    if (lastError.isNotEmpty() || stoppedWhileLoading)
        return;
    auto* description = info.getDynamicObject();
    if (description == nullptr || ! description->hasProperty ("name") || description->getProperty ("name").isMethod())
        return; // no description: dropped without a word

    const auto read = [description] (const char* key, const juce::var& fallback)
    { return description->hasProperty (key) ? description->getProperty (key) : fallback; };
    name = read ("name", juce::String()).toString();
    author = read ("author", "unknown").toString();
    versionNumber = read ("versionNumber", 0);
    minEditorVersion = read ("minEditorVersion", 0);
    category = read ("category", juce::String()).toString();

    if (minEditorVersion <= editorVersionNumber)
        valid = true;
    else
        host.getDialogs().showWarning ("Load Script", "Script '" + file.getFileName() + "' failed to load because it requires the latest Quillora Studio to run.");
}

ScriptItem::~ScriptItem() { engine.reset(); }

std::unique_ptr<ScriptEngine> ScriptItem::createEngine() const
{
    std::unique_ptr<ScriptEngine> created;
    if (file.hasFileExtension ("js"))
        created = std::make_unique<DuktapeScriptEngine> (&host);
    else if (file.hasFileExtension ("lua"))
        created = std::make_unique<LuaScriptEngine> (&host);
    if (created != nullptr)
        created->setScriptName (file.getFileNameWithoutExtension());
    return created;
}

bool ScriptItem::startRun (ScriptEngine& newEngine)
{
    newEngine.setScriptName (label());
    newEngine.setErrorHandler (this);
    newEngine.executeFile (contents);
    // A script whose own text the user had to stop is not run any further (nor listed).
    stoppedWhileLoading = newEngine.wasStoppedByUser();
    if (lastError.isNotEmpty() || stoppedWhileLoading)
        return false;
    applyScriptTranslations (newEngine);
    stoppedWhileLoading = newEngine.wasStoppedByUser();
    return lastError.isEmpty() && ! stoppedWhileLoading;
}

void ScriptItem::applyScriptTranslations (ScriptEngine& target)
{
    const auto result = target.getTranslations (host.getInterfaceLanguage());
    auto* pairs = result.getArray();
    if (pairs == nullptr)
        return;

    const auto quoted = [] (const juce::var& text) { return "\"" + text.toString().replace ("\"", "\\\"") + "\""; };
    juce::StringArray lines;
    for (const auto& pair : *pairs)
        if (auto* texts = pair.getArray(); texts != nullptr && texts->size() == 2)
            lines.add (quoted (texts->getReference (0)) + " : " + quoted (texts->getReference (1)));
    target.setTranslations (std::make_unique<juce::LocalisedStrings> (lines.joinIntoString ("\n"), true));
}

void ScriptItem::run()
{
    // Performed again while its code is on the stack (its stop question is up): replacing the
    // engine would pull the context from under the running code.
    if (engine != nullptr && engine->isBusy())
    {
        host.getDialogs().showWarning ("Run Script", "Script '" + label() + "' is still running; it can run again once it has ended.");
        return;
    }
    lastError = {};
    auto created = createEngine();
    if (created == nullptr)
        return;
    engine = std::move (created); // a previous run ends with its engine
    if (! startRun (*engine))
        return;
    if (auto* project = host.getProject())
        project->newUndoRecord(); // the script's changes undo as one step
    engine->runMain();
}

void ScriptItem::abort()
{
    if (engine == nullptr)
        return;
    engine->abort();
    // Code of the engine on the stack (its stop question is up) stops at its next check; the
    // engine is deleted once it has (the abort posts that).
    if (! engine->isBusy())
        engine.reset();
}

void ScriptItem::onScriptEngineAbort (ScriptEngine&)
{
    if (valid)
        deleteAbortedEngineLater();
}

void ScriptItem::deleteAbortedEngineLater()
{
    // Never inside the engine's own call: a later message, which finds out whether the item
    // still exists and waits while script code of the engine is on the stack.
    juce::MessageManager::callAsync ([watch = std::weak_ptr<ScriptItem*> (self)]
                                     {
                                         auto alive = watch.lock();
                                         if (alive == nullptr)
                                             return;
                                         auto& item = **alive;
                                         if (item.engine == nullptr || ! item.engine->isAborted())
                                             return; // a new run took its place
                                         if (item.engine->isBusy())
                                             return item.deleteAbortedEngineLater();
                                         item.engine.reset();
                                     });
}

juce::String ScriptItem::reportHeader() const { return "An error occurred in script '" + label() + "':\n\n"; }

juce::String ScriptItem::authorLine() const
{
    if (author.isEmpty() || author == "unknown")
        return {};
    return "\nTo troubleshoot, you may contact the script author, " + author + ".";
}

void ScriptItem::report (const juce::String& text) { host.getDialogs().showWarning ("Scripting Error", text); }

void ScriptItem::onScriptError (ScriptEngine&, const juce::String& message)
{
    lastError = message;
    report (reportHeader() + message + "\n" + authorLine());
}

void ScriptItem::onInvocationError (ScriptEngine& source, const ScriptableObjectFactory::InvocationError& error)
{
    lastError = error.message;
    auto text = reportHeader();
    const auto where = source.getLastError();
    if (where.functionName.isNotEmpty())
        text << "In function '" << where.functionName << "', line " << where.lineNumber << ",\n";
    else if (where.lineNumber > 0)
        text << "At line " << where.lineNumber << ",\n";
    if (error.functionName.isNotEmpty())
        text << error.functionName << ": ";
    text << error.message << "\n" << authorLine();
    report (text);
}
