/*
 * Builds the menu bar's menus afresh on each request, from the command manager's commands and from
 * live content that the Sources callbacks supply, such as recent files, tracks, voices and
 * scripts. The bar asks by name, the name is turned into an index and buildMenu switches on it, so
 * the name list and the case numbers must stay in step. Command items carry just an id, while
 * recent files, tracks and snapping choices carry their own actions. A callback that is not set
 * leaves its part of the menu out or empty.
 */
#include "appmodel/MainMenuModel.h"

#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationDialogs.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ArrangementViewModel.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "scripting/manager/ScriptManager.h"
#include "model/Project.h"
#include "model/Track.h"
#include "editing/viewmodels/CoordinateSystem.h"

namespace
{
using Cmd = ApplicationCommands;

// Positions here are the case numbers in buildMenu: "Edit" is 1, "Misc" is 8. Inserting or moving
// a name means renumbering the cases.
const juce::StringArray mainMenuNames { "File", "Edit", "View", "Modify", "Auto-Process", "Project", "Transport", "Scripts", "Misc" };

// A sub-menu shows greyed while it holds nothing but separators.
void addSubMenuOf (juce::PopupMenu& menu, const juce::String& name, const juce::PopupMenu& subMenu)
{
    // Any item that is not a separator is enough, even one that is itself greyed.
    bool hasEntries = false;
    for (juce::PopupMenu::MenuItemIterator it (subMenu); it.next();)
        hasEntries = hasEntries || ! it.getItem().isSeparator;
    menu.addSubMenu (name, subMenu, hasEntries);
}
} // namespace

// Takes the callbacks directly, so the menus can be built without an ApplicationModel.
MainMenuModel::MainMenuModel (juce::ApplicationCommandManager* commandManager, Sources menuSources)
    : commands (commandManager), sources (std::move (menuSources))
{
}

// A null model gives unset callbacks, and the menus are then built without the content it would
// supply.
MainMenuModel::MainMenuModel (ApplicationModel* model, juce::ApplicationCommandManager* commandManager)
    : MainMenuModel (commandManager, model != nullptr ? sourcesOf (*model) : Sources())
{
}

// The callbacks that ask the model hold it by reference, so it has to outlive this object and the
// menu items made here, which keep copies of the callbacks. Values are fetched on each call, so a
// project opened later is followed without making the callbacks again.
MainMenuModel::Sources MainMenuModel::sourcesOf (ApplicationModel& model)
{
    Sources s;
    s.recentFiles = []
    {
        juce::StringArray paths;
        for (const auto& file : ApplicationSettings::getInstance().getRecentlyOpenedFiles())
            paths.add (file.getFullPathName());
        return paths;
    };
    s.hasUnsavedChanges = [&model] { return model.hasUnsavedChanges(); };
    s.askDiscardUnsavedChanges = [&model] (const juce::String& title, std::function<void()> action)
    { model.getDialogs().askDiscardUnsavedChanges (title, std::move (action)); };
    s.openProject = [&model] (const juce::String& path) { model.openProject (path); };
    // No project gives an empty list, so the track menu then shows its commands only.
    s.tracksInDisplayOrder = [&model]
    { return model.getProject() != nullptr ? model.getProject()->getTracksInDisplayOrder() : std::vector<Track*>(); };
    s.currentTrack = [&model] { return model.getCurrentTrack(); };
    s.setCurrentTrack = [&model] (Track* track) { model.setCurrentTrack (track, false); };
    s.setVoiceMenu = [&model] (NoteGroupReference* reference) { return model.getSetVoiceMenu (reference); };
    s.editor = [&model] { return model.getBlickBasedEditorModel(); };
    s.arrangementCoordinates = [&model]
    {
        // The view model can be missing; the null passed on then yields an empty snapping menu.
        auto* arrangement = model.getArrangementViewModel();
        return arrangement != nullptr ? &arrangement->getCoordinateSystem() : nullptr;
    };
    s.scriptCategories = [&model] { return model.getScriptManager().getCategories(); };
    s.scriptCommandsInCategory = [&model] (const juce::String& category) { return model.getScriptManager().getCommandsInCategory (category); };
    return s;
}

