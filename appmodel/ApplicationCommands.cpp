/*
 * Answers JUCE's questions about the program's commands from one static table, whose rows pair an
 * id with a label, default keys, an enabling rule and a tick rule. When JUCE asks about an id,
 * getCommandInfo finds its row, takes a snapshot of the model in a CommandState and lets that
 * judge the rules. Edits still in progress in the track editor then switch whole categories off,
 * whatever the row's rule says. Categories and the window's share of the commands follow from the
 * numeric ids, so the numbering carries meaning.
 */
#include "appmodel/ApplicationCommands.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationUIModel.h"
#include "appmodel/HelpPage.h"
#include "model/Track.h"
#include "scripting/manager/ScriptManager.h"
#include "appmodel/panels/SidePanelKinds.h"

namespace
{
// The condition under which a command is enabled. Each value has its case in
// CommandState::isActive; a value without one would fall through to false there and leave its
// commands greyed out for good.
enum class Active
{
    always,
    undo,
    redo,
    anySelection,
    clipboardFilled,
    notes,
    points,
    notesOrGroups,
    groups,
    autoPitch,
    autoPitchWithNetwork,
    notesWithOrnamentation,
    takes,
    previousGroup,
    nextGroup,
    transportIdle,
    transportRunning,
    scriptsRunning,
    helpPageNamed
};

// What puts a tick beside a command. panel is the exception: CommandState::isTicked cannot judge
// it, so it only marks the row and getCommandInfo looks the panel up by its command id.
enum class Tick
{
    none,
    multiEditTool,
    pencilTool,
    directPitchEditing,
    melodyOutline,
    panel,
    muted,
    soloed,
    mainGroup
};

// commandModifier is Command on macOS and Ctrl elsewhere, so a row written with ctrl follows the
// platform's habit.
constexpr int ctrl = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier, alt = juce::ModifierKeys::altModifier;

// One row of the table. The rows are brace-initialised by position, so the order of the fields
// here has to match theirs.
struct CommandEntry
{
    juce::CommandID id;
    const char* name;
    Active active;
    Tick tick;
    // Default shortcuts, none or several: Redo has two, Import as Tracks an empty list.
    std::vector<juce::KeyPress> keys;
};

// The zero text character makes JUCE compare key code and modifiers alone, whatever character the
// keyboard layout yields. JUCE also ignores the case of letter codes, so a lower-case 's' serves
// for Save and, with shift, for Save As.
juce::KeyPress key (int code, int modifiers = 0)
{
    return juce::KeyPress (code, juce::ModifierKeys (modifiers), 0);
}

const std::vector<CommandEntry>& commandTable()
{
    using C = ApplicationCommands;
    // Built at the first call and kept for the life of the program, so references to its rows stay
    // valid. The order of the rows is the order getAllCommands reports. The plain space key stands
    // in two rows, Play and Pause; this works because transportIdle and transportRunning are exact
    // opposites and JUCE passes over a disabled command when it looks for one to take the key.
    static const std::vector<CommandEntry> table {
        { C::fileNew, "New", Active::always, Tick::none, { key ('n', ctrl) } },
        { C::fileOpen, "Open...", Active::always, Tick::none, { key ('o', ctrl) } },
        { C::fileSave, "Save", Active::always, Tick::none, { key ('s', ctrl) } },
        { C::fileSaveAs, "Save As...", Active::always, Tick::none, { key ('s', ctrl | shift) } },
        { C::fileImport, "Import...", Active::always, Tick::none, { key ('i', ctrl | shift) } },
        { C::fileImportAsTracks, "Import as Tracks...", Active::always, Tick::none, {} },
        { C::fileExportMidi, "Export as Midi...", Active::always, Tick::none, {} },
        { C::fileExportUST, "Export current group as UST...", Active::always, Tick::none, {} },
        { C::editUndo, "Undo", Active::undo, Tick::none, { key ('z', ctrl) } },
        { C::editRedo, "Redo", Active::redo, Tick::none, { key ('y', ctrl), key ('z', ctrl | shift) } },
        { C::editCopy, "Copy", Active::anySelection, Tick::none, { key ('c', ctrl) } },
        { C::editCut, "Cut", Active::anySelection, Tick::none, { key ('x', ctrl) } },
        { C::editPaste, "Paste", Active::clipboardFilled, Tick::none, { key ('v', ctrl) } },
        { C::editDelete, "Delete Selection", Active::anySelection, Tick::none, { key (juce::KeyPress::deleteKey) } },
        { C::editSelectAll, "Select All", Active::always, Tick::none, { key ('a', ctrl) } },
        { C::editSelectAllParameters, "Select All Parameters", Active::always, Tick::none, { key ('a', ctrl | shift) } },
        { C::editSelectParametersForNotes, "Select Parameters for Notes", Active::always, Tick::none, { key ('a', ctrl | alt) } },
        { C::editUnselect, "Unselect", Active::anySelection, Tick::none, { key (juce::KeyPress::escapeKey) } },
        { C::viewMultiEditTool, "Multi-edit Tool", Active::always, Tick::multiEditTool, { key ('1', alt) } },
        { C::viewPencilTool, "Pencil Tool", Active::always, Tick::pencilTool, { key ('2', alt) } },
        { C::viewLineTool, "Line Tool (Parameters)", Active::always, Tick::none, { key ('3', alt) } },
        { C::viewDirectPitchEditing, "Direct Pitch Editing", Active::always, Tick::directPitchEditing, {} },
        { C::viewMelodyOutline, "Show Melody from Other Tracks", Active::always, Tick::melodyOutline, {} },
        { C::viewNotePropertiesPanel, "Note Properties Panel", Active::always, Tick::panel, { key ('b', ctrl) } },
        { C::viewVoicePanel, "Voice Panel", Active::always, Tick::panel, {} },
        { C::viewLibraryPanel, "Library Panel", Active::always, Tick::panel, {} },
        { C::viewDictionaryPanel, "Dictionary Panel", Active::always, Tick::panel, {} },
        { C::viewRenderPanel, "Render Panel", Active::always, Tick::panel, {} },
        { C::viewSettingsPanel, "Settings Panel", Active::always, Tick::panel, {} },
        { C::viewRetakesPanel, "AI Retakes Panel", Active::always, Tick::panel, {} },
        { C::modifyInsertLyrics, "Insert Lyrics...", Active::notes, Tick::none, { key ('l', ctrl) } },
        { C::modifyResetPhonemes, "Reset Phonemes", Active::notes, Tick::none, {} },
        { C::modifyResetPitch, "Reset Pitch", Active::notes, Tick::none, {} },
        { C::modifyResetTimingAndPhonemes, "Reset Timing and Phonemes", Active::notes, Tick::none, {} },
        { C::modifyResetDetune, "Reset Detuned Notes", Active::notes, Tick::none, {} },
        { C::modifySimplifyParameters, "Simplify Parameters", Active::points, Tick::none, { key ('s', alt) } },
        { C::modifyCreateAnchorPoints, "Create Anchor Points", Active::notes, Tick::none, { key ('a', alt) } },
        { C::modifySnapToGrid, "Snap to Grid", Active::notesOrGroups, Tick::none, { key ('g', ctrl) } },
        { C::modifySmartQuantization, "Smart Quantization...", Active::notes, Tick::none, {} },
        { C::modifyRemoveShortSilences, "Remove Short Silences...", Active::notes, Tick::none, {} },
        { C::modifyTranspose, "Transpose...", Active::notesOrGroups, Tick::none, { key ('t', ctrl) } },
        { C::modifyOctaveUp, "Shift Up by an Octave", Active::notesOrGroups, Tick::none, { key ('u', ctrl) } },
        { C::modifyOctaveDown, "Shift Down by an Octave", Active::notesOrGroups, Tick::none, { key ('d', ctrl) } },
        { C::modifyMergeIntoGroup, "Merge into Group", Active::notes, Tick::none, { key ('g', alt) } },
        { C::modifyDisbandGroup, "Disband Group", Active::groups, Tick::none, { key ('d', alt) } },
        { C::modifyDissociateGroup, "Dissociate Group", Active::groups, Tick::none, {} },
        { C::autoPitchTuning, "Auto Pitch Tuning...", Active::autoPitch, Tick::none, {} },
        { C::autoPitchTuningCustomStyle, "Auto Pitch Tuning (Customized Style)...", Active::autoPitchWithNetwork, Tick::none, {} },
        { C::autoPitchRerun, "Rerun with New Random Seed", Active::autoPitch, Tick::none, { key ('r', alt) } },
        { C::autoOrnament, "Ornament Selected Notes...", Active::notesWithOrnamentation, Tick::none, {} },
        { C::autoRecomputePitch, "Recompute Pitch for Selected Notes", Active::notes, Tick::none, {} },
        { C::autoResetInstantPitch, "Reset Pitch under Instant Mode", Active::notes, Tick::none, {} },
        { C::autoGenerateTake, "Generate a New Take", Active::takes, Tick::none, { key ('t', alt) } },
        { C::autoNextTake, "Select the Next Take", Active::takes, Tick::none, {} },
        { C::autoPreviousTake, "Select the Previous Take", Active::takes, Tick::none, {} },
        { C::autoCropToActiveTakes, "Crop to Active Takes", Active::takes, Tick::none, { key ('t', shift | alt) } },
        { C::autoCropToActiveOrLikedTakes, "Crop to Active/Liked Takes", Active::takes, Tick::none, {} },
        { C::projectMute, "Current Track: Mute", Active::always, Tick::muted, {} },
        { C::projectSolo, "Current Track: Solo", Active::always, Tick::soloed, {} },
        { C::projectResetMixer, "Current Track: Reset Mixer", Active::always, Tick::none, {} },
        { C::projectNewTrack, "Create a New Track", Active::always, Tick::none, {} },
        { C::projectNewInstrumentalTrack, "Create a New Instrumental Track", Active::always, Tick::none, {} },
        { C::projectPreviousTrack, "Go to the Previous Track", Active::always, Tick::none, {} },
        { C::projectNextTrack, "Go to the Next Track", Active::always, Tick::none, {} },
        { C::projectPreviousGroup, "Go to the Previous Group", Active::previousGroup, Tick::none, {} },
        { C::projectNextGroup, "Go to the Next Group", Active::nextGroup, Tick::none, {} },
        { C::projectMainGroup, "Main Group", Active::always, Tick::mainGroup, {} },
        { C::transportPlay, "Play", Active::transportIdle, Tick::none, { key (juce::KeyPress::spaceKey) } },
        { C::transportPause, "Pause", Active::transportRunning, Tick::none, { key (juce::KeyPress::spaceKey) } },
        { C::transportStop, "Stop", Active::transportRunning, Tick::none, { key (juce::KeyPress::spaceKey, ctrl) } },
        { C::transportLoopSelection, "Loop Over Selected Notes", Active::notes, Tick::none, {} },
        { C::transportSeekBeginning, "Seek to the Beginning", Active::always, Tick::none, {} },
        { C::transportSeekEnd, "Seek to the End", Active::always, Tick::none, { key (juce::KeyPress::endKey, ctrl) } },
        { C::transportSeekMeasure, "Seek to Measure...", Active::always, Tick::none, {} },
        { C::transportRecord, "Record", Active::transportIdle, Tick::none, { key (juce::KeyPress::numberPadMultiply) } },
        { C::scriptsRescan, "Rescan", Active::always, Tick::none, {} },
        { C::scriptsOpenFolder, "Open Scripts Folder", Active::always, Tick::none, {} },
        { C::scriptsAbortAll, "Abort All Running Scripts", Active::scriptsRunning, Tick::none, {} },
        { C::miscHelp, "Show Help (Online)", Active::helpPageNamed, Tick::none, {} },
        { C::miscPerformanceTuner, "Neural Networks Performance Tuner...", Active::always, Tick::none, {} },
        { C::miscAbout, "About", Active::always, Tick::none, {} },
    };
    return table;
}

// The state the rules read, taken once per query.
struct CommandState
{
    // The defaults describe a model without a track editor: nothing selected, no voice, no current
    // track.
    bool notesSelected = false, groupsSelected = false, pointsSelected = false;
    bool anySelection = false, unfinishedEdits = false;
    bool clipboardFilled = false, transportRunning = false;
    // The two instant flags are separate because a selection can mix both kinds of note; then both
    // are true.
    bool voiceSet = false, someInstantOff = false, someInstantOn = false;
    bool muted = false, soloed = false;
    // -1 stands for no editor, 0 for the main group.
    int groupIndex = -1, groupCount = 0;
    // Borrowed for the length of one query. Null without a track editor, hence the checks in
    // isActive and isTicked.
    BlickBasedEditorModel* editorModel = nullptr;

