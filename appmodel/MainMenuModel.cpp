#include "appmodel/MainMenuModel.h"

#include "appmodel/ApplicationDialogs.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "model/Project.h"
#include "model/Track.h"
#include "ui/toolkit/CoordinateSystem.h"

namespace
{
const juce::StringArray mainMenuNames { "File", "Edit", "View", "Modify", "Auto-Process", "Project", "Transport", "Scripts", "Misc" };

// A sub-menu shows greyed while it holds nothing but separators.
void addSubMenuOf (juce::PopupMenu& menu, const juce::String& name, const juce::PopupMenu& subMenu)
{
    bool hasEntries = false;
    for (juce::PopupMenu::MenuItemIterator it (subMenu); it.next();)
        hasEntries = hasEntries || ! it.getItem().isSeparator;
    menu.addSubMenu (name, subMenu, hasEntries);
}
} // namespace

MainMenuModel::MainMenuModel (juce::ApplicationCommandManager* commandManager, Sources menuSources)
    : commands (commandManager), sources (std::move (menuSources))
{
}

MainMenuModel::MainMenuModel (ApplicationModel* model, juce::ApplicationCommandManager* commandManager)
    : MainMenuModel (commandManager, model != nullptr ? sourcesOf (*model) : Sources())
{
}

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
    s.tracksInDisplayOrder = [&model]
    { return model.getProject() != nullptr ? model.getProject()->getTracksInDisplayOrder() : std::vector<Track*>(); };
    s.currentTrack = [&model] { return model.getCurrentTrack(); };
    s.setCurrentTrack = [&model] (Track* track) { model.setCurrentTrack (track, false); };
    s.setVoiceMenu = [&model] (NoteGroupReference* reference) { return model.getSetVoiceMenu (reference); };
    s.editor = [&model] { return model.getBlickBasedEditorModel(); };
    // The arrangement's geometry and the scripts arrive with the arrangement view and scripting.
    return s;
}

juce::StringArray MainMenuModel::getMenuBarNames()
{
    return mainMenuNames;
}

juce::PopupMenu MainMenuModel::getMenuForIndex (int, const juce::String& menuName)
{
    return buildMenu (mainMenuNames.indexOf (menuName));
}

