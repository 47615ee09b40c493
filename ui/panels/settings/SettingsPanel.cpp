/*
 * Builds the panel's controls once, stacks them in sections and fills them from the application
 * settings. The constructor creates the sliders and reverse buttons, registers the listeners, lays
 * out the rows and then calls updateContent, which runs again when the language or the scaling
 * changes. Toggles are driven by the table from toggleSpecs, which supplies their texts and
 * states. Most combo boxes are emptied and refilled on a refresh, with item ids one above the
 * index into the matching table, because a combo box reserves id 0 for no selection.
 */
#include "ui/panels/settings/SettingsPanel.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ApplicationUIModel.h"
#include "ui/panels/settings/SettingsPanelTables.h"
#include "ui/toolkit/ThemeColourIds.h"

namespace
{
juce::String scalingText (double index)
{
    // The slider carries an index into scalingPercentages, not a percentage: 2.0 gives "110%" and
    // 3.0 gives "120%". The limit keeps the lookup inside the six entries.
    const auto i = juce::jlimit (0, 5, juce::roundToInt (index));
    return juce::String (SettingsPanel::scalingPercentages[i]) + "%";
}

} // namespace

// The panel model is dereferenced here and must not be null. The shortcut list is declared before
// its model, so it exists when the model installs itself and is still there when the model is
// destroyed.
SettingsPanel::SettingsPanel (SettingsPanelModel* panelModel)
    : SidePanelFrame (panelModel), stack (panelModel->getTypeName()), model (panelModel), shortcutList (*applicationModel),
      shortcutModel (*applicationModel->getCommandManager(), shortcutList)
{
    // Running over the indices 0 to 5 spaces the uneven steps (100, 105, 110, 120, 125, 150)
    // equally along the slider.
    scalingSlider = std::make_unique<LabelValueSlider> ("Interface Scaling", scalingText, "", "", 0.0, 5.0, 1.0, 0.0);
    masterGainSlider = std::make_unique<LabelValueSlider> ("Master Gain", "dB", "%1.2f", "", "", -12.0, 6.0, 0.05, -3.0);
    transparencySlider = std::make_unique<LabelValueSlider> ("Image Transparency", "%", "%.0f", "", "", 0.0, 100.0, 1.0, 50.0);
    threadsSlider = std::make_unique<LabelValueSlider> ("Background Threads", "", "%1.0f", "", "", 1.0, 12.0, 1.0, 2.0);
    bufferBlocksSlider = std::make_unique<LabelValueSlider> (
        "Playback Buffer Size", [] (double v) { return juce::String ((int) v) + " " + juce::translate ("blocks"); }, "", "", 2.0, 8.0, 1.0, 4.0);
    for (auto* slider : { scalingSlider.get(), masterGainSlider.get(), transparencySlider.get(), threadsSlider.get(), bufferBlocksSlider.get() })
        slider->setTranslateTexts (false);
    connectSliders();

    // English is not added here: updateLanguageBox gives it an entry of its own ahead of this
    // list.
    for (const auto& language : ApplicationPaths::getAvailableTranslations())
        languages.add ({ language.code, language.languageName });
    // These must exist before buildLayout, which puts the bare pointers into the stack.
    for (int i = 0; i < 3; ++i)
        reverseButtons[i] = makeReverseButton (settings_panel::navigationKeys[i]);

    preservePitchLabel.setJustificationType (juce::Justification::topLeft);
    // Stops the label from squeezing its text to fit. It wraps at full width instead, as
    // preservePitchLabelHeight assumes when it measures the text.
    preservePitchLabel.setMinimumHorizontalScale (1.0f);
    defaultLyricsEditor.addListener (this);
    restartRenderingButton.addListener (this);
    resetShortcutsButton.addListener (this);
    for (auto& spec : toggleSpecs())
        (this->*spec.toggle).addListener (this);
    // The names pair up by position with allComboBoxes, and getComboBox looks the boxes up by
    // them. A new box has to go into both lists at the same place.
    const char* boxNames[] = { "language", "deviceType", "outputDevice", "sampleRate", "bufferSize", "midiInput", "hNavigation",
                               "hZooming", "vNavigation", "paste", "pitchMode", "quantization", "engineRate", "throttle" };
    for (size_t i = 0; i < std::size (boxNames); ++i)
    {
        allComboBoxes()[i]->setName (boxNames[i]);
        allComboBoxes()[i]->addListener (this);
    }

    buildLayout();
    // The false leaves ownership with the panel, as the stack is a member and the viewport must
    // not delete it.
    getContentViewport().setViewedComponent (&stack, false);
    updateContent();
}