    explicit CommandState (ApplicationModel& m)
    {
        auto* model = &m;
        clipboardFilled = model->getClipboard().hasGroups() || model->getClipboard().hasNotes() || model->getClipboard().hasParameterPoints();
        const auto status = model->getPlaybackModel().getStatus();
        // Recording and looping count as running too, which offers Pause and Stop and withholds
        // Record while they last.
        transportRunning = status == PlaybackModel::playing || status == PlaybackModel::recording || status == PlaybackModel::looping;

        auto* editor = model->getBlickBasedEditorModel();
        auto* arrangement = model->getArrangementViewModel();
        // Clipboard and transport are already read, as they exist without an editor. The fields
        // below keep their defaults, so the rules about selected notes, groups and points answer
        // no.
        if (editor == nullptr)
            return;
        editorModel = editor;
        // Without the arrangement (the user closed it) only the track editor's selection counts.
        const auto arrangementGroups = arrangement != nullptr && ! arrangement->getSelection().getSelectedGroupReferences().empty();
        const auto arrangementContent = arrangement != nullptr && arrangement->getSelection().hasSelectedContent();
        const auto& selection = editor->getSelection();
        const auto notes = selection.getSelectedNotes();
        notesSelected = ! notes.empty();
        // Groups can be selected in either view and one is enough; notes and points are taken from
        // the track editor alone.
        groupsSelected = ! selection.getSelectedGroupReferences().empty() || arrangementGroups;
        // The presence of an entry is not enough: only one with times in it counts as selected
        // points.
        for (const auto& points : selection.getSelectedPoints())
            pointsSelected = pointsSelected || ! points.times.empty();
        anySelection = selection.hasSelectedContent() || arrangementContent;
        // Read here but applied in getCommandInfo, where it overrules the row's own rule.
        unfinishedEdits = selection.hasUnfinishedEdits();
        // The conditional picks which flag to set. Three notes of which one is in instant mode set
        // both flags, and Active::autoPitch then answers no: it wants every selected note out of
        // that mode.
        for (const auto* note : notes)
            (note->isInstantMode() ? someInstantOn : someInstantOff) = true;
        // A reference whose effective database has no name counts as having no voice, as does the
        // lack of a current reference.
        if (auto* reference = editor->getCurrentReference())
            voiceSet = reference->getEffectiveDatabase().name.isNotEmpty();
        // Without a current track mute and solo stay unticked, and groupCount stays 0, so
        // nextGroup answers no.
        if (auto* track = editor->getCurrentTrack())
        {
            muted = track->mixer.mute;
            soloed = track->mixer.solo;
            groupCount = track->getNumGroupReferences();
        }
        groupIndex = editor->getCurrentGroupIndex();
    }

