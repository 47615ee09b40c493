/*
 * Forwards script requests to the application model, the settings store, the application paths and
 * the view-object setup. It holds no state beyond the model reference, so an answer reflects the
 * moment of the call. The phoneme query does more: it reads the lyrics results under their lock
 * and withholds them while they lag behind the notes.
 */
#include "appmodel/ApplicationScriptingHost.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ArrangementViewModel.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "appmodel/MainMenuModel.h"
#include "appmodel/ScriptViewObjects.h"
#include "model/Project.h"

Project* ApplicationScriptingHost::getProject() { return model.getProject(); }
PartiallyManagedObject* ApplicationScriptingHost::getMainEditor() { return model.getBlickBasedEditorModel(); }
PartiallyManagedObject* ApplicationScriptingHost::getArrangement() { return model.getArrangementViewModel(); }
PartiallyManagedObject* ApplicationScriptingHost::getPlayback() { return &model.getPlaybackModel(); }

juce::var ApplicationScriptingHost::getPhonemesForGroup (const NoteGroupReference& reference)
{
    // The read lock is held until the return, because the group pointer and its notes belong to
    // the results and are used right up to the copying of the phonemes.
    const auto& results = model.getLyricsResults();
    const juce::ScopedReadLock sl (results.getLock());
    auto* group = results.getGroupOf (&reference);
    if (group == nullptr)
        return 0; // a reference outside the open project has no result
    // Notes changed earlier in the script's run have not reached the processor yet.
    if (const auto* target = reference.getTarget(); target != nullptr && model.hasUnheardNoteChanges (*target))
        return 0;
    // The answer is an array with one entry per note, in the order of the group's notes, or the
    // number 0 when no complete result exists. One pending note among ten gives 0, not nine
    // entries, so a script never sees a partly filled array.
    juce::Array<juce::var> phonemes;
    for (const auto& note : group->notes)
    {
        if (note.pending)
            return 0;
        phonemes.add (note.phonemes);
    }
    return phonemes;
}

juce::String ApplicationScriptingHost::getInterfaceLanguage() { return ApplicationSettings::getInstance().getInterfaceLanguage(); }
ScriptDialogs& ApplicationScriptingHost::getDialogs() { return model.getDialogs().getScriptDialogs(); }
juce::File ApplicationScriptingHost::getScriptsFolder() { return ApplicationPaths::getScriptsFolder(); }
juce::ApplicationCommandManager* ApplicationScriptingHost::getCommandManager() { return model.getCommandManager(); }
juce::MenuBarModel* ApplicationScriptingHost::getMainMenu() { return model.getMainMenuModel(); }

juce::Array<juce::KeyPress> ApplicationScriptingHost::getScriptKeyMapping (const juce::String& scriptName)
{
    return ApplicationSettings::getInstance().getScriptKeyMapping (scriptName);
}

void ApplicationScriptingHost::setScriptKeyMapping (const juce::String& scriptName, const juce::Array<juce::KeyPress>& keys)
{
    ApplicationSettings::getInstance().setScriptKeyMapping (scriptName, keys);
}

bool ApplicationScriptingHost::editorHasUnfinishedEdits()
{
    // Without an editor there is no selection to ask, which counts as no unfinished edits.
    auto* editor = model.getBlickBasedEditorModel();
    return editor != nullptr && editor->getSelection().hasUnfinishedEdits();
}

bool ApplicationScriptingHost::setupApplicationObject (ScriptableObjectFactory& factory, PartiallyManagedObject& object, juce::DynamicObject& scriptObject)
{
    return ScriptViewObjects::setup (factory, object, scriptObject);
}