SettingsPanel::~SettingsPanel()
{
    // The stack is destroyed before the base class and its viewport, so it is taken out of the
    // viewport first.
    getContentViewport().setViewedComponent (nullptr, false);
}

std::vector<juce::ComboBox*> SettingsPanel::allComboBoxes()
{
    // The order is that of the names in the constructor; changing it here alone would give boxes
    // the wrong names.
    return { &languageBox, &deviceTypeBox, &outputDeviceBox, &sampleRateBox, &bufferSizeBox, &midiInputBox, &navigationBoxes[0],
             &navigationBoxes[1], &navigationBoxes[2], &pasteBox, &pitchModeBox, &quantizationBox, &engineRateBox, &throttleBox };
}

void SettingsPanel::addToggleRow (juce::ToggleButton& toggle, int gapBelow)
{
    // Rows are built in two steps throughout: addRow opens a row and addComponent fills it with a
    // share of its width, here the whole. The order of the calls is thus the order on screen.
    stack.addRow (24, false, gapBelow, 0);
    stack.addComponent (&toggle, false, 1.0);
}

void SettingsPanel::addComboRow (const juce::String& label, juce::ComboBox& box)
{
    // An empty label gives a box without a title row. The label row returned by the stack is owned
    // by the panel and kept in labels, or it would be destroyed at once.
    if (label.isNotEmpty())
        labels.push_back (stack.addLabelRow (label, false));
    stack.addRow (24, false, -1, 0);
    stack.addComponent (&box, false, 1.0);
}

void SettingsPanel::addSliderRow (LabelValueSlider& slider)
{
    stack.addRow (32, false, -1, 0);
    stack.addComponent (&slider, false, 1.0);
}

void SettingsPanel::buildLayout()
{
    stack.addSection ("General", false, -1);
    addComboRow ("Interface Language", languageBox);
    addSliderRow (*scalingSlider);
    addToggleRow (openGLToggle, 4);
    addToggleRow (statusBarToggle, 4);
    addToggleRow (updateCheckToggle, 4);
    addToggleRow (telemetryToggle, 8);

    stack.addSection ("Audio", false, -1);
    addComboRow ("Audio System", deviceTypeBox);
    addComboRow ("Output Device", outputDeviceBox);
    addComboRow ("Sample Rate", sampleRateBox);
    addComboRow ("Buffer Size", bufferSizeBox);
    addComboRow ("MIDI Input Device", midiInputBox);
    addSliderRow (*masterGainSlider);

    stack.addSection ("Editor", false, -1);
    addToggleRow (followPlayheadToggle, 4);
    addToggleRow (overlaplessToggle, 4);
    addToggleRow (renderingAnimationToggle, 4);
    addToggleRow (characterImageToggle, 8);
    addSliderRow (*transparencySlider);
    // The index picks the title, the box and the reverse button together, so the titles must stay
    // in the order of the navigation tables. The box takes 0.85 of the row and the button the
    // remaining 0.15.
    for (int i : { 0, 1, 2 })
    {
        static constexpr const char* titles[] = { "Horizontal Navigation", "Horizontal Zooming", "Vertical Navigation" };
        labels.push_back (stack.addLabelRow (titles[i], false));
        stack.addRow (24, false, -1, 0);
        stack.addComponent (&navigationBoxes[i], false, 0.85);
        stack.addComponent (reverseButtons[i].get(), false, 0.15);
    }
    addToggleRow (wheel2DToggle, -1);
    addComboRow ("Default Pasting Behavior", pasteBox);
    labels.push_back (stack.addLabelRow ("Note Default Lyrics", false));
    stack.addRow (24, false, -1, 0);
    stack.addComponent (&defaultLyricsEditor, false, 1.0);
    addComboRow ("Note Default Pitch Mode", pitchModeBox);
    preservePitchLabel.setText (juce::translate (settings_panel::preservePitchText), juce::dontSendNotification);
    // The row gets its height from the translated text, since a longer translation wraps onto more
    // lines.
    stack.addRow (preservePitchLabelHeight(), false, 8, 0);
    stack.addComponent (&preservePitchLabel, false, 1.0);
    addToggleRow (manualToSingToggle, 4);
    addToggleRow (singToManualToggle, 8);
    labels.push_back (stack.addLabelRow ("Parameter Options", false));
    addToggleRow (hidePointsToggle, 4);
    addToggleRow (autoAnchorsToggle, 4);
    addToggleRow (simplifyToggle, 4);
    addToggleRow (snapToZeroToggle, -1);

    stack.addSection ("Recording", false, -1);
    addToggleRow (metronomeToggle, 4);
    addToggleRow (overwriteToggle, 4);
    addComboRow ("When recording finishes", quantizationBox);

    stack.addSection ("Rendering", false, -1);
    addSliderRow (*threadsSlider);
    addSliderRow (*bufferBlocksSlider);
    addComboRow ("Engine Sample Rate", engineRateBox);
    addComboRow ("Power Management", throttleBox);
    stack.addRow (24, false, -1, 0);
    stack.addComponent (&restartRenderingButton, false, 1.0);

    stack.addSection ("Keyboard", false, -1);
    labels.push_back (stack.addLabelRow ("Shortcuts", false));
    // With rows 48 high, 256 shows a little over five commands; the others are reached by
    // scrolling inside the list.
    stack.addRow (256, false, -1, 0);
    stack.addComponent (&shortcutList, false, 1.0);
    registerEmbeddedList (&shortcutList);
    // Asked for while the shortcut row is the last one added, before the row of the reset button
    // is opened.
    shortcutScrollBar = stack.addRowScrollBar();
    stack.addRow (24, false, -1, 0);
    stack.addComponent (&resetShortcutsButton, true, 1.0);
}

