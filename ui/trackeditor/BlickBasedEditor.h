// The track editor's panel: the title row with the tool, editing-mode, link, visualisation and
// snapping controls and the instant-mode indicator, the time ruler, the piano roll, one
// parameter panel per panel item of the editor model, the playhead and loop overlays and the
// transport row. Button clicks and the editor's commands change the models; the models' events,
// handed in by the window, reach the children. Message thread only.
#pragma once

#include "model/Clipboard.h"
#include "ui/arrangement/LoopCursor.h"
#include "ui/arrangement/LoopRegionFill.h"
#include "ui/arrangement/PlaybackControls.h"
#include "ui/arrangement/PlayheadCursor.h"
#include "ui/arrangement/TimeAxisEditor.h"
#include "ui/toolkit/ButtonSet.h"
#include "ui/toolkit/LightComboBox.h"
#include "ui/toolkit/ResizableItemEdge.h"
#include "ui/toolkit/ResizableItemTitle.h"
#include "ui/trackeditor/InstantModeButton.h"
#include "ui/trackeditor/ParameterPanel.h"
#include "ui/trackeditor/PianoRollComponent.h"

#include <memory>
#include <vector>

class ApplicationModel;

class BlickBasedEditor : public juce::Component,
                         public ButtonSet::Listener,
                         public juce::Button::Listener,
                         public LightComboBox::Listener
{
public:
    enum VisualisationButton
    {
        showEngineInputPitch = 0,
        showEngineOutputPitch = 1,
        showEngineOutputWaveform = 2,
        showPhonemeTiming = 3,
        showAiRetakes = 4
    };
    enum EditingModeButton
    {
        noteEditing = 0,
        directPitchEditing = 1
    };
    enum ToolButton
    {
        multiEditTool = 0,
        freehandTool = 1
    };

    // The editor model must live in an application model.
    explicit BlickBasedEditor (BlickBasedEditorModel* editorModel);
    ~BlickBasedEditor() override;

    void handleCommand (const juce::ApplicationCommandTarget::InvocationInfo& info);
    // The editor's tools and Select All Parameters work wherever the keyboard focus is; its other
    // commands only while it holds the focus.
    static bool takesCommandWithoutFocus (juce::CommandID id);
    // Path relative to the editor model.
    void handleMessageEditorModel (ObjectPath path, const juce::Message& message);
    // Path relative to the project.
    void handleMessageProject (ObjectPath path, const juce::Message& message);
    void handleMessageApplication (const juce::Message& message);
    void handleMessageLyrics (const juce::Message& message);
    void handleMessagePlayback (const juce::Message& message);
    // Pastes with the options the user's paste preference gives (asked first when unset).
    void handlePasteFromMenuCommand();

    void updateControls();
    void layoutPanels();
    void updateOverlays();
    void selectAll();

    ResizableItemTitle& getTitleBar() noexcept { return title; }
    TimeAxisEditor& getRuler() noexcept { return ruler; }
    PianoRollComponent& getPianoRoll() noexcept { return pianoRoll; }
    PlayheadCursor& getPlayheadCursor() noexcept { return playhead; }
    PlaybackControls& getTransport() noexcept { return transport; }
    LoopCursor& getLoopStartCursor() noexcept { return *loopStart; }
    LoopCursor& getLoopEndCursor() noexcept { return *loopEnd; }
    LoopRegionFill& getLoopRegionFill() noexcept { return *loopFill; }
    ButtonSet& getVisualisationButtons() noexcept { return visualisationButtons; }
    ButtonSet& getEditingModeButtons() noexcept { return editingModeButtons; }
    ButtonSet& getToolButtons() noexcept { return toolButtons; }
    GraphicalButton& getLinkButton() noexcept { return linkButton; }
    LightComboBox& getSnappingBox() noexcept { return snappingBox; }
    InstantModeButton& getInstantModeButton() noexcept { return instantModeButton; }
    // Entry i belongs to item i of the stack of that kind; null for an item that is no panel.
    ParameterPanel* getPanel (int kind, int index) const;
    int getNumPanels (int kind) const;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;
    void resized() override;

    void buttonSetStateChanged (ButtonSet* set, int index, bool isOn) override;
    void buttonClicked (juce::Button* button) override;
    void lightComboBoxChanged (LightComboBox* box, int itemId) override;

private:
    using PanelList = std::vector<std::unique_ptr<ParameterPanel>>;

    void addButtons();
    void postHover (const juce::String& text);
    void forwardToChildren (const ObjectPath& path, const juce::Message& message);
    void handleAddRemoveItem (const ResizableContainerModel::EventAddRemoveItem& event);
    void handleReinsertion (const ResizableContainerModel::EventReinsertion& event);
    std::unique_ptr<ParameterPanel> makePanel (int kind, int index);
    PanelList* panelsOf (int kind);
    const PanelList* panelsOf (int kind) const;
    // Bottom panels first, then top panels.
    template <typename Visit>
    void forEachPanel (Visit&& visit);
    ParameterPanel* focusedPanel() const;

    // Commands.
    void copySelection();
    void deleteSelection();
    void paste (bool direct);
    void pasteWith (const Clipboard::PasteOptions& options);
    void selectAllParameters (bool underNotesOnly);
    void chooseTool (int editingMode);
    void createAnchorPoints();

    BlickBasedEditorModel* editorModel;
    ApplicationModel* applicationModel;
    ResizableItemTitle title;
    ResizableItemEdge edge;
    TimeAxisEditor ruler;
    PianoRollComponent pianoRoll;
    PlayheadCursor playhead;
    PlaybackControls transport;
    std::unique_ptr<LoopCursor> loopStart, loopEnd;
    std::unique_ptr<LoopRegionFill> loopFill;
    ButtonSet visualisationButtons { ButtonSet::freeSelection, 24 };
    ButtonSet editingModeButtons { ButtonSet::freeSelection, 24 };
    ButtonSet toolButtons { ButtonSet::freeSelection, 24 };
    GraphicalButton linkButton { GraphicalButton::linkTemplate };
    LightComboBox snappingBox;
    InstantModeButton instantModeButton;
    PanelList bottomPanels;
    PanelList topPanels;
};
