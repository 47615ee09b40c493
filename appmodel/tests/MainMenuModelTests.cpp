/*
 * Builds the application's menus and turns each into plain text lines, so that a whole menu bar
 * can be compared with a listing or searched for single entries. One fixture feeds a menu model
 * from a fake command table and a set of callbacks over its own fields; the other takes the menus
 * of a complete application model with its real commands. Ticks, disabled marks and sub-menu
 * entries are fixed when a menu is built. The tests therefore change the state first and then ask
 * for the menu again, and run an item's action directly instead of showing a popup.
 */
#include "appmodel/ApplicationPaths.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "appmodel/MainMenuModel.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "model/Project.h"
#include "model/Track.h"

#include <gtest/gtest.h>

namespace main_menu_tests
{
// A command table for the menus: every command the menus name, with a few keys, active and
// ticked by a small state (a project edited or not, a selection, playback).
struct FakeCommandTable : juce::ApplicationCommandTarget
{
    // Tests write these flags directly. They are read in getCommandInfo, so a change shows in the
    // next menu built, without registering the commands again.
    struct State
    {
        bool edited = false, selection = false, playing = false;
    };

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }

    // The ids come from the names map alone, so a command exists for the manager exactly when it
    // has a name below.
    void getAllCommands (juce::Array<juce::CommandID>& ids) override
    {
        for (const auto& [id, name] : names)
            ids.add (id);
    }

    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        // The lookup throws for an id that is not in the map. Ids reported by getAllCommands are
        // in it by construction.
        info.setInfo (names.at (id), {}, "Test", 0);
        if (id == 0x0003)
            info.addDefaultKeypress ('s', juce::ModifierKeys::commandModifier);
        if (id == 0x1001)
            info.addDefaultKeypress ('z', juce::ModifierKeys::commandModifier);
        if (id == 0x5001)
            info.addDefaultKeypress (juce::KeyPress::spaceKey, 0);
        // Copy, Cut, Delete Selection and Unselect. Paste (0x1005) is not among them, so it stays
        // enabled without a selection.
        const bool selectionCommand = id == 0x1003 || id == 0x1004 || id == 0x1006 || id == 0x100A;
        bool active = true;
        // The four groups of ids do not overlap, so the order of the branches does not matter. An
        // id in none of them keeps the initial true: Redo (0x1002), for example, is enabled even
        // in an untouched project, unlike Undo (0x1001).
        if (id == 0x1001 || id == 0x0003)
            active = state.edited;
        else if (selectionCommand)
            active = state.selection;
        else if (id == 0x5002 || id == 0x5003)
            active = state.playing;
        else if (id == 0x5001 || id == 0x5008)
            active = ! state.playing;
        info.setActive (active);
        // Direct Pitch Editing is the one command of this table that can be ticked, and its tick
        // is read from the editor model instead of from State. While no editor is set, it is
        // unticked.
        info.setTicked (id == 0x2004 && editor != nullptr && editor->getPianoRollModel().modeDirectPitchEditing);
    }

    // Reports success without doing anything; these tests look at how commands are shown, not at
    // what they carry out.
    bool perform (const InvocationInfo&) override { return true; }

    State state;
    BlickBasedEditorModel* editor = nullptr;
    // Keys are the command ids under which the menus ask for their entries, and the texts are what
    // the expected listing shows. The ids from 0x8000 on stand for scripts and are handed out by
    // scriptCommandsInCategory in the fixture. A command added to a menu needs an entry here and a
    // line in the listing.
    std::map<juce::CommandID, juce::String> names {
        { 0x0001, "New" }, { 0x0002, "Open..." }, { 0x0003, "Save" }, { 0x0004, "Save As..." }, { 0x0005, "Import..." },
        { 0x0006, "Import as Tracks..." }, { 0x0007, "Export as Midi..." }, { 0x0008, "Export current group as UST..." },
        { 0x1001, "Undo" }, { 0x1002, "Redo" }, { 0x1003, "Copy" }, { 0x1004, "Cut" }, { 0x1005, "Paste" },
        { 0x1006, "Delete Selection" }, { 0x1007, "Select All" }, { 0x1008, "Select All Parameters" },
        { 0x1009, "Select Parameters for Notes" }, { 0x100A, "Unselect" }, { 0x2001, "Multi-edit Tool" },
        { 0x2002, "Pencil Tool" }, { 0x2003, "Line Tool (Parameters)" }, { 0x2004, "Direct Pitch Editing" },
        { 0x2005, "Show Melody from Other Tracks" }, { 0x2006, "Note Properties Panel" }, { 0x2007, "Voice Panel" },
        { 0x2008, "Library Panel" }, { 0x2009, "Dictionary Panel" }, { 0x200A, "Render Panel" }, { 0x200C, "Settings Panel" },
        { 0x200D, "AI Retakes Panel" }, { 0x3001, "Insert Lyrics..." }, { 0x3002, "Reset Phonemes" }, { 0x3003, "Reset Pitch" },
        { 0x3004, "Reset Timing and Phonemes" }, { 0x3005, "Reset Detuned Notes" }, { 0x3006, "Simplify Parameters" },
        { 0x3007, "Create Anchor Points" }, { 0x3008, "Snap to Grid" }, { 0x3009, "Smart Quantization..." },
        { 0x300A, "Remove Short Silences..." }, { 0x300B, "Transpose..." }, { 0x300C, "Shift Up by an Octave" },
        { 0x300D, "Shift Down by an Octave" }, { 0x300E, "Merge into Group" }, { 0x300F, "Disband Group" },
        { 0x3010, "Dissociate Group" }, { 0x3A01, "Auto Pitch Tuning..." }, { 0x3A02, "Auto Pitch Tuning (Customized Style)..." },
        { 0x3A03, "Rerun with New Random Seed" }, { 0x3A04, "Ornament Selected Notes..." }, { 0x3A07, "Generate a New Take" },
        { 0x3A08, "Select the Next Take" }, { 0x3A09, "Select the Previous Take" }, { 0x3A0A, "Crop to Active Takes" },
        { 0x3A0B, "Crop to Active/Liked Takes" }, { 0x4001, "Current Track: Mute" }, { 0x4002, "Current Track: Solo" },
        { 0x4003, "Current Track: Reset Mixer" }, { 0x4004, "Create a New Track" }, { 0x4005, "Create a New Instrumental Track" },
        { 0x4006, "Go to the Previous Track" }, { 0x4007, "Go to the Next Track" }, { 0x4008, "Go to the Previous Group" },
        { 0x4009, "Go to the Next Group" }, { 0x400A, "Main Group" }, { 0x5001, "Play" }, { 0x5002, "Pause" }, { 0x5003, "Stop" },
        { 0x5004, "Loop Over Selected Notes" }, { 0x5005, "Seek to the Beginning" }, { 0x5006, "Seek to the End" },
        { 0x5007, "Seek to Measure..." }, { 0x5008, "Record" }, { 0x6001, "Rescan" }, { 0x6002, "Open Scripts Folder" },
        { 0x6003, "Abort All Running Scripts" }, { 0x7001, "Show Help (Online)" },
        { 0x7002, "Neural Networks Performance Tuner..." }, { 0x7003, "About" },
        { 0x8000, "Hello" }, { 0x8001, "Chords" }, { 0x8002, "Scales" }, { 0x8003, "Cleanup" },
    };
};