juce::StringArray MainMenuModel::getMenuBarNames()
{
    return mainMenuNames;
}

// The index passed in is ignored and the name decides. A name not in the list gives -1, which
// falls to the default case and yields an empty menu.
juce::PopupMenu MainMenuModel::getMenuForIndex (int, const juce::String& menuName)
{
    return buildMenu (mainMenuNames.indexOf (menuName));
}

// With no command manager there is nothing to add, so the menus keep their headers and separators
// but no commands.
void MainMenuModel::addCommands (juce::PopupMenu& menu, std::initializer_list<juce::CommandID> ids) const
{
    if (commands == nullptr)
        return;
    for (auto id : ids)
        menu.addCommandItem (commands, id);
}

// Cuts out the middle and keeps both ends, so the start of the path and the file name's end stay
// visible. Of a cut path of 120 characters, 0 to 39 and 80 to 119 remain, joined by 5 more to make
// 85. The ends of a path shorter than 80 would overlap and repeat characters, so the limit must
// not let one through to here.
juce::String MainMenuModel::shortenedPath (const juce::String& path)
{
    if (path.length() <= longestRecentPath)
        return path;
    return path.substring (0, 40) + " ... " + path.substring (path.length() - 40);
}

juce::PopupMenu MainMenuModel::getRecentFilesMenu() const
{
    juce::PopupMenu menu;
    if (! sources.recentFiles)
        return menu;
    // The item keeps copies of the callbacks and the path, as its action runs later, after this
    // method has returned and its locals are gone.
    for (const auto& path : sources.recentFiles())
        menu.addItem (shortenedPath (path), true, false, [s = sources, path]
                      {
                          const auto open = [s, path] { if (s.openProject) s.openProject (path); };
                          // With unsaved changes the opening is handed to the dialog as its
                          // action; otherwise it happens at once.
                          if (s.hasUnsavedChanges && s.hasUnsavedChanges() && s.askDiscardUnsavedChanges)
                              s.askDiscardUnsavedChanges ("Open Recent", open);
                          else
                              open();
                      });
    return menu;
}

juce::PopupMenu MainMenuModel::getSnappingSubMenu (CoordinateSystem* coordinates, bool includeAdaptive) const
{
    juce::PopupMenu menu;
    if (coordinates == nullptr)
        return menu;
    juce::StringArray names;
    CoordinateSystem::getSnappingChoiceNames (names);
    const auto values = CoordinateSystem::getSnappingChoiceValues();
    const auto current = coordinates->getSnapping();
    // Names and values are parallel lists, and the shorter one bounds the loop.
    for (int i = 0; i < juce::jmin (names.size(), values.size()); ++i)
    {
        // The arrangement's menu passes false and the piano roll's true, so only the latter offers
        // the adaptive choice.
        if (! includeAdaptive && values[i] == CoordinateState::adaptiveSnapping)
            continue;
        // The coordinate system is captured as a raw pointer and must still exist when the item is
        // chosen.
        menu.addItem (names[i], true, values[i] == current, [coordinates, values, i] { coordinates->setSnapping (values[i]); });
    }
    return menu;
}

juce::PopupMenu MainMenuModel::getTrackMenu() const
{
    juce::PopupMenu menu;
    addCommands (menu, { Cmd::projectPreviousTrack, Cmd::projectNextTrack });
    menu.addSeparator();
    if (! sources.tracksInDisplayOrder)
        return menu;
    auto* current = sources.currentTrack ? sources.currentTrack() : nullptr;
    // Instrumental tracks get no entry, so positions in this menu are not track numbers, and
    // nothing is ticked while the current track is an instrumental one.
    for (auto* track : sources.tracksInDisplayOrder())
        if (! track->mainRef.isInstrumental)
            menu.addItem (track->name, true, track == current, [s = sources, track] { if (s.setCurrentTrack) s.setCurrentTrack (track); });
    return menu;
}

