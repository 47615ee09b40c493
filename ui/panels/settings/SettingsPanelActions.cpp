// What the settings panel's controls store when the user changes them.
#include "ui/panels/settings/SettingsPanel.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ApplicationUIModel.h"
#include "services/analytics/SessionAnalytics.h"
#include "ui/panels/settings/SettingsPanelTables.h"

// Builds the table that ties each toggle to its label, a function that reads its state and one
// that stores it. The table is made anew on each call, and buttonClicked() searches it for the
// toggle that was clicked. The functions hold references to the settings object and the UI model,
// so a returned table must not outlive either.
std::vector<SettingsPanel::ToggleSpec> SettingsPanel::toggleSpecs()
{
    // Capturing this reference by reference binds the functions to the settings object itself, not
    // to the local name, so they stay usable after the return.
    auto& s = ApplicationSettings::getInstance();
    // Makes the read and write functions for an option kept as a plain property. The section and
    // key pointers are copied, not their text, so pass string literals. Until the key is written,
    // reading gives the fallback. The nullptr is the undo manager's place: a change here can't be
    // undone.
    const auto flag = [] (const char* section, const char* key, bool fallback) -> std::pair<std::function<bool()>, std::function<void (bool)>> {
        return { [=] { return (bool) ApplicationSettings::getInstance().getSection (section).getProperty (key, fallback); },
                 [=] (bool on) { ApplicationSettings::getInstance().getSection (section).setProperty (key, on, nullptr); } };
    };
    auto openGL = flag ("General", "useOpenGL", false);
    auto wheel2D = flag ("Editor", "mode2DMouseWheel", false);
    auto& ui = applicationModel->getUIModel();
    // Three rows show the opposite of what is stored: the two pitch mode ones and the metronome
    // one. Ticking "From Manual to Sing mode" stores false as the reset setting, and reading false
    // gives a ticked box again. The negations in read and write must change together, or the box
    // would contradict the user's choice.
    return {
        { &SettingsPanel::openGLToggle, "Use OpenGL for UI graphics", openGL.first, openGL.second },
        { &SettingsPanel::statusBarToggle, "Show status bar", [&ui] { return ui.isStatusBarShown(); }, [&ui] (bool on) { ui.setStatusBarShown (on); } },
        { &SettingsPanel::updateCheckToggle, "Automatically check for updates", [&s] { return s.getCheckUpdateOnStartup(); },
          [&s] (bool on) { s.setCheckUpdateOnStartup (on); } },
        // Ticked only once the user agreed: an unanswered question is no consent.
        { &SettingsPanel::telemetryToggle, "Allow telemetry data collection",
          [&s] { return s.getTelemetryConsent() == ApplicationSettings::accepted; },
          [&s] (bool on) {
              s.setTelemetryConsent (on);
              // Asks for an existing analytics object only, so changing the consent doesn't create
              // one. Without it the choice is still stored, just not logged.
              if (auto* analytics = SessionAnalytics::getInstanceWithoutCreating())
                  analytics->logSetTelemetryConsent (on);
          } },
        { &SettingsPanel::manualToSingToggle, "From Manual to Sing mode", [&s] { return ! s.getResetPitchFromManualToSingMode(); },
          [&s] (bool on) { s.setResetPitchFromManualToSingMode (! on); } },
        { &SettingsPanel::singToManualToggle, "From Sing to Manual mode", [&s] { return ! s.getResetPitchFromSingToManualMode(); },
          [&s] (bool on) { s.setResetPitchFromSingToManualMode (! on); } },
        { &SettingsPanel::followPlayheadToggle, "Follow playheads during playback", [&s] { return s.getPlayheadFollowStatus(); },
          [&s] (bool on) { s.setPlayheadFollowStatus (on); } },
        { &SettingsPanel::overlaplessToggle, "Overlap-less note resizing", [&s] { return s.getOverlaplessResizingMode(); },
          [&s] (bool on) { s.setOverlaplessResizingMode (on); } },
        { &SettingsPanel::renderingAnimationToggle, "Show animated rendering status", [&s] { return s.getShowRenderingAnimation(); },
          [&s] (bool on) { s.setShowRenderingAnimation (on); } },
        { &SettingsPanel::characterImageToggle, "Show character image (if found)", [&s] { return s.getDisplayBackgroundImage(); },
          [&s] (bool on) { s.setDisplayBackgroundImage (on); }, true },
        { &SettingsPanel::wheel2DToggle, "2D mouse wheel for scrolling", wheel2D.first, wheel2D.second },
        { &SettingsPanel::hidePointsToggle, "Hide points in freehand mode", [&s] { return s.getParameterHidePointsInFreehandMode(); },
          [&s] (bool on) { s.setParameterHidePointsInFreehandMode (on); } },
        { &SettingsPanel::autoAnchorsToggle, "Auto-insert anchor points", [&s] { return s.getParameterAutoCreateAnchors(); },
          [&s] (bool on) { s.setParameterAutoCreateAnchors (on); } },
        { &SettingsPanel::simplifyToggle, "Simplify freehand-drawn curves", [&s] { return s.getParameterSimplifyFreehandStrokes(); },
          [&s] (bool on) { s.setParameterSimplifyFreehandStrokes (on); } },
        { &SettingsPanel::snapToZeroToggle, "Snap points to zero", [&s] { return s.getParameterSnapPointsToZero(); },
          [&s] (bool on) { s.setParameterSnapPointsToZero (on); } },
        { &SettingsPanel::metronomeToggle, "Disable metronome during playback.", [&s] { return ! s.getMetronomeAlwaysOn(); },
          [&s] (bool on) { s.setMetronomeAlwaysOn (! on); }, false, true },
        { &SettingsPanel::overwriteToggle, "Overwrite existing notes.", [&s] { return s.getRecordingOverwriteMode(); },
          [&s] (bool on) { s.setRecordingOverwriteMode (on); }, false, true },
    };
}