// One line per entry: "-" a separator, "# " a header, "> " a sub-menu (its entries indented),
// then the text, the shortcut in brackets, "(x)" ticked, "(off)" disabled.
juce::StringArray describe (const juce::PopupMenu& menu, juce::ApplicationCommandManager& commands, const juce::String& indent = {})
{
    juce::StringArray lines;
    // The iterator is not recursive, so it visits this level only. The call at the end of the loop
    // descends into sub-menus, which is what lets each level carry its own indent.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            lines.add (indent + "-");
            // A separator is complete as "-"; the marks below do not apply to it.
            continue;
        }
        juce::String line = indent + (item.isSectionHeader ? "# " : item.subMenu != nullptr ? "> " : "") + item.text;
        // Only items backed by a command manager can have a shortcut, and for those the item id is
        // the command id. When several keys are assigned, the first one is shown.
        if (item.commandManager != nullptr)
            if (const auto keys = commands.getKeyMappings()->getKeyPressesAssignedToCommand (item.itemID); ! keys.isEmpty())
                line << " [" << keys[0].getTextDescription() << "]";
        if (item.isTicked)
            line << " (x)";
        // Headers are left out here, so a header line carries no "(off)" whatever its enabled flag
        // says.
        if (! item.isEnabled && ! item.isSectionHeader)
            line << " (off)";
        lines.add (line);
        // A sub-menu's entries follow its own line, two spaces further in. A disabled sub-menu
        // that has no entries is just one line, such as "> Set Voice (off)".
        if (item.subMenu != nullptr)
            lines.addArray (describe (*item.subMenu, commands, indent + "  "));
    }
    return lines;
}

