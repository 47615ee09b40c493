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
}

void ScriptItem::load (std::function<void (ScriptItem&)> whenLoadedLater)
{
    if (lastError.isNotEmpty())
        return;
    loader = createEngine();
    if (loader == nullptr)
        return;
    loader->setLoadingOnly (true);
    runText (*loader, [this] {
        finishLoading();
        // The last act: the manager may delete the item.
        if (const auto notify = whenLoaded)
            notify (*this);
    });
    if (isLoading()) // the text waits for the answer of its box
        whenLoaded = std::move (whenLoadedLater);
}

void ScriptItem::finishLoading()
{
    const auto loaded = std::move (loader); // the load engine goes when the load ends
    if (loadStopped || ! prepareAfterText (*loaded))
        return;

    const auto info = loaded->getClientInfo();
    stoppedWhileLoading = loaded->wasStoppedByUser();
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

ScriptItem::~ScriptItem()
{
    // While the item is whole: an engine going may still tell it something.
    engine.reset();
    loader.reset();
}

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

void ScriptItem::runText (ScriptEngine& target, std::function<void()> next)
{
    textWaitsOn = nullptr;
    afterText = {};
    target.setScriptName (label());
    target.setErrorHandler (this);
    target.executeFile (contents);
    if (! target.isSuspended())
        return next();
    textWaitsOn = &target;
    afterText = std::move (next);
}

void ScriptItem::textEnded (ScriptEngine& source)
{
    if (&source != textWaitsOn)
        return;
    textWaitsOn = nullptr;
    // Never inside the engine's own call: a later message, which finds out whether the item
    // still exists.
    juce::MessageManager::callAsync ([watch = std::weak_ptr<ScriptItem*> (self), next = std::exchange (afterText, {})] {
        if (watch.lock() != nullptr)
            next();
    });
}

void ScriptItem::onWaitingRunEnded (ScriptEngine& source) { textEnded (source); }

bool ScriptItem::prepareAfterText (ScriptEngine& target)
{
    // A script whose own text the user had to stop is not run any further (nor listed).
    stoppedWhileLoading = target.wasStoppedByUser();
    if (lastError.isNotEmpty() || stoppedWhileLoading)
        return false;
    applyScriptTranslations (target);
    stoppedWhileLoading = target.wasStoppedByUser();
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
    const auto thisRun = ++runs;
    runText (*engine, [this, thisRun] {
        if (thisRun == runs && engine != nullptr)
            runMainAfterText (*engine);
    });
}

void ScriptItem::runMainAfterText (ScriptEngine& target)
{
    if (! prepareAfterText (target))
        return;
    if (auto* project = host.getProject())
        project->newUndoRecord(); // the script's changes undo as one step
    target.runMain();
}

bool ScriptItem::isBusy() const
{
    return (engine != nullptr && engine->isBusy()) || (loader != nullptr && loader->isBusy());
}

void ScriptItem::stopBusyCode()
{
    if (loader != nullptr && loader->isBusy())
        loadStopped = true;
    if (engine != nullptr && engine->isBusy())
        ++runs; // a text stopped so does not go on to main()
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

void ScriptItem::onScriptEngineAbort (ScriptEngine& source)
{
    textEnded (source);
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