int SettingsPanel::preservePitchLabelHeight() const
{
    // Wrapped at the panel's narrowest content width.
    juce::AttributedString text;
    // Measured with the label's own font, so the lines break much as they do on screen. A wider
    // panel needs no more lines than this.
    text.append (juce::translate (settings_panel::preservePitchText), preservePitchLabel.getFont());
    juce::TextLayout layout;
    layout.createLayout (text, 190.0f);
    // Rounds up so that the last line is not cut, then adds 4 pixels: a text 41.3 high gives 42 +
    // 4 = 46.
    return (int) std::ceil (layout.getHeight()) + 4;
}

void SettingsPanel::resized()
{
    SidePanelFrame::resized();
    // Only the width follows the panel; the height is left as it stands. The minimum height then
    // makes a short stack fill the space below the header.
    stack.setSize (getWidth(), stack.getHeight());
    stack.setMinimumHeight (getHeight() - headerHeight);
}

void SettingsPanel::handleMessageSettings (ObjectPath path, const juce::Message& event)
{
    SidePanelFrame::handleMessageSettings (path, event);
    // A new language changes texts all over the panel and a new scaling moves its slider, so both
    // take the full refresh. A change of consent touches one toggle and updates just that. Other
    // events end with the base class.
    if (dynamic_cast<const ApplicationSettings::EventInterfaceLanguageChanged*> (&event) != nullptr
        || dynamic_cast<const ApplicationSettings::EventInterfaceScalingFactorChanged*> (&event) != nullptr)
        updateContent();
    else if (dynamic_cast<const ApplicationSettings::EventTelemetryConsentChanged*> (&event) != nullptr)
        telemetryToggle.setToggleState (ApplicationSettings::getInstance().getTelemetryConsent() == ApplicationSettings::accepted,
                                        juce::dontSendNotification);
}

// The reverse state lives in the editor section under the key with "Reversed" appended, and the
// button keeps no copy. Both lambdas hold a bare pointer to the button, which works because the
// button itself owns them.
std::unique_ptr<GraphicalButton> SettingsPanel::makeReverseButton (const juce::String& key) const
{
    auto button = std::make_unique<GraphicalButton> (false);
    auto* self = button.get();
    const auto property = key + "Reversed";
    button->setPaint ([self, property] (juce::Graphics& g, UnaliasingContext* context) {
        // Read again at each paint, so the button shows the stored value; a property that was
        // never written counts as not reversed.
        const bool reversed = ApplicationSettings::getInstance().getEditorSection().getProperty (juce::Identifier (property), false);
        const auto bounds = context != nullptr ? context->getSnappedLocalBounds() : self->getLocalBounds().toFloat();
        g.setColour (self->findColour (reversed ? ThemeColourIds::buttonOn : ThemeColourIds::buttonOff));
        g.fillRoundedRectangle (bounds, 2.0f);
        g.setColour (self->findColour (reversed ? ThemeColourIds::buttonGlyphOn : ThemeColourIds::buttonGlyphOff));
        g.setFont (juce::Font (14.0f));
        g.drawFittedText ("REV", bounds.toNearestInt(), juce::Justification::centred, 1);
    });
    button->onClick = [self, property] {
        auto editor = ApplicationSettings::getInstance().getEditorSection();
        const bool reversed = editor.getProperty (juce::Identifier (property), false);
        editor.setProperty (juce::Identifier (property), ! reversed, nullptr);
        // The paint routine is what reads the property, so the new state would not show without a
        // repaint.
        self->repaint();
    };
    return button;
}