// Joins a menu model to the fake table, an editor, an arrangement grid and a project. The
// callbacks read the fixture's fields at the time they are called, so a test steers the menus by
// assigning to those fields.
struct MainMenuModelTests : ::testing::Test
{
    MainMenuModelTests()
    {
        // Set before the registration below, which already asks the table for the info of each
        // command.
        table.editor = &editor;
        commands.registerAllCommandsForTarget (&table);
        // With the table as first target the manager gets the state of commands from it. Otherwise
        // JUCE would look for a target by keyboard focus, and there is no window here.
        commands.setFirstCommandTarget (&table);
        sources.editor = [this] { return &editor; };
        sources.arrangementCoordinates = [this] { return &arrangement; };
        sources.recentFiles = [this] { return recent; };
        sources.hasUnsavedChanges = [this] { return table.state.edited; };
        // Stands in for the question box: it notes the title and answers at once. The action runs
        // only while discard is true, so false plays the part of "Cancel".
        sources.askDiscardUnsavedChanges = [this] (const juce::String& title, std::function<void()> action)
        {
            asked.add (title);
            if (discard)
                action();
        };
        sources.openProject = [this] (const juce::String& path) { opened.add (path); };
        sources.tracksInDisplayOrder = [this] { return project.getTracksInDisplayOrder(); };
        sources.currentTrack = [this] { return editor.getCurrentTrack(); };
        sources.setCurrentTrack = [this] (Track* t) { editor.setCurrentTrack (t, false); };
        // Ignores the reference and offers a single ticked entry, enough to see that the menu ends
        // up below "Set Voice".
        sources.setVoiceMenu = [] (NoteGroupReference*)
        {
            juce::PopupMenu voices;
            voices.addItem ("(inherit track defaults)", true, true, [] {});
            return voices;
        };
        // Neither sorted nor in one letter case. The expected listing has Basics, tools 9, Tools
        // 10: case is ignored and 9 comes before 10 as a number, where a comparison by characters
        // would put "10" first. The category with the empty name gets no sub-menu; its command,
        // Cleanup, stands directly in the menu after the others.
        sources.scriptCategories = [] { return juce::StringArray ("Tools 10", "", "tools 9", "Basics"); };
        sources.scriptCommandsInCategory = [] (const juce::String& category)
        {
            // 0x7777 has no entry in the command table, and the listing expects just Scales under
            // Tools 10: an id that is not registered leaves no line behind.
            static const std::map<juce::String, juce::Array<juce::CommandID>> scripts {
                { "", { 0x8003 } }, { "Basics", { 0x8000 } }, { "tools 9", { 0x8001 } }, { "Tools 10", { 0x8002, 0x7777 } },
            };
            // Throws for a category that scriptCategories did not name, so a wrong request fails
            // the test.
            return scripts.at (category);
        };
        // The project has a track from the start; its name is what "Go to Track" lists.
        project.getTrack (0)->name = "Lead";
        // Made after all the sources above have been filled in.
        model = std::make_unique<MainMenuModel> (&commands, sources);
    }