    // Judges a rule from the snapshot where it can. Undo, redo, the pitch and ornamentation
    // models, takes, running scripts and the help address are asked for live, and only when the
    // rule needs them. With no default in the switch, compilers can warn about a new value that
    // has no case.
    bool isActive (Active rule, const ApplicationModel& model) const
    {
        switch (rule)
        {
            case Active::always: return true;
            case Active::undo: return model.canUndo();
            case Active::redo: return model.canRedo();
            case Active::anySelection: return anySelection;
            case Active::clipboardFilled: return clipboardFilled;
            case Active::notes: return notesSelected;
            case Active::points: return pointsSelected;
            case Active::notesOrGroups: return notesSelected || groupsSelected;
            case Active::groups: return groupsSelected;
            case Active::autoPitch: return notesSelected && voiceSet && someInstantOff && ! someInstantOn;
            // Asks the autoPitch rule again instead of repeating it, so a change there carries
            // over to the customized style.
            case Active::autoPitchWithNetwork: return isActive (Active::autoPitch, model) && model.hasPitchModel();
            case Active::notesWithOrnamentation: return notesSelected && model.hasOrnamentationModel();
            case Active::takes: return editorModel != nullptr && editorModel->canGenerateTakes();
            case Active::previousGroup: return groupIndex != 0;
            // With a groupCount of 2, indexes 0 (the main group) and 1 have a next group and 2 has
            // none. The first test turns away -1.
            case Active::nextGroup: return groupIndex >= 0 && groupIndex < groupCount;
            case Active::transportIdle: return ! transportRunning;
            case Active::transportRunning: return transportRunning;
            case Active::scriptsRunning: return ! model.getScriptManager().getRunningScriptCommands().isEmpty();
            case Active::helpPageNamed: return HelpPage::getAddress().isNotEmpty();
        }
        return false;
    }