//==============================================================================
void SettingsPanel::updateContent()
{
    auto& settings = ApplicationSettings::getInstance();
    // The texts are translated anew on each refresh, which is how a change of language reaches the
    // buttons. Toggles of the recording section are left to the loop further down.
    for (auto& spec : toggleSpecs())
        if (! spec.inRecordingSection)
            (this->*spec.toggle).setButtonText (juce::translate (spec.text));
    restartRenderingButton.setButtonText (juce::translate ("Restart Live Rendering System"));
    resetShortcutsButton.setButtonText (juce::translate ("Reset Keyboard Shortcuts"));
    preservePitchLabel.setText (juce::translate (settings_panel::preservePitchText), juce::dontSendNotification);

    updateLanguageBox();
    const auto percent = settings.getInterfaceScalingFactor() * 100.0;
    int scalingIndex = 0;
    // Finds the step within one percent of the stored factor, which absorbs rounding: 1.2 gives
    // 120 and index 3. The steps are at least 5 apart, so at most one matches. A factor between
    // steps, such as 1.35, keeps index 0 and shows as 100%.
    for (int i = 5; i >= 0; --i)
        if (std::abs (scalingPercentages[i] - percent) < 1.0)
            scalingIndex = i;
    scalingSlider->setValue (scalingIndex, false);

    for (auto& spec : toggleSpecs())
        (this->*spec.toggle).setToggleState (spec.read(), juce::dontSendNotification);
    for (auto& spec : toggleSpecs())
        if (spec.inRecordingSection)
            (this->*spec.toggle).setButtonText (juce::translate (spec.text));

    updateAudioDeviceControls();
    // A stored gain outside the slider's range is shown at the nearer end, so -20 dB appears as
    // -12. The setting itself is not changed.
    masterGainSlider->setValue (juce::jlimit (-12.0, 6.0, settings.getMasterGainDecibels()), false);
    transparencySlider->setEnabled (settings.getDisplayBackgroundImage());
    // The setting is a fraction and the slider a percentage: 0.5 shows as 50. The slider is
    // disabled while the background image is off.
    transparencySlider->setValue (settings.getBackgroundTransparency() * 100.0, false);
    updateEditorBoxes();
    // The false suppresses the change message, which would otherwise reach textEditorTextChanged
    // as if the user had typed.
    defaultLyricsEditor.setText (settings.getDefaultLyrics(), false);
    updateRenderingControls();
}

void SettingsPanel::updateLanguageBox()
{
    languageBox.clear (juce::dontSendNotification);
    languageBox.addItem ("English", 1);
    // Ids start at 2 because English holds 1, so the first translation is id 2.
    for (int i = 0; i < languages.size(); ++i)
        languageBox.addItem (languages[i].second, i + 2);
    // English stays selected if the stored code matches none of the available translations.
    languageBox.setSelectedId (1, juce::dontSendNotification);
    const auto code = ApplicationSettings::getInstance().getInterfaceLanguage();
    for (int i = 0; i < languages.size(); ++i)
        if (languages[i].first == code)
            languageBox.setSelectedId (i + 2, juce::dontSendNotification);
}