    // The index is 0 for every menu, which works because the model goes by the name;
    // MenusAreChosenByNameOnly checks that.
    juce::StringArray menu (const juce::String& name) { return describe (model->getMenuForIndex (0, name), commands); }

    // All menus in the order of the menu bar, each below a line "== name". This is the layout of
    // the long listings in this file.
    juce::StringArray allMenus()
    {
        juce::StringArray lines;
        for (const auto& name : model->getMenuBarNames())
        {
            lines.add ("== " + name);
            lines.addArray (menu (name));
        }
        return lines;
    }

    // Members are destroyed in reverse order, so the model goes first, before the command manager
    // it was given and the fields its callbacks reach through this. The table likewise outlives
    // the manager that has it as first target.
    FakeCommandTable table;
    juce::ApplicationCommandManager commands;
    BlickBasedEditorModel editor;
    // The listing expects "1/4 Quarter (x)" under Arrangement for this grid, and the snapping test
    // changes it separately from the editor's grid.
    CoordinateSystem arrangement { 4, CoordinateState::linkTimeAxisOnly, 1e-8, 1e-6, 1.0, 1.0 };
    Project project;
    // The recent list is input for the menu. The other two are records: the titles of questions
    // asked and the paths opened, in order.
    juce::StringArray recent, asked, opened;
    bool discard = false;
    MainMenuModel::Sources sources;
    std::unique_ptr<MainMenuModel> model;
};
} // namespace main_menu_tests

using namespace main_menu_tests;

// Every menu of a project that was just opened: nothing edited, nothing selected, no track
// entered in the editor yet, no recent files.
const char* const menusOfAnUntouchedProject = R"(== File
New
Open...
> Open Recent... (off)
Save [ctrl + S] (off)
Save As...
-
Import...
Import as Tracks...
> Export
  Export as Midi...
  Export current group as UST...
== Edit
# History
Undo [ctrl + Z] (off)
Redo
-
# Selection
Select All
Select All Parameters
Select Parameters for Notes
Unselect (off)
Delete Selection (off)
-
# Clipboard
Copy (off)
Cut (off)
Paste
== View
# Arrangement
> Snapping
  Full Quarter
  1/2 Quarter
  1/4 Quarter (x)
  1/6 Quarter
  1/8 Quarter
  1/12 Quarter
  1/16 Quarter
  1/24 Quarter
  1/32 Quarter
  Do Not Snap
-
# Piano Roll
> Snapping
  Full Quarter
  1/2 Quarter
  1/4 Quarter (x)
  1/6 Quarter
  1/8 Quarter
  1/12 Quarter
  1/16 Quarter
  1/24 Quarter
  1/32 Quarter
  Do Not Snap
  Adaptive
-
Multi-edit Tool
Pencil Tool
Line Tool (Parameters)
Direct Pitch Editing
Show Melody from Other Tracks
-
# Side Panels
Voice Panel
AI Retakes Panel
Note Properties Panel
Library Panel
Dictionary Panel
Render Panel
Settings Panel
== Modify
# Notes
Insert Lyrics...
-
Reset Phonemes
Reset Pitch
Reset Timing and Phonemes
Reset Detuned Notes
-
# Parameters
Simplify Parameters
Create Anchor Points
-
# Score Making
Snap to Grid
Smart Quantization...
Remove Short Silences...
-
Transpose...
Shift Up by an Octave
Shift Down by an Octave
-
Merge into Group
Disband Group
Dissociate Group
== Auto-Process
# Pitch
Auto Pitch Tuning...
Auto Pitch Tuning (Customized Style)...
Rerun with New Random Seed
-
# Melody
Ornament Selected Notes...
-
# AI Retakes
Generate a New Take
Select the Next Take
Select the Previous Take
Crop to Active Takes
Crop to Active/Liked Takes
== Project
# Tracks
Current Track: Mute
Current Track: Solo
Current Track: Reset Mixer
-
Create a New Track
Create a New Instrumental Track
> Go to Track
  Go to the Previous Track
  Go to the Next Track
  -
  Lead