// Installs the functions that store slider values, so the sliders must exist before this runs.
// Scaling, thread count and buffer capacity wait for the final value of a change, while gain and
// transparency are stored at every reported value.
void SettingsPanel::connectSliders()
{
    scalingSlider->onValueChange = [] (double index, bool, bool final) {
        // The value is a position in scalingPercentages, not a percentage. It is rounded and held
        // to 0..5, so 2.6 picks entry 3 and the table needs six entries. Dividing by 100.0 keeps
        // the fraction: 150 would be stored as 1.5.
        if (final)
            ApplicationSettings::getInstance().setInterfaceScalingFactor (scalingPercentages[juce::jlimit (0, 5, juce::roundToInt (index))] / 100.0);
    };
    masterGainSlider->onValueChange = [] (double decibels, bool, bool) {
        ApplicationSettings::getInstance().getAudioSection().setProperty ("masterGain", decibels, nullptr);
    };
    transparencySlider->onValueChange = [] (double percent, bool, bool) {
        // The slider counts in percent and the setting in fractions: 40 is stored as 0.4.
        ApplicationSettings::getInstance().setBackgroundTransparency (percent / 100.0);
    };
    threadsSlider->onValueChange = [] (double count, bool, bool final) {
        if (final)
            ApplicationSettings::getInstance().setLrsNumThreads (juce::roundToInt (count));
    };
    bufferBlocksSlider->onValueChange = [] (double blocks, bool, bool final) {
        if (final)
            ApplicationSettings::getInstance().setPlaybackBufferCapacity (juce::roundToInt (blocks));
    };
}

void SettingsPanel::textEditorTextChanged (juce::TextEditor& editor)
{
    // The whole text is stored at each change, with no confirming step. Other editors are ignored.
    if (&editor == &defaultLyricsEditor)
        ApplicationSettings::getInstance().setDefaultLyrics (editor.getText());
}

// Handles the two action buttons first, then looks for the button among the toggles. A button
// found in neither place does nothing.
void SettingsPanel::buttonClicked (juce::Button* button)
{
    if (button == &restartRenderingButton)
    {
        applicationModel->restartLiveRenderingSystem();
        return;
    }
    if (button == &resetShortcutsButton)
    {
        applicationModel->getCommandManager()->getKeyMappings()->resetToDefaultMappings();
        // Must follow the reset, so that the list is updated from the default mappings and not the
        // old ones.
        shortcutList.updateContent();
        return;
    }
    for (auto& spec : toggleSpecs())
        if (button == &(this->*spec.toggle))
        {
            // Stores before refreshing, so that the refresh already reads the new value.
            spec.write (button->getToggleState());
            if (spec.refreshAfter)
                updateContent();
            return;
        }
}

// Offers the box to the audio controls first and stores the choice itself only if they don't claim
// it. The lookups below go by position, so a box's items must keep the order of its value table.
void SettingsPanel::comboBoxChanged (juce::ComboBox* box)
{
    if (audioDeviceBoxChanged (box))
        return;
    auto& settings = ApplicationSettings::getInstance();
    // The index is -1 and the id 0 when nothing is selected, so each branch checks before it
    // subscripts or stores.
    const int index = box->getSelectedItemIndex();
    const int id = box->getSelectedId();
    if (box == &languageBox)
    {
        // The first item is the built-in "en-us" and has no entry in languages, so the others sit
        // one place later in the box: index 3 reads languages[2].
        if (index >= 0)
            settings.setInterfaceLanguage (index == 0 ? juce::String ("en-us") : languages[index - 1].first);
    }
    else if (box == &pasteBox)
    {
        if (id == 1 || id == 2)
            settings.setEditorPasteBehavior (id);
    }
    else if (box == &pitchModeBox)
    {
        if (index >= 0)
            settings.setDefaultPitchMode (settings_panel::pitchModeValues[index]);
    }
    else if (box == &quantizationBox)
    {
        // The stored mode differs from the index: the first item stores 2 and the last stores 0.
        if (index >= 0)
            settings.setRecordingQuantizationMode (settings_panel::quantizationModes[index]);
    }
    else if (box == &engineRateBox)
    {
        if (index >= 0)
            settings.setSampleRate ((int) engineSampleRates[index]);
    }
    else if (box == &throttleBox)
    {
        if (index >= 0)
        {
            // Here the index itself is the stored mode, so reordering the items would change the
            // meaning of saved settings.
            settings.setLrsThrottleMode (index);
            updateContent();
        }
    }
    else
    {
        // Box and key share the position b, while the item picks the modifier: the third item of
        // the second box stores "Shift" under "modHZooming".
        for (int b = 0; b < 3; ++b)
            if (box == &navigationBoxes[b] && index >= 0)
                settings.getEditorSection().setProperty (settings_panel::navigationKeys[b], settings_panel::navigationModifiers[index], nullptr);
    }
}
