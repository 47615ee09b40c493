// The voice panel: the voice database and version, language, vocal modes, render mode and
// options, the global expression offsets, tuning and the default shape of pitch transitions and
// vibrato of the group reference the track editor edits, with named presets per voice. Values
// the reference leaves unset show what it inherits; every change is one undo step on the
// reference. Message thread only.
#pragma once

#include "render/runtimes/DatabaseManager.h"
#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/StackingLayoutContainer.h"
#include "appmodel/panels/SidePanelKinds.h"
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
    void handleMessageSettings (ObjectPath, const juce::Message&) override;
    void handleMessageProject (ObjectPath, const juce::Message&) override;
    void updateContent() override;

    // The one path of every voice slider: a drag keeps the reference's edit open until its
    // final report, so a gesture is one undo step.
    void handleVoiceSliderChange (double value, bool typedTextWasEmpty, bool final, const Setter& setter);
    void updateDatabaseControls();
    // Builds the vocal-mode sliders for the voice's modes (only when their number changed) and
    // fills them and the vocal-mode preset box.
    void updateVocalModeControls();
    // The curve icon on each slider whose parameter the group draws a curve for, and the curve's
    // value at the playhead as the slider's reference mark.
    void updateCurveIcons();
    void updatePlayheadMarkers();

    juce::ComboBox& getDatabaseBox() noexcept { return databaseBox; }
    juce::ComboBox& getVersionBox() noexcept { return versionBox; }
    juce::ComboBox& getLanguageBox() noexcept { return languageBox; }
    juce::ComboBox& getRenderModeBox() noexcept { return renderModeBox; }
    juce::ComboBox& getVocalModePresetBox() noexcept { return vocalModePresetBox; }
    juce::Button& getRelaxedToggle() noexcept { return relaxedToggle; }
    juce::Button& getPresetsButton() noexcept { return presetsButton; }
    juce::Button& getResetButton() noexcept { return resetButton; }
    juce::Button& getUninstallButton() noexcept { return uninstallButton; }
    juce::TextEditor& getTuningText() noexcept { return tuningText; }
    LabelValueSlider& getSlider (const juce::String& label);
    const juce::OwnedArray<LabelValueSlider>& getVocalModeSliders() const noexcept { return vocalModeSliders; }
    const juce::String& getCurrentDatabaseLabel() const { return currentDatabaseLabel->getText(); }
    StackingLayoutContainer& getStack() noexcept { return stack; }

private:
    void handleAsyncUpdate() override;
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;
    void databaseStatusChanged() override { triggerAsyncUpdate(); }

    NoteGroupReference* getReference() const;
    bool isMainReference() const;
    // The installed version the reference's effective database names; null when not installed.
    std::shared_ptr<DatabaseModel> findVoiceModel() const;
    void addSliderRow (const juce::String& label);
    void fillLanguageBox (const DatabaseModel& model, const DBInfo& effective);
    void chooseDatabase();
    void chooseVersion();
    void chooseLanguage();
    void chooseRenderMode();
    void chooseVocalModePreset();
    void showPresetsMenu();
    void showResetMenu();
    // The installed versions of the voice the panel shows, and every version, to uninstall.
    void showUninstallMenu();
    // One undoable edit of the reference's voice through its track.
    void editVoice (const std::function<void (NoteGroupReference&)>& edit, bool postVoiceChange);
    // One undoable change of the reference's own database record.
    void changeDatabase (const std::function<void (DBInfo&)>& change);

    StackingLayoutContainer stack;
    BlickBasedEditorModel* editorModel;
    juce::ComboBox databaseBox, versionBox;
    std::unique_ptr<StackingLayoutContainer::LabelRow> currentDatabaseLabel, versionLabel, languageLabel, renderModeLabel;
    std::unique_ptr<StackingLayoutContainer::LabelRow> transitionLabel, vibratoLabel, vocalModePresetLabel;
    juce::TextButton presetsButton { "Load/Save Presets..." }, resetButton { "Reset" }, uninstallButton { "Uninstall..." };
    FunctionalAsyncUpdater curveIndicatorUpdater;
    juce::ComboBox languageBox;
    juce::ToggleButton relaxedToggle;
    juce::TextEditor tuningText;
    juce::ComboBox renderModeBox;
    juce::ComboBox vocalModePresetBox;
    juce::OwnedArray<LabelValueSlider> vocalModeSliders;
    juce::ToggleButton attackReleaseToggle;
    juce::OwnedArray<LabelValueSlider> sliders;
    bool voiceEditOpen = false;
    NoteGroupReference* editedReference = nullptr;
};