-
# Groups
> Set Voice (off)
> Go to Group
  Go to the Previous Group
  Go to the Next Group
  -
  Main Group
== Transport
# Playback
Play [spacebar]
Record
Pause (off)
Stop (off)
Loop Over Selected Notes
-
# Position
Seek to the Beginning
Seek to the End
Seek to Measure...
== Scripts
Rescan
Open Scripts Folder
Abort All Running Scripts
-
# Launch Scripts
Scripts folder: <scripts> (off)
> Basics
  Hello
> tools 9
  Chords
> Tools 10
  Scales
Cleanup
== Misc
Show Help (Online)
-
Neural Networks Performance Tuner...
About)";

// The first state is compared as a whole listing. The second is checked by single lines, and the
// third by the full Transport menu, the one menu of this table that playback changes.
TEST_F (MainMenuModelTests, EveryItemWithItsCommandTickAndShortcutInThreeStates)
{
    // The path of the scripts folder differs between machines, so it is replaced by a fixed mark
    // before the comparison.
    EXPECT_EQ (allMenus().joinIntoString ("\n").replace (ApplicationPaths::getScriptsFolder().getFullPathName(), "<scripts>"), menusOfAnUntouchedProject);

    // An open, edited project with a track entered, a selection and direct pitch editing on.
    table.state = { true, true, false };
    recent.add ("/songs/a.qlp");
    // Entering the track is what ticks "Lead" and enables "Set Voice"; in the untouched listing
    // the first is unticked and the second is off.
    editor.setCurrentTrack (project.getTrack (0), true);
    editor.getPianoRollModel().modeDirectPitchEditing = true;
    auto lines = allMenus();
    // The lines are compared whole, so "Copy" is found only when it has no "(off)" behind it. The
    // indent counts as well: "  Lead (x)" has to be inside a sub-menu.
    for (const auto* line : { "> Open Recent...", "  /songs/a.qlp", "Save [ctrl + S]", "Undo [ctrl + Z]", "Unselect", "Delete Selection",
                              "Copy", "Cut", "Direct Pitch Editing (x)", "  Lead (x)", "> Set Voice", "  (inherit track defaults) (x)" })
        EXPECT_TRUE (lines.contains (line)) << line;

    // During playback.
    table.state.playing = true;
    // The edited and selection flags are still true from above. Only playing has changed, which
    // swaps the two pairs: Play and Record go off, Pause and Stop come on.
    lines = menu ("Transport");
    EXPECT_EQ (lines.joinIntoString ("|"), "# Playback|Play [spacebar] (off)|Record (off)|Pause|Stop|Loop Over Selected Notes|-|# Position|"
                                           "Seek to the Beginning|Seek to the End|Seek to Measure...");
}

TEST_F (MainMenuModelTests, MenusAreChosenByNameOnly)
{
    EXPECT_EQ (model->getMenuBarNames(), juce::StringArray ("File", "Edit", "View", "Modify", "Auto-Process", "Project", "Transport", "Scripts", "Misc"));
    // Index 2 is the place of "View" in the bar, yet the Scripts menu is expected: the name wins
    // over the index.
    EXPECT_EQ (describe (model->getMenuForIndex (2, "Scripts"), commands), menu ("Scripts"));
    // Index 7 is the right place for Scripts, but the name differs in case. Names have to match
    // exactly, and an unknown one gives an empty menu.
    EXPECT_EQ (describe (model->getMenuForIndex (7, "scripts"), commands).size(), 0);
    EXPECT_EQ (describe (model->getMenuForIndex (0, "Help"), commands).size(), 0);
}

