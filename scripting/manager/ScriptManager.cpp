/*
 * Keeps the loaded scripts in a list and mirrors that list as application commands, each id being
 * firstCommandId plus the script's index. A scan loads one item per file and puts it in the list,
 * among those still waiting for an answer, or drops it; a waiting item enters later through
 * loadedLater(). Because ids are positions, commands must be unregistered before the list changes
 * and registered again afterwards. Unregistering hands the key presses to the host under the
 * script's name and registering asks for them again, so shortcuts survive the renumbering.
 */
#include "scripting/manager/ScriptManager.h"

ScriptManager::ScriptManager (ScriptingHost& scriptingHost) : host (scriptingHost) {}

// Clearing stores key presses through the host, which must therefore outlive this object.
ScriptManager::~ScriptManager() { clearItems(); }

void ScriptManager::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    for (int i = 0; i < items.size(); ++i)
        commands.add (firstCommandId + i);
}

void ScriptManager::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    if (auto* item = getItem (id))
        info.setInfo (item->name, {}, "Scripts", 0);
    // Has to follow setInfo(), which overwrites the flags that setActive() changes.
    if (host.editorHasUnfinishedEdits())
        info.setActive (false);
}

bool ScriptManager::perform (const InvocationInfo& info)
{
    auto* item = getItem (info.commandID);
    if (item == nullptr)
        return false;
    // run() may decline, as it does while the script's code is still on the stack; the command
    // counts as handled all the same.
    item->run();
    return true;
}

void ScriptManager::scanScripts()
{
    clearItems();

    juce::StringArray stopped;
    scanStopped = false;
    for (const auto& file : host.getScriptsFolder().findChildFiles (juce::File::findFiles, true, "*.js;*.lua", juce::File::FollowSymlinks::yes))
    {
        if (scanStopped)
            break;
        auto item = std::make_unique<ScriptItem> (file, host);
        {
            // During load() the item is in neither list, so this pointer is how
            // isRunningScriptCode() and stopScriptCode() find it.
            const juce::ScopedValueSetter<ScriptItem*> current (scanned, item.get());
            item->load ([this] (ScriptItem& loaded) { loadedLater (loaded); });
        }
        // Asked first, because a waiting item is not valid yet. An item that fits no branch, such
        // as one with an error or without a description, is deleted at the end of the pass.
        if (item->isLoading())
            loading.add (item.release());
        else if (item->valid)
            items.add (item.release());
        else if (item->stoppedWhileLoading)
            stopped.add (file.getRelativePathFrom (host.getScriptsFolder()));
    }
    // Errors have their own reports; a stop the user chose is no error, but the script is missing.
    reportStopped (stopped);
    registerItems();
}

void ScriptManager::loadedLater (ScriptItem& item)
{
    // An item that is not in the list gives index -1 and a null pointer. Otherwise the item is
    // owned here and deleted on return, unless it moves on to the items below.
    std::unique_ptr<ScriptItem> owned (loading.removeAndReturn (loading.indexOf (&item)));
    if (item.stoppedWhileLoading)
        reportStopped ({ item.file.getRelativePathFrom (host.getScriptsFolder()) });
    if (owned == nullptr || ! item.valid)
        return;
    // The command ids follow the order of the names.
    unregisterItems();
    items.add (owned.release());
    registerItems();
}

void ScriptManager::reportStopped (juce::StringArray relativePaths)
{
    relativePaths.sortNatural();
    if (! relativePaths.isEmpty())
        host.getDialogs().showWarning ("Load Script", "These scripts were stopped while loading and are not in the Scripts menu:\n"
                                                          + relativePaths.joinIntoString ("\n"));
}

void ScriptManager::registerItems()
{
    // The comparison ignores case and reads digits as numbers: "Step 2" comes before "step 10".
    // This order fixes the ids, so it has to be settled before the loop.
    std::stable_sort (items.begin(), items.end(), [] (const ScriptItem* a, const ScriptItem* b) { return a->name.compareNatural (b->name, false) < 0; });

    auto* commands = host.getCommandManager();
    for (int i = 0; i < items.size(); ++i)
    {
        const auto id = firstCommandId + i;
        if (commands != nullptr)
        {
            juce::ApplicationCommandInfo info (id);
            getCommandInfo (id, info);
            commands->registerCommand (info);
            for (const auto& key : host.getScriptKeyMapping (items[i]->name))
                commands->getKeyMappings()->addKeyPress (id, key);
        }
        categories.addIfNotAlreadyThere (items[i]->category);
    }

    if (auto* menu = host.getMainMenu())
        menu->menuItemsChanged();
}

void ScriptManager::unregisterItems()
{
    auto* commands = host.getCommandManager();
    for (int i = 0; i < items.size(); ++i)
    {
        const auto id = firstCommandId + i;
        juce::Array<juce::KeyPress> keys;
        if (commands != nullptr)
        {
            keys = commands->getKeyMappings()->getKeyPressesAssignedToCommand (id);
            // Backwards, since removing a key press moves the later ones down by one index.
            for (int k = keys.size(); --k >= 0;)
                commands->getKeyMappings()->removeKeyPress (id, k);
        }
        host.setScriptKeyMapping (items[i]->name, keys);
        if (commands != nullptr)
            commands->removeCommand (id);
    }
    categories.clear();
}

void ScriptManager::clearItems()
{
    // Comes first because it needs the items' names and positions.
    unregisterItems();
    while (! items.isEmpty())
        items.removeLast();
    loading.clear();
}

// A script counts as running while it has an engine that is not aborted, even when its main() has
// already returned.
juce::Array<juce::CommandID> ScriptManager::getRunningScriptCommands() const
{
    juce::Array<juce::CommandID> running;
    for (int i = 0; i < items.size(); ++i)
        if (items[i]->isRunning())
            running.add (firstCommandId + i);
    return running;
}

void ScriptManager::abortAllRunningScripts()
{
    for (auto id : getRunningScriptCommands())
        abortScript (id);
}

bool ScriptManager::isRunningScriptCode() const
{
    const auto busy = [] (const ScriptItem* item) { return item != nullptr && item->isBusy(); };
    return busy (scanned) || std::any_of (items.begin(), items.end(), busy) || std::any_of (loading.begin(), loading.end(), busy);
}

void ScriptManager::stopScriptCode()
{
    if (scanned != nullptr)
    {
        // The scan sees this before its next file, and still registers what it has loaded so far.
        scanStopped = true;
        scanned->stopBusyCode();
    }
    for (auto* list : { &items, &loading })
        for (auto* item : *list)
            item->stopBusyCode();
}

void ScriptManager::abortScript (juce::CommandID id)
{
    if (auto* item = getItem (id))
        item->abort();
}

// The match is exact, including case, and the ids come in name order. An empty category finds the
// scripts that state none.
juce::Array<juce::CommandID> ScriptManager::getCommandsInCategory (const juce::String& category) const
{
    juce::Array<juce::CommandID> ids;
    for (int i = 0; i < items.size(); ++i)
        if (items[i]->category == category)
            ids.add (firstCommandId + i);
    return ids;
}