void MainMenuModel::addCommands (juce::PopupMenu& menu, std::initializer_list<juce::CommandID> ids) const
{
    if (commands == nullptr)
        return;
    for (auto id : ids)
        menu.addCommandItem (commands, id);
}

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
    for (const auto& path : sources.recentFiles())
        menu.addItem (shortenedPath (path), true, false, [s = sources, path]
                      {
                          const auto open = [s, path] { if (s.openProject) s.openProject (path); };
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
    for (int i = 0; i < juce::jmin (names.size(), values.size()); ++i)
    {
        if (! includeAdaptive && values[i] == CoordinateState::adaptiveSnapping)
            continue;
        menu.addItem (names[i], true, values[i] == current, [coordinates, values, i] { coordinates->setSnapping (values[i]); });
    }
    return menu;
}

juce::PopupMenu MainMenuModel::getTrackMenu() const
{
    juce::PopupMenu menu;
    addCommands (menu, { 0x4006, 0x4007 }); // previous, next track
    menu.addSeparator();
    if (! sources.tracksInDisplayOrder)
        return menu;
    auto* current = sources.currentTrack ? sources.currentTrack() : nullptr;
    for (auto* track : sources.tracksInDisplayOrder())
        if (! track->mainRef.isInstrumental)
            menu.addItem (track->name, true, track == current, [s = sources, track] { if (s.setCurrentTrack) s.setCurrentTrack (track); });
    return menu;
}

juce::PopupMenu MainMenuModel::getScriptsMenu() const
{
    juce::PopupMenu menu;
    addCommands (menu, { 0x6001, 0x6002, 0x6003 }); // rescan, open folder, abort all
    menu.addSeparator();
    menu.addSectionHeader ("Launch Scripts");
    if (! sources.scriptCategories || ! sources.scriptCommandsInCategory)
        return menu;

    auto categories = sources.scriptCategories();
    categories.sortNatural();
    const auto addScripts = [this] (juce::PopupMenu& target, const juce::String& category)
    {
        for (auto id : sources.scriptCommandsInCategory (category))
            if (commands != nullptr)
                target.addCommandItem (commands, id);
    };
    for (const auto& category : categories)
    {
        if (category.isEmpty())
            continue;
        juce::PopupMenu scripts;
        addScripts (scripts, category);
        addSubMenuOf (menu, category, scripts);
    }
    addScripts (menu, {});
    return menu;
}

juce::PopupMenu MainMenuModel::buildMenu (int menuIndex) const
{
    juce::PopupMenu menu;
    switch (menuIndex)
    {
        case 0: // File
        {
            addCommands (menu, { 0x0001, 0x0002 });
            addSubMenuOf (menu, "Open Recent...", getRecentFilesMenu());
            addCommands (menu, { 0x0003, 0x0004 });
            menu.addSeparator();
            addCommands (menu, { 0x0005, 0x0006 });
            juce::PopupMenu exports;
            addCommands (exports, { 0x0007, 0x0008 });
            addSubMenuOf (menu, "Export", exports);
            break;
        }
        case 1: // Edit
            menu.addSectionHeader ("History");
            addCommands (menu, { 0x1001, 0x1002 });
            menu.addSeparator();
            menu.addSectionHeader ("Selection");
            addCommands (menu, { 0x1007, 0x1008, 0x1009, 0x100A, 0x1006 });
            menu.addSeparator();
            menu.addSectionHeader ("Clipboard");
            addCommands (menu, { 0x1003, 0x1004, 0x1005 });
            break;
        case 2: // View
            menu.addSectionHeader ("Arrangement");
            addSubMenuOf (menu, "Snapping", getSnappingSubMenu (sources.arrangementCoordinates ? sources.arrangementCoordinates() : nullptr, false));
            menu.addSeparator();
            menu.addSectionHeader ("Piano Roll");
            addSubMenuOf (menu, "Snapping", getSnappingSubMenu (getEditor() != nullptr ? &getEditor()->getCoordinateSystem() : nullptr, true));
            menu.addSeparator();
            addCommands (menu, { 0x2001, 0x2002, 0x2003, 0x2004, 0x2005 });
            menu.addSeparator();
            menu.addSectionHeader ("Side Panels");
            addCommands (menu, { 0x2007, 0x200D, 0x2006, 0x2008, 0x2009, 0x200A, 0x200C });
            break;
        case 3: // Modify
            menu.addSectionHeader ("Notes");
            addCommands (menu, { 0x3001 });
            menu.addSeparator();
            addCommands (menu, { 0x3002, 0x3003, 0x3004, 0x3005 });
            menu.addSeparator();
            menu.addSectionHeader ("Parameters");
            addCommands (menu, { 0x3006, 0x3007 });
            menu.addSeparator();
            menu.addSectionHeader ("Score Making");
            addCommands (menu, { 0x3008, 0x3009, 0x300A });
            menu.addSeparator();
            addCommands (menu, { 0x300B, 0x300C, 0x300D });
            menu.addSeparator();
            addCommands (menu, { 0x300E, 0x300F, 0x3010 });
            break;
        case 4: // Auto-Process
            menu.addSectionHeader ("Pitch");
            addCommands (menu, { 0x3A01, 0x3A02, 0x3A03 });
            menu.addSeparator();
            menu.addSectionHeader ("Melody");
            addCommands (menu, { 0x3A04 });
            menu.addSeparator();
            menu.addSectionHeader ("AI Retakes");
            addCommands (menu, { 0x3A07, 0x3A08, 0x3A09, 0x3A0A, 0x3A0B });
            break;
        case 5: // Project
        {
            menu.addSectionHeader ("Tracks");
            addCommands (menu, { 0x4001, 0x4002, 0x4003 });
            menu.addSeparator();
            addCommands (menu, { 0x4004, 0x4005 });
            addSubMenuOf (menu, "Go to Track", getTrackMenu());
            menu.addSeparator();
            menu.addSectionHeader ("Groups");
            // Without a current group reference there is no voice to set.
            auto* editor = getEditor();
            auto* reference = editor != nullptr ? editor->getCurrentReference() : nullptr;
            addSubMenuOf (menu, "Set Voice", reference != nullptr && sources.setVoiceMenu ? sources.setVoiceMenu (reference) : juce::PopupMenu());
            addSubMenuOf (menu, "Go to Group", editor != nullptr ? editor->getGroupSwitchingMenu (commands) : juce::PopupMenu());
            break;
        }
        case 6: // Transport
            menu.addSectionHeader ("Playback");
            addCommands (menu, { 0x5001, 0x5008, 0x5002, 0x5003, 0x5004 });
            menu.addSeparator();
            menu.addSectionHeader ("Position");
            addCommands (menu, { 0x5005, 0x5006, 0x5007 });
            break;
        case 7: // Scripts
            return getScriptsMenu();
        case 8: // Misc
            addCommands (menu, { 0x7001 });
            menu.addSeparator();
            addCommands (menu, { 0x7002, 0x7003 });
            break;
        default:
            break;
    }
    return menu;
}