juce::PopupMenu MainMenuModel::getScriptsMenu() const
{
    juce::PopupMenu menu;
    addCommands (menu, { Cmd::scriptsRescan, Cmd::scriptsOpenFolder, Cmd::scriptsAbortAll });
    menu.addSeparator();
    menu.addSectionHeader ("Launch Scripts");
    // Where a script must go to be listed here; greyed, as it is no command.
    menu.addItem (juce::translate ("Scripts folder: _").replace ("_", ApplicationPaths::getScriptsFolder().getFullPathName()), false, false,
                  nullptr);
    if (! sources.scriptCategories || ! sources.scriptCommandsInCategory)
        return menu;

    auto categories = sources.scriptCategories();
    // Natural order puts a "Set 10" after "Set 2".
    categories.sortNatural();
    // Called only within this method, past the check above, so the callback it uses is known to be
    // set.
    const auto addScripts = [this] (juce::PopupMenu& target, const juce::String& category)
    {
        for (auto id : sources.scriptCommandsInCategory (category))
            if (commands != nullptr)
                target.addCommandItem (commands, id);
    };
    for (const auto& category : categories)
    {
        // Scripts without a category are kept for the end, where they go straight into the menu
        // and not into a sub-menu.
        if (category.isEmpty())
            continue;
        juce::PopupMenu scripts;
        addScripts (scripts, category);
        addSubMenuOf (menu, category, scripts);
    }
    addScripts (menu, {});
    return menu;
}

