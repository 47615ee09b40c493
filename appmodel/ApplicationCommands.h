// The command table of one application model: every command id with its name, category and
// default keys, and whether it is active or ticked, recomputed from the model at each query.
// Performing a command only fires EventCommandFired; the application model (first) and the
// window (afterwards) carry it out. The model's child of kind 0; message thread only.
#pragma once

#include "model/NestedObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ApplicationModel;

class SidePanelItemType;

class ApplicationCommands : public juce::ApplicationCommandTarget, public NestedObject
{
public:
    enum CommandIDs
    {
        fileNew = 0x0001,
        fileOpen = 0x0002,
        fileSave = 0x0003,
        fileSaveAs = 0x0004,
        fileImport = 0x0005,
        fileImportAsTracks = 0x0006,
        fileExportMidi = 0x0007,
        fileExportUST = 0x0008,
        editUndo = 0x1001,
        editRedo = 0x1002,
        editCopy = 0x1003,
        editCut = 0x1004,
        editPaste = 0x1005,
        editDelete = 0x1006,
        editSelectAll = 0x1007,
        editSelectAllParameters = 0x1008,
        editSelectParametersForNotes = 0x1009,
        editUnselect = 0x100A,
        viewMultiEditTool = 0x2001,
        viewPencilTool = 0x2002,
        viewLineTool = 0x2003,
        viewDirectPitchEditing = 0x2004,
        viewMelodyOutline = 0x2005,
        viewNotePropertiesPanel = 0x2006,
        viewVoicePanel = 0x2007,
        viewLibraryPanel = 0x2008,
        viewDictionaryPanel = 0x2009,
        viewRenderPanel = 0x200A,
        viewSettingsPanel = 0x200C,
        viewRetakesPanel = 0x200D,
        modifyInsertLyrics = 0x3001,
        modifyResetPhonemes = 0x3002,
        modifyResetPitch = 0x3003,
        modifyResetTimingAndPhonemes = 0x3004,
        modifyResetDetune = 0x3005,
        modifySimplifyParameters = 0x3006,
        modifyCreateAnchorPoints = 0x3007,
        modifySnapToGrid = 0x3008,
        modifySmartQuantization = 0x3009,
        modifyRemoveShortSilences = 0x300A,
        modifyTranspose = 0x300B,
        modifyOctaveUp = 0x300C,
        modifyOctaveDown = 0x300D,
        modifyMergeIntoGroup = 0x300E,
        modifyDisbandGroup = 0x300F,
        modifyDissociateGroup = 0x3010,
        autoPitchTuning = 0x3A01,
        autoPitchTuningCustomStyle = 0x3A02,
        autoPitchRerun = 0x3A03,
        autoOrnament = 0x3A04,
        autoRecomputePitch = 0x3A05,
        autoResetInstantPitch = 0x3A06,
        autoGenerateTake = 0x3A07,
        autoNextTake = 0x3A08,
        autoPreviousTake = 0x3A09,
        autoCropToActiveTakes = 0x3A0A,
        autoCropToActiveOrLikedTakes = 0x3A0B,
        projectMute = 0x4001,
        projectSolo = 0x4002,
        projectResetMixer = 0x4003,
        projectNewTrack = 0x4004,
        projectNewInstrumentalTrack = 0x4005,
        projectPreviousTrack = 0x4006,
        projectNextTrack = 0x4007,
        projectPreviousGroup = 0x4008,
        projectNextGroup = 0x4009,
        projectMainGroup = 0x400A,
        transportPlay = 0x5001,
        transportPause = 0x5002,
        transportStop = 0x5003,
        transportLoopSelection = 0x5004,
        transportSeekBeginning = 0x5005,
        transportSeekEnd = 0x5006,
        transportSeekMeasure = 0x5007,
        transportRecord = 0x5008,
        scriptsRescan = 0x6001,
        scriptsOpenFolder = 0x6002,
        scriptsAbortAll = 0x6003,
        miscHelp = 0x7001,
        miscPerformanceTuner = 0x7002,
        miscAbout = 0x7003
    };

    struct EventCommandFired : juce::Message
    {
        explicit EventCommandFired (const InvocationInfo& i) : info (i) {}
        InvocationInfo info;
    };

    explicit ApplicationCommands (ApplicationModel& owner);

    ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& ids) override;
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override;
    // Fires EventCommandFired at once; true for every id.
    bool perform (const InvocationInfo& info) override;

    // "File", "Edit", ... for the id's block.
    static juce::String getCategory (juce::CommandID id);
    // The commands the main window carries out (the focused view's clipboard and selection, the
    // track editor's tools, the side panels, help and the tool windows), not the model.
    static bool isWindowCommand (juce::CommandID id);
    // The kind of side panel a panel command opens and closes; null for other commands.
    static const SidePanelItemType* getPanelKind (juce::CommandID id);

private:
    ApplicationModel& owner;
};