    // Works without an editor: the tool and view modes check editorModel first, and a groupIndex
    // of -1 is not the main group.
    bool isTicked (Tick rule) const
    {
        switch (rule)
        {
            case Tick::muted: return muted;
            case Tick::soloed: return soloed;
            case Tick::mainGroup: return groupIndex == 0;
            // Both tools read the same flag, one negated, so exactly one of them is ticked
            // whenever there is an editor.
            case Tick::multiEditTool: return editorModel != nullptr && ! editorModel->getPianoRollModel().modeFreehand;
            case Tick::pencilTool: return editorModel != nullptr && editorModel->getPianoRollModel().modeFreehand;
            case Tick::directPitchEditing: return editorModel != nullptr && editorModel->getPianoRollModel().modeDirectPitchEditing;
            case Tick::melodyOutline: return editorModel != nullptr && editorModel->getPianoRollModel().showMelodyOutline;
            // A panel's tick depends on its command (getCommandInfo).
            case Tick::none:
            case Tick::panel: return false;
        }
        return false;
    }
};

// The names must match what getCategory returns letter for letter; a category renamed there alone
// would slip past this check. File, View, Transport and Misc stay usable in the middle of an edit,
// while Undo, being in Edit, does not.
bool isOverriddenByUnfinishedEdits (const juce::String& category)
{
    return category == "Edit" || category == "Modify" || category == "Auto-Process" || category == "Project" || category == "Scripts";
}
} // namespace

