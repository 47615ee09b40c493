// The model behind a main window's menu bar: the nine top-level menus, built afresh each time one
// opens, so that texts, enabled states, ticks, shortcuts and the lists inside (recent files,
// snapping choices, tracks, voices, groups, scripts) reflect that moment. Command items are
// invoked through the command manager; the few other items carry their own action.
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class ApplicationModel;
class BlickBasedEditorModel;
class CoordinateSystem;
class NoteGroupReference;
class Track;

class MainMenuModel : public juce::MenuBarModel
{
public:
    // What the menus list and do besides commands; the application model provides it.
    struct Sources
    {
        std::function<juce::StringArray()> recentFiles;
        std::function<bool()> hasUnsavedChanges;
        // Runs the action only when the user agrees to discard the unsaved changes.
        std::function<void (const juce::String& title, std::function<void()> action)> askDiscardUnsavedChanges;
        std::function<void (const juce::String& path)> openProject;

        std::function<std::vector<Track*>()> tracksInDisplayOrder;
        std::function<Track*()> currentTrack;
        std::function<void (Track*)> setCurrentTrack;
        std::function<juce::PopupMenu (NoteGroupReference*)> setVoiceMenu;
        // The window's editors are made after its menu bar, so they are asked for when needed.
        std::function<BlickBasedEditorModel*()> editor;
        std::function<CoordinateSystem*()> arrangementCoordinates;

        // Distinct category names of the loaded scripts ("" for scripts without one) and the
        // command ids of a category's scripts in script order.
        std::function<juce::StringArray()> scriptCategories;
        std::function<juce::Array<juce::CommandID> (const juce::String&)> scriptCommandsInCategory;
    };

    static constexpr int longestRecentPath = 85;

    // The menus of an application model's window: its settings, project, editors and dialogs.
    MainMenuModel (ApplicationModel* model, juce::ApplicationCommandManager* commandManager);
    MainMenuModel (juce::ApplicationCommandManager* commandManager, Sources sources);
    static Sources sourcesOf (ApplicationModel& model);

    juce::StringArray getMenuBarNames() override;
    // Chosen by name; the index is not used. An unknown name gives an empty menu.
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    // Command items go through the command manager and other items run their own action.
    void menuItemSelected (int, int) override {}

    // The snapping choices of one coordinate system, the current one ticked.
    juce::PopupMenu getSnappingSubMenu (CoordinateSystem* coordinates, bool includeAdaptive) const;

    // A path as the recent-files menu shows it: whole up to 85 characters, else its first and
    // last 40 characters around " ... ".
    static juce::String shortenedPath (const juce::String& path);

private:
    juce::PopupMenu getRecentFilesMenu() const;
    juce::PopupMenu getTrackMenu() const;
    juce::PopupMenu getScriptsMenu() const;
    juce::PopupMenu buildMenu (int menuIndex) const;
    BlickBasedEditorModel* getEditor() const { return sources.editor ? sources.editor() : nullptr; }
    void addCommands (juce::PopupMenu& menu, std::initializer_list<juce::CommandID> ids) const;

    juce::ApplicationCommandManager* commands;
    Sources sources;
};
