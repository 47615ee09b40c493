// The settings panel: the program's preferences in six collapsible sections (General, Audio,
// Editor, Recording, Rendering, Keyboard), the audio and MIDI devices of the window, and the
// keyboard-shortcut list. Every control shows the stored value and writes a change at once,
// without undo; a refresh sets the controls silently, so it never writes a setting back.
// Message thread only.
#pragma once

#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/StackingLayoutContainer.h"
#include "appmodel/panels/SidePanelKinds.h"
#include "ui/panels/settings/KeyMappingListComponent.h"
#include "ui/toolkit/GraphicalButton.h"
#include "ui/toolkit/LabelValueSlider.h"

class SettingsPanel : public SidePanelFrame,
                      private juce::ComboBox::Listener,
                      private juce::Button::Listener,
                      private juce::TextEditor::Listener
{
public:
    // The interface scaling steps, in percent.
    static constexpr int scalingPercentages[] = { 100, 105, 110, 120, 125, 150 };
    static constexpr double engineSampleRates[] = { 32000.0, 44100.0, 48000.0, 96000.0 };

    // The model's root must be the window's application model.
    explicit SettingsPanel (SettingsPanelModel* model);
    ~SettingsPanel() override;

    void resized() override;
    void handleMessageSettings (ObjectPath, const juce::Message&) override;
    void handleMessageProject (ObjectPath, const juce::Message&) override {}
    void updateContent() override;

    std::unique_ptr<GraphicalButton> makeReverseButton (const juce::String& key) const;
    void updateAudioDeviceControls();

    // The controls, for the window's tests and the panel's own.
    juce::ComboBox& getComboBox (const juce::String& name);
    juce::ToggleButton& getToggle (const juce::String& text);
    LabelValueSlider& getSlider (const juce::String& label);
    juce::TextEditor& getDefaultLyricsEditor() noexcept { return defaultLyricsEditor; }
    juce::TextButton& getResetShortcutsButton() noexcept { return resetShortcutsButton; }
    juce::TextButton& getRestartRenderingButton() noexcept { return restartRenderingButton; }
    GraphicalButton& getReverseButton (int index) { return *reverseButtons[(size_t) index]; }
    KeyMappingListComponent& getShortcutList() noexcept { return shortcutList; }
    StackingLayoutContainer& getStack() noexcept { return stack; }

private:
    // A toggle of the panel: its text, how it reads its state and how a click stores it.
    struct ToggleSpec
    {
        juce::ToggleButton SettingsPanel::*toggle;
        const char* text;
        std::function<bool()> read;
        std::function<void (bool)> write;
        bool refreshAfter = false;
        bool inRecordingSection = false;
    };
    std::vector<ToggleSpec> toggleSpecs();
    std::vector<juce::ComboBox*> allComboBoxes();
    void connectSliders();
    int preservePitchLabelHeight() const;

    void textEditorTextChanged (juce::TextEditor&) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;

    void buildLayout();
    void addToggleRow (juce::ToggleButton& toggle, int gapBelow);
    void addComboRow (const juce::String& label, juce::ComboBox& box);
    void addSliderRow (LabelValueSlider& slider);
    void updateTexts();
    void updateLanguageBox();
    void updateEditorBoxes();
    void updateRenderingControls();
    bool audioDeviceBoxChanged (juce::ComboBox*);

    // The stack's row holds on to its scroll bar until the stack goes.
    std::unique_ptr<juce::ScrollBar> shortcutScrollBar;
    StackingLayoutContainer stack;
    SettingsPanelModel* model;
    juce::Array<std::pair<juce::String, juce::String>> languages;
    juce::Array<double> deviceSampleRates;
    juce::Array<int> deviceBufferSizes;
    juce::Array<std::pair<juce::String, juce::String>> midiInputs;

    // General
    juce::ComboBox languageBox;
    std::unique_ptr<LabelValueSlider> scalingSlider;
    juce::ToggleButton openGLToggle, statusBarToggle, updateCheckToggle, telemetryToggle;
    // Audio
    juce::ComboBox deviceTypeBox, outputDeviceBox, sampleRateBox, bufferSizeBox, midiInputBox;
    std::unique_ptr<LabelValueSlider> masterGainSlider;
    // Editor
    juce::ToggleButton followPlayheadToggle, overlaplessToggle, renderingAnimationToggle, characterImageToggle;
    std::unique_ptr<LabelValueSlider> transparencySlider;
    juce::ComboBox navigationBoxes[3];
    std::unique_ptr<GraphicalButton> reverseButtons[3];
    juce::ToggleButton wheel2DToggle;
    juce::ComboBox pasteBox;
    juce::TextEditor defaultLyricsEditor;
    juce::ComboBox pitchModeBox;
    juce::Label preservePitchLabel;
    juce::ToggleButton manualToSingToggle, singToManualToggle;
    juce::ToggleButton hidePointsToggle, autoAnchorsToggle, simplifyToggle, snapToZeroToggle;
    // Recording
    juce::ToggleButton metronomeToggle, overwriteToggle;
    juce::ComboBox quantizationBox;
    // Rendering
    std::unique_ptr<LabelValueSlider> threadsSlider, bufferBlocksSlider;
    juce::ComboBox engineRateBox, throttleBox;
    juce::TextButton restartRenderingButton;
    // Keyboard
    KeyMappingListComponent shortcutList;
    KeyMappingListComponent::Model shortcutModel;
    juce::TextButton resetShortcutsButton;

    std::vector<std::unique_ptr<StackingLayoutContainer::LabelRow>> labels;
};