// Keeps a plain reference to the model, which therefore has to outlive this object.
ApplicationCommands::ApplicationCommands (ApplicationModel& model) : owner (model)
{
    setParent (&model);
}

// JUCE walks from target to target until one lists the id, so an id without a row in commandTable
// is tried on the script manager next.
juce::ApplicationCommandTarget* ApplicationCommands::getNextCommandTarget()
{
    // The user scripts' commands.
    return &owner.getScriptManager();
}

// JUCE takes this list as the ids this target handles. A new enum value does nothing here until it
// has a row in the table.
void ApplicationCommands::getAllCommands (juce::Array<juce::CommandID>& ids)
{
    for (const auto& entry : commandTable())
        ids.add (entry.id);
}

juce::String ApplicationCommands::getCategory (juce::CommandID id)
{
    // Has to come before the switch, because the Auto-Process block lies inside Modify's. 0x3A01
    // >> 8 is 0x3A, but 0x3A01 >> 12 is 0x3 and would come out as Modify. 0x3010 >> 8 is 0x30 and
    // goes on to the switch.
    if ((id >> 8) == 0x3A)
        return "Auto-Process";
    // For a four-digit id the shift leaves the first hex digit: 0x200D gives 0x2, View. Longer ids
    // fall to the default.
    switch (id >> 12)
    {
        case 0x0: return "File";
        case 0x1: return "Edit";
        case 0x2: return "View";
        case 0x3: return "Modify";
        case 0x4: return "Project";
        case 0x5: return "Transport";
        case 0x6: return "Scripts";
        case 0x7: return "Misc";
        default: return {};
    }
}