TEST_F (MainMenuModelTests, RecentFiles)
{
    // The two paths sit on either side of the limit: 1 + 84 = 85 characters stay as they are, and
    // 1 + 40 + 45 = 86 get shortened.
    const auto path85 = "/" + juce::String::repeatedString ("a", 84);
    const auto path86 = "/" + juce::String::repeatedString ("b", 40) + juce::String::repeatedString ("c", 45);
    EXPECT_EQ (MainMenuModel::shortenedPath (path85), path85);
    const auto shown = MainMenuModel::shortenedPath (path86);
    EXPECT_EQ (shown.length(), 85);
    // The first 40 characters, five for " ... ", and the last 40 (86 - 46) make 85. Six
    // characters, at positions 40 to 45, give way to five, so even a path one over the limit comes
    // out shorter.
    EXPECT_EQ (shown, path86.substring (0, 40) + " ... " + path86.substring (46));

    recent.add (path86);
    // Builds the File menu anew on each call and runs the action of the first recent file. The
    // item is found by its shortened text, the form the menu shows.
    const auto choose = [this]
    {
        const auto file = model->getMenuForIndex (0, "File");
        // The recent files are in a sub-menu, so the iterator has to be recursive. The menu is
        // kept in a variable because the iterator refers to it while it runs.
        juce::PopupMenu::MenuItemIterator it (file, true);
        while (it.next())
            if (it.getItem().text == MainMenuModel::shortenedPath (recent[0]))
                return it.getItem().action();
        FAIL() << "no recent file item";
    };
    choose();
    EXPECT_EQ (opened, juce::StringArray (path86)); // the full path opens
    // Nothing was edited, so the file opens without a question.
    EXPECT_TRUE (asked.isEmpty());

    // With unsaved changes the user is asked first; "Cancel" opens nothing.
    table.state.edited = true;
    choose();
    EXPECT_EQ (asked, juce::StringArray ("Open Recent"));
    EXPECT_EQ (opened.size(), 1);
    discard = true;
    // The same question now runs its action, and the file is opened a second time.
    choose();
    EXPECT_EQ (opened.size(), 2);
}

TEST_F (MainMenuModelTests, SnappingChoicesSetTheirCoordinateSystem)
{
    // The flag decides about the extra entry "Adaptive": ten choices without it, eleven with it,
    // as in the two Snapping lists of the View menu.
    auto arrangementChoices = model->getSnappingSubMenu (&arrangement, false);
    EXPECT_EQ (describe (arrangementChoices, commands).size(), 10);
    EXPECT_EQ (describe (model->getSnappingSubMenu (&editor.getCoordinateSystem(), true), commands).size(), 11);

    for (juce::PopupMenu::MenuItemIterator it (arrangementChoices); it.next();)
        if (it.getItem().text == "1/16 Quarter")
            it.getItem().action();
    // The number below the fraction is the value set: "1/16 Quarter" gives 16. The editor's grid
    // keeps its 4, so each sub-menu acts only on the coordinate system it was built for.
    EXPECT_EQ (arrangement.getSnapping(), 16);
    EXPECT_EQ (editor.getCoordinateSystem().getSnapping(), 4);

    arrangement.setSnapping (3); // not a choice: nothing ticked
    // The sub-menu is requested again because arrangementChoices still carries the ticks from when
    // it was built.
    EXPECT_FALSE (describe (model->getSnappingSubMenu (&arrangement, false), commands).joinIntoString ("|").contains ("(x)"));
}

TEST_F (MainMenuModelTests, InstrumentalTracksAreNotListed)
{
    project.getTrack (0)->mainRef.isInstrumental = true;
    juce::StringArray trackMenu;
    for (const auto& line : menu ("Project"))
        if (line.startsWith ("  ") && trackMenu.size() < 3 && ! line.contains ("Group"))
            trackMenu.add (line);
    EXPECT_EQ (trackMenu, juce::StringArray ("  Go to the Previous Track", "  Go to the Next Track", "  -"));
}

