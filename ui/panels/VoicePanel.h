// The voice panel: the voice database and version, render mode and options, the global
// expression offsets, tuning and the default shape of pitch transitions and vibrato of the group
// reference the track editor edits. Values the reference leaves unset show what it inherits;
// every change is one undo step on the reference. Message thread only.
#pragma once

#include "render/runtimes/DatabaseManager.h"
#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/StackingLayoutContainer.h"
#include "ui/panels/models/SidePanelKinds.h"
#include "ui/toolkit/LabelValueSlider.h"

class BlickBasedEditorModel;
class NoteGroupReference;
class VoiceInfo;

class VoicePanel : public SidePanelFrame,
                   private juce::AsyncUpdater,
                   private juce::ComboBox::Listener,
                   private juce::Button::Listener,
                   private DatabaseManager::StatusListener
{
public:
    // Ids of the database box's entries besides the voices (numbered from 1 in catalogue order).
    enum DatabaseItemIds
    {
        inheritItemId = 0x1FFFFFFF,
        unsetItemId = 0x1BADF00D,
        missingItemId = 0x10DDBA11
    };

    using Setter = std::function<void (VoiceInfo&, double)>;

    VoicePanel (VoicePanelModel* model, BlickBasedEditorModel* editorModel);
    ~VoicePanel() override;

    void lookAndFeelChanged() override;
    void resized() override;
    void handleMessageEditorModel (ObjectPath, const juce::Message&) override;
    void handleMessageProject (ObjectPath, const juce::Message&) override;
    void updateContent() override;

    // The one path of every voice slider: a drag keeps the reference's edit open until its
    // final report, so a gesture is one undo step.
    void handleVoiceSliderChange (double value, bool typedTextWasEmpty, bool final, const Setter& setter);
    void updateDatabaseControls();

    juce::ComboBox& getDatabaseBox() noexcept { return databaseBox; }
    juce::ComboBox& getVersionBox() noexcept { return versionBox; }
    juce::ComboBox& getRenderModeBox() noexcept { return renderModeBox; }
    juce::TextEditor& getTuningText() noexcept { return tuningText; }
    LabelValueSlider& getSlider (const juce::String& label);
    const juce::String& getCurrentDatabaseLabel() const { return currentDatabaseLabel->getText(); }
    StackingLayoutContainer& getStack() noexcept { return stack; }

private:
    void handleAsyncUpdate() override;
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;
    void databaseStatusChanged() override { triggerAsyncUpdate(); }

    NoteGroupReference* getReference() const;
    bool isMainReference() const;
    void addSliderRow (const juce::String& label);
    void chooseDatabase();
    void chooseVersion();
    void chooseRenderMode();
    // One undoable edit of the reference's voice through its track.
    void editVoice (const std::function<void (NoteGroupReference&)>& edit, bool postVoiceChange);

    StackingLayoutContainer stack;
    BlickBasedEditorModel* editorModel;
    juce::ComboBox databaseBox, versionBox;
    std::unique_ptr<StackingLayoutContainer::LabelRow> currentDatabaseLabel, versionLabel, languageLabel, renderModeLabel;
    std::unique_ptr<StackingLayoutContainer::LabelRow> transitionLabel, vibratoLabel;
    juce::TextButton presetsButton { "Load/Save Presets..." }, resetButton { "Reset" };
    juce::ComboBox languageBox;
    juce::ToggleButton relaxedToggle;
    juce::TextEditor tuningText;
    juce::ComboBox renderModeBox;
    juce::ToggleButton attackReleaseToggle;
    juce::OwnedArray<LabelValueSlider> sliders;
    bool voiceEditOpen = false;
    NoteGroupReference* editedReference = nullptr;
};