void ApplicationCommands::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    const auto& table = commandTable();
    const auto entry = std::find_if (table.begin(), table.end(), [id] (const CommandEntry& e) { return e.id == id; });
    // An id outside the table leaves info exactly as the caller set it up.
    if (entry == table.end())
        return;

    const auto category = getCategory (id);
    // The zero flags wipe any earlier disabled or ticked state, so this has to run before
    // setActive and setTicked, which change single flags.
    info.setInfo (entry->name, {}, category, 0);
    // One snapshot serves both the enabling and the tick rule. It is taken anew for each id asked
    // about, so its constructor runs often and should stay cheap.
    const CommandState state (owner);
    auto active = state.isActive (entry->active, owner);
    // Can switch a command off but not on. With a note selected and an edit unfinished, Copy's own
    // rule says yes, yet it belongs to Edit and comes out disabled; Play is not affected.
    if (state.unfinishedEdits && isOverriddenByUnfinishedEdits (category))
        active = false;
    info.setActive (active);
    // The tick shows whether the side container holds a panel of this kind. It is settled here
    // because the rule alone does not say which command, and so which panel, is meant.
    if (const auto* panel = getPanelKind (id); panel != nullptr && entry->tick == Tick::panel)
        info.setTicked (owner.getUIModel().getSidePanelContainer().hasItemOfType (*panel));
    else
        info.setTicked (state.isTicked (entry->tick));
    for (const auto& k : entry->keys)
        info.addDefaultKeypress (k.getKeyCode(), k.getModifiers());
}

// No rule is checked here: JUCE asks getCommandInfo before it invokes a target, and a direct call
// bypasses that. The event holds its own copy of the invocation info, so it does not depend on the
// caller's.
bool ApplicationCommands::perform (const InvocationInfo& info)
{
    sendEvent (std::make_unique<EventCommandFired> (info));
    return true;
}

// Returns addresses of static members, which the caller does not own. A new panel command needs a
// case here as well as Tick::panel in its row: without the case getCommandInfo falls back to
// isTicked, which answers false for panel.
const SidePanelItemType* ApplicationCommands::getPanelKind (juce::CommandID id)
{
    switch (id)
    {
        case viewNotePropertiesPanel: return &NotePropertiesModel::itemType;
        case viewVoicePanel: return &VoicePanelModel::itemType;
        case viewLibraryPanel: return &LibraryPanelModel::itemType;
        case viewDictionaryPanel: return &DictionaryPanelModel::itemType;
        case viewRenderPanel: return &RenderPanelModel::itemType;
        case viewSettingsPanel: return &SettingsPanelModel::itemType;
        case viewRetakesPanel: return &DigitalRetakesModel::itemType;
        default: return nullptr;
    }
}

// Tests ranges, so it leans on the numbering of CommandIDs. editCopy (0x1003) to editUnselect
// (0x100A) leaves out Undo and Redo at 0x1001 and 0x1002, which stay with the model. The view
// range runs from 0x2001 to 0x200D. An id added inside a range becomes a window command without
// any change here.
bool ApplicationCommands::isWindowCommand (juce::CommandID id)
{
    return (id >= editCopy && id <= editUnselect) || (id >= viewMultiEditTool && id <= viewRetakesPanel)
           || (id >= miscHelp && id <= miscAbout);
}