// Builds the menu at one position of mainMenuNames; an index outside 0 to 8 yields an empty one.
juce::PopupMenu MainMenuModel::buildMenu (int menuIndex) const
{
    juce::PopupMenu menu;
    switch (menuIndex)
    {
        case 0: // File
        {
            addCommands (menu, { Cmd::fileNew, Cmd::fileOpen });
            addSubMenuOf (menu, "Open Recent...", getRecentFilesMenu());
            addCommands (menu, { Cmd::fileSave, Cmd::fileSaveAs });
            menu.addSeparator();
            addCommands (menu, { Cmd::fileImport, Cmd::fileImportAsTracks });
            // Without a command manager this sub-menu stays empty, and its entry is then shown
            // greyed.
            juce::PopupMenu exports;
            addCommands (exports, { Cmd::fileExportMidi, Cmd::fileExportUST });
            addSubMenuOf (menu, "Export", exports);
            break;
        }
        case 1: // Edit
            menu.addSectionHeader ("History");
            addCommands (menu, { Cmd::editUndo, Cmd::editRedo });
            menu.addSeparator();
            menu.addSectionHeader ("Selection");
            addCommands (menu, { Cmd::editSelectAll, Cmd::editSelectAllParameters, Cmd::editSelectParametersForNotes, Cmd::editUnselect, Cmd::editDelete });
            menu.addSeparator();
            menu.addSectionHeader ("Clipboard");
            addCommands (menu, { Cmd::editCopy, Cmd::editCut, Cmd::editPaste });
            break;
        case 2: // View
            menu.addSectionHeader ("Arrangement");
            addSubMenuOf (menu, "Snapping", getSnappingSubMenu (sources.arrangementCoordinates ? sources.arrangementCoordinates() : nullptr, false));
            menu.addSeparator();
            menu.addSectionHeader ("Piano Roll");
            // Without an editor the sub-menu stays empty and shows greyed.
            addSubMenuOf (menu, "Snapping", getSnappingSubMenu (getEditor() != nullptr ? &getEditor()->getCoordinateSystem() : nullptr, true));
            menu.addSeparator();
            addCommands (menu, { Cmd::viewMultiEditTool, Cmd::viewPencilTool, Cmd::viewLineTool, Cmd::viewDirectPitchEditing, Cmd::viewMelodyOutline });
            menu.addSeparator();
            menu.addSectionHeader ("Side Panels");
            addCommands (menu, { Cmd::viewVoicePanel, Cmd::viewRetakesPanel, Cmd::viewNotePropertiesPanel, Cmd::viewLibraryPanel, Cmd::viewDictionaryPanel, Cmd::viewRenderPanel, Cmd::viewSettingsPanel });
            break;
        case 3: // Modify
            menu.addSectionHeader ("Notes");
            addCommands (menu, { Cmd::modifyInsertLyrics });
            menu.addSeparator();
            addCommands (menu, { Cmd::modifyResetPhonemes, Cmd::modifyResetPitch, Cmd::modifyResetTimingAndPhonemes, Cmd::modifyResetDetune });
            menu.addSeparator();
            menu.addSectionHeader ("Parameters");
            addCommands (menu, { Cmd::modifySimplifyParameters, Cmd::modifyCreateAnchorPoints });
            menu.addSeparator();
            menu.addSectionHeader ("Score Making");
            addCommands (menu, { Cmd::modifySnapToGrid, Cmd::modifySmartQuantization, Cmd::modifyRemoveShortSilences });
            menu.addSeparator();
            addCommands (menu, { Cmd::modifyTranspose, Cmd::modifyOctaveUp, Cmd::modifyOctaveDown });
            menu.addSeparator();
            addCommands (menu, { Cmd::modifyMergeIntoGroup, Cmd::modifyDisbandGroup, Cmd::modifyDissociateGroup });
            break;
        case 4: // Auto-Process
            menu.addSectionHeader ("Pitch");
            addCommands (menu, { Cmd::autoPitchTuning, Cmd::autoPitchTuningCustomStyle, Cmd::autoPitchRerun });
            menu.addSeparator();
            menu.addSectionHeader ("Melody");
            addCommands (menu, { Cmd::autoOrnament });
            menu.addSeparator();
            menu.addSectionHeader ("AI Retakes");
            addCommands (menu, { Cmd::autoGenerateTake, Cmd::autoNextTake, Cmd::autoPreviousTake, Cmd::autoCropToActiveTakes, Cmd::autoCropToActiveOrLikedTakes });
            break;
        case 5: // Project
        {
            menu.addSectionHeader ("Tracks");
            addCommands (menu, { Cmd::projectMute, Cmd::projectSolo, Cmd::projectResetMixer });
            menu.addSeparator();
            addCommands (menu, { Cmd::projectNewTrack, Cmd::projectNewInstrumentalTrack });
            addSubMenuOf (menu, "Go to Track", getTrackMenu());
            menu.addSeparator();
            menu.addSectionHeader ("Groups");
            // Without a current group reference there is no voice to set.
            auto* editor = getEditor();
            auto* reference = editor != nullptr ? editor->getCurrentReference() : nullptr;
            addSubMenuOf (menu, "Set Voice", reference != nullptr && sources.setVoiceMenu ? sources.setVoiceMenu (reference) : juce::PopupMenu());
            // This needs just the editor and not a current reference, so it can be open while "Set
            // Voice" is greyed.
            addSubMenuOf (menu, "Go to Group", editor != nullptr ? editor->getGroupSwitchingMenu (commands) : juce::PopupMenu());
            break;
        }
        case 6: // Transport
            menu.addSectionHeader ("Playback");
            addCommands (menu, { Cmd::transportPlay, Cmd::transportRecord, Cmd::transportPause, Cmd::transportStop, Cmd::transportLoopSelection });
            menu.addSeparator();
            menu.addSectionHeader ("Position");
            addCommands (menu, { Cmd::transportSeekBeginning, Cmd::transportSeekEnd, Cmd::transportSeekMeasure });
            break;
        case 7: // Scripts
            // Returned as built there, so the empty menu made above is dropped.
            return getScriptsMenu();
        case 8: // Misc
            addCommands (menu, { Cmd::miscHelp });
            menu.addSeparator();
            addCommands (menu, { Cmd::miscPerformanceTuner, Cmd::miscAbout });
            break;
        default:
            break;
    }
    return menu;
}