namespace main_menu_tests
{
// Renders the menus of the application model from ApplicationModelFixture, using its own command
// manager, so shortcuts and enabled states come from the real commands.
struct StudioMainMenu : ql::testing::ApplicationModelFixture
{
    // Same layout as MainMenuModelTests::allMenus, so the two long listings can be read side by
    // side.
    juce::StringArray allMenus()
    {
        auto& menus = *model->getMainMenuModel();
        juce::StringArray lines;
        for (const auto& name : menus.getMenuBarNames())
        {
            lines.add ("== " + name);
            lines.addArray (describe (menus.getMenuForIndex (0, name), *model->getCommandManager()));
        }
        return lines;
    }
};
} // namespace main_menu_tests

// The studio's own command table behind the menus, in the three states a user meets most.
TEST_F (StudioMainMenu, EveryItemWithItsCommandTickAndShortcut)
{
    // A new, empty project.
    EXPECT_EQ (allMenus().joinIntoString ("\n").replace (ApplicationPaths::getScriptsFolder().getFullPathName(), "<scripts>"), R"(== File
New [ctrl + N]
Open... [ctrl + O]
> Open Recent... (off)
Save [ctrl + S]
Save As... [ctrl + shift + S]
-
Import... [ctrl + shift + I]
Import as Tracks...
> Export
  Export as Midi...
  Export current group as UST...
== Edit
# History
Undo [ctrl + Z] (off)
Redo [ctrl + Y] (off)
-
# Selection
Select All [ctrl + A]
Select All Parameters [ctrl + shift + A]
Select Parameters for Notes [ctrl + alt + A]
Unselect [escape] (off)
Delete Selection [delete] (off)
-
# Clipboard
Copy [ctrl + C] (off)
Cut [ctrl + X] (off)
Paste [ctrl + V] (off)
== View
# Arrangement
> Snapping
  Full Quarter
  1/2 Quarter
  1/4 Quarter (x)
  1/6 Quarter
  1/8 Quarter
  1/12 Quarter
  1/16 Quarter
  1/24 Quarter
  1/32 Quarter
  Do Not Snap
-
# Piano Roll
> Snapping
  Full Quarter
  1/2 Quarter
  1/4 Quarter (x)
  1/6 Quarter
  1/8 Quarter
  1/12 Quarter
  1/16 Quarter
  1/24 Quarter
  1/32 Quarter
  Do Not Snap
  Adaptive
-
Multi-edit Tool [alt + 1] (x)
Pencil Tool [alt + 2]
Line Tool (Parameters) [alt + 3]
Direct Pitch Editing
Show Melody from Other Tracks (x)
-
# Side Panels
Voice Panel
AI Retakes Panel
Note Properties Panel [ctrl + B]
Library Panel
Dictionary Panel
Render Panel
Settings Panel
== Modify
# Notes
Insert Lyrics... [ctrl + L] (off)
-
Reset Phonemes (off)
Reset Pitch (off)
Reset Timing and Phonemes (off)
Reset Detuned Notes (off)
-
# Parameters
Simplify Parameters [alt + S] (off)
Create Anchor Points [alt + A] (off)
-
# Score Making
Snap to Grid [ctrl + G] (off)
Smart Quantization... (off)
Remove Short Silences... (off)
-
Transpose... [ctrl + T] (off)
Shift Up by an Octave [ctrl + U] (off)
Shift Down by an Octave [ctrl + D] (off)
-
Merge into Group [alt + G] (off)
Disband Group [alt + D] (off)
Dissociate Group (off)
== Auto-Process
# Pitch
Auto Pitch Tuning... (off)
Auto Pitch Tuning (Customized Style)... (off)
Rerun with New Random Seed [alt + R] (off)
-
# Melody
Ornament Selected Notes... (off)
-
# AI Retakes
Generate a New Take [alt + T] (off)
Select the Next Take (off)
Select the Previous Take (off)
Crop to Active Takes [shift + alt + T] (off)
Crop to Active/Liked Takes (off)
== Project
# Tracks
Current Track: Mute
Current Track: Solo
Current Track: Reset Mixer
-
Create a New Track
Create a New Instrumental Track
> Go to Track
  Go to the Previous Track
  Go to the Next Track
  -
  Unnamed Track (x)
-
# Groups
> Set Voice (off)
> Go to Group
  Go to the Previous Group (off)
  Go to the Next Group (off)
  -
  Main Group (x)
== Transport
# Playback
Play [spacebar]
Record [numpad *]
Pause [spacebar] (off)
Stop [ctrl + spacebar] (off)
Loop Over Selected Notes (off)
-
# Position
Seek to the Beginning
Seek to the End [ctrl + end]
Seek to Measure...
== Scripts
Rescan
Open Scripts Folder
Abort All Running Scripts (off)
-
# Launch Scripts
Scripts folder: <scripts> (off)
== Misc
Show Help (Online) (off)
-
Neural Networks Performance Tuner...
About)");

    // An opened project with a selected note.
    const auto path = file ("song.qlp").getFullPathName();
    // Saving first gives openProject a file to open, and the opened path then has to show up under
    // "Open Recent...".
    model->saveProjectAs (path);
    model->openProject (path);
    // Fetched after opening, so that the note goes into the project that is open now.
    auto& group = project().getTrack (0)->mainGroup;
    group.addNote (std::make_unique<Note>(), -1, false);
    // A selected note is what the commands below depend on: all of them are "(off)" in the listing
    // of the empty project.
    model->getBlickBasedEditorModel()->getSelection().selectNote (group.getNote (0));
    auto lines = allMenus();
    // The path is expected in full, which holds up to 85 characters; a longer one would be listed
    // in its shortened form.
    for (const auto& line : juce::StringArray { "> Open Recent...", "  " + path, "Copy [ctrl + C]", "Cut [ctrl + X]", "Delete Selection [delete]",
                                                "Unselect [escape]", "Transpose... [ctrl + T]", "Insert Lyrics... [ctrl + L]" })
        EXPECT_TRUE (lines.contains (line)) << line;

    // The pencil, direct pitch editing and no outline of the other tracks; the arrangement's grid.
    auto& roll = model->getBlickBasedEditorModel()->getPianoRollModel();
    // Freehand moves the tick from the Multi-edit Tool to the Pencil Tool. Since whole lines are
    // compared, "Multi-edit Tool [alt + 1]" is found only once its "(x)" is gone.
    roll.setFreehand (true);
    roll.modeDirectPitchEditing = true;
    roll.showMelodyOutline = false;
    lines = allMenus();
    for (const auto* line : { "Multi-edit Tool [alt + 1]", "Pencil Tool [alt + 2] (x)", "Direct Pitch Editing (x)", "Show Melody from Other Tracks" })
        EXPECT_TRUE (lines.contains (line)) << line;
    const auto view = model->getMainMenuModel()->getMenuForIndex (0, "View");
    // The recursive iterator reaches into both Snapping sub-menus, and each has a "1/8 Quarter".
    // Without the break the piano roll's grid would be changed too.
    for (juce::PopupMenu::MenuItemIterator it (view, true); it.next();)
        if (it.getItem().text == "1/8 Quarter")
        {
            it.getItem().action(); // the arrangement's comes first
            break;
        }
    EXPECT_EQ (model->getArrangementViewModel()->getCoordinateSystem().getSnapping(), 8);

    // During playback.
    model->getPlaybackModel().play (false, true);
    lines = allMenus();
    // The reverse of the first listing, where Play and Record are enabled and Pause and Stop are
    // off.
    for (const auto* line : { "Play [spacebar] (off)", "Record [numpad *] (off)", "Pause [spacebar]", "Stop [ctrl + spacebar]" })
        EXPECT_TRUE (lines.contains (line)) << line;
    // Ends playback before the fixture is torn down.
    model->getPlaybackModel().stop();
}