void SettingsPanel::updateEditorBoxes()
{
    auto& settings = ApplicationSettings::getInstance();
    const auto editor = settings.getEditorSection();
    for (int b = 0; b < 3; ++b)
    {
        auto& box = navigationBoxes[b];
        box.clear (juce::dontSendNotification);
        for (int i = 0; i < 3; ++i)
            box.addItem (juce::translate (settings_panel::navigationItems[i]), i + 1);
        // A missing property falls back to the default of this particular box. A stored value that
        // matches none of the three modifiers leaves the box without a selection.
        const auto stored = editor.getProperty (settings_panel::navigationKeys[b], settings_panel::navigationDefaults[b]).toString();
        for (int i = 0; i < 3; ++i)
            if (stored == settings_panel::navigationModifiers[i])
                box.setSelectedId (i + 1, juce::dontSendNotification);
    }

    pasteBox.clear (juce::dontSendNotification);
    pasteBox.addItem (juce::translate ("Paste at the playhead"), 1);
    pasteBox.addItem (juce::translate ("Paste at the same position on screen"), 2);
    // Here the stored values 1 and 2 are themselves the item ids. With another value the box stays
    // empty.
    if (const auto behavior = (int) settings.getEditorPasteBehavior(); behavior == 1 || behavior == 2)
        pasteBox.setSelectedId (behavior, juce::dontSendNotification);

    pitchModeBox.clear (juce::dontSendNotification);
    for (int i = 0; i < 3; ++i)
    {
        pitchModeBox.addItem (juce::translate (settings_panel::pitchModeItems[i]), i + 1);
        if (settings.getDefaultPitchMode() == settings_panel::pitchModeValues[i])
            pitchModeBox.setSelectedId (i + 1, juce::dontSendNotification);
    }

    quantizationBox.clear (juce::dontSendNotification);
    for (int i = 0; i < 4; ++i)
        quantizationBox.addItem (juce::translate (settings_panel::quantizationItems[i]), i + 1);
    const auto mode = (int) settings.getRecordingQuantizationMode();
    // The third item is the fallback for a mode that is not in the table. The loop replaces it
    // when a match is found, and it goes through the table because the stored mode need not equal
    // the item's position.
    quantizationBox.setSelectedId (3, juce::dontSendNotification);
    for (int i = 0; i < 4; ++i)
        if (settings_panel::quantizationModes[i] == mode)
            quantizationBox.setSelectedId (i + 1, juce::dontSendNotification);
}

void SettingsPanel::updateRenderingControls()
{
    auto& settings = ApplicationSettings::getInstance();
    // Clamped to the slider's range for display, so a stored count of 16 shows as 12. The buffer
    // size below is treated alike with 2 to 8.
    threadsSlider->setValue (juce::jlimit (1, 12, settings.getLrsNumThreads()), false);
    bufferBlocksSlider->setValue (juce::jlimit (2, 8, settings.getPlaybackBufferCapacity()), false);

    throttleBox.clear (juce::dontSendNotification);
    throttleBox.addItem (juce::translate ("Max Performance"), 1);
    throttleBox.addItem (juce::translate ("Balanced"), 2);
    throttleBox.addItem (juce::translate ("Power Save"), 3);
    // The mode's number serves directly as a zero-based position, so the items must be added in
    // the order of the enum's values. An unknown mode selects nothing.
    throttleBox.setSelectedItemIndex ((int) settings.getLrsThrottleMode(), juce::dontSendNotification);
    // The thread count cannot be edited in the power-save mode.
    threadsSlider->setEnabled (settings.getLrsThrottleMode() != ApplicationSettings::powerSave);

    engineRateBox.clear (juce::dontSendNotification);
    const auto rate = settings.getSampleRateAndBlockSize().sampleRate;
    for (int i = 0; i < 4; ++i)
    {
        engineRateBox.addItem (juce::String ((int) engineSampleRates[i]) + " Hz", i + 1);
        // An exact comparison works for whole-number rates like these. A stored rate outside the
        // list, such as 88200, leaves the box without a selection.
        if (engineSampleRates[i] == rate)
            engineRateBox.setSelectedId (i + 1, juce::dontSendNotification);
    }
}

//==============================================================================
juce::ComboBox& SettingsPanel::getComboBox (const juce::String& name)
{
    for (auto* box : allComboBoxes())
        if (box->getName() == name)
            return *box;
    // An unknown name stops a debug build here. A release build gets the language box, so the
    // caller still receives a valid reference.
    jassertfalse;
    return languageBox;
}

juce::ToggleButton& SettingsPanel::getToggle (const juce::String& text)
{
    for (auto& spec : toggleSpecs())
        if (text == spec.text)
            return this->*spec.toggle;
    jassertfalse;
    return openGLToggle;
}

LabelValueSlider& SettingsPanel::getSlider (const juce::String& label)
{
    // The names repeat the labels given to the sliders in the constructor, and a renamed slider
    // must be changed in both places. An unknown label asserts and falls back to the scaling
    // slider.
    const std::pair<const char*, LabelValueSlider*> sliders[] = { { "Interface Scaling", scalingSlider.get() },
                                                                  { "Master Gain", masterGainSlider.get() },
                                                                  { "Image Transparency", transparencySlider.get() },
                                                                  { "Background Threads", threadsSlider.get() },
                                                                  { "Playback Buffer Size", bufferBlocksSlider.get() } };
    for (const auto& [name, slider] : sliders)
        if (label == name)
            return *slider;
    jassertfalse;
    return *scalingSlider;
}
