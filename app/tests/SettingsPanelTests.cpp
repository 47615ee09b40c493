// The settings panel in the real window: its toggles, sliders and boxes under synthesized mouse
// and key events, the shortcut list reassigning a key that the next session still has, and the
// device controls on a machine without a sound card.
#include "app/TelemetryPopup.h"
#include "app/tests/StudioWindowFixture.h"
#include "appmodel/SilentAudioDevice.h"
#include "ui/panels/settings/SettingsPanel.h"

namespace
{
using window_test::C;

constexpr int settingsButton = 6;

class SettingsPanelWindow : public window_test::StudioWindow
{
protected:
    SettingsPanel& openSettings() { return openSidePanel<SettingsPanel> (settingsButton, SettingsPanelModel::itemType); }
    void closeSettings() { click (*main().getLaunchBar()->getButton (settingsButton)); }
    ApplicationSettings& settings() { return ApplicationSettings::getInstance(); }

    void clickInPanel (SettingsPanel& panel, juce::Component& control) { clickAt (shownInPanel (panel, control)); }
    // Walks the box's items with the arrow keys until the wanted text is chosen.
    void chooseWithKeys (SettingsPanel& panel, juce::ComboBox& box, const juce::String& text)
    {
        shownInPanel (panel, box);
        box.grabKeyboardFocus();
        const auto target = [&] {
            for (int i = 0; i < box.getNumItems(); ++i)
                if (box.getItemText (i) == text)
                    return i;
            return -1;
        }();
        ASSERT_GE (target, 0) << text;
        for (int i = 0; i < 20 && box.getText() != text; ++i)
            pressKey (juce::KeyPress (box.getSelectedItemIndex() < target ? juce::KeyPress::downKey : juce::KeyPress::upKey));
        ASSERT_EQ (box.getText(), text);
    }
    juce::StringArray itemsOf (juce::ComboBox& box)
    {
        juce::StringArray items;
        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i));
        return items;
    }
    KeyMappingListComponent::CommandRowItem& rowOf (SettingsPanel& panel, juce::CommandID command)
    {
        auto& commands = *model->getCommandManager();
        int row = 0;
        while (row < commands.getNumCommands() && commands.getCommandForIndex (row)->commandID != command)
            ++row;
        auto& list = panel.getShortcutList();
        shownInPanel (panel, list);
        list.scrollToEnsureRowIsOnscreen (row);
        settle();
        auto* item = dynamic_cast<KeyMappingListComponent::CommandRowItem*> (list.getComponentForRowNumber (row));
        EXPECT_NE (item, nullptr);
        return *item;
    }
    KeyMappingListComponent::KeyEntryWindow* entryWindow()
    {
        return dynamic_cast<KeyMappingListComponent::KeyEntryWindow*> (juce::Component::getCurrentlyModalComponent());
    }
    void pressInEntryWindow (const juce::KeyPress& key)
    {
        ASSERT_NE (entryWindow(), nullptr);
        entryWindow()->getPeer()->handleKeyPress (key);
        settle();
    }
    juce::Array<juce::KeyPress> keysOf (juce::CommandID command)
    {
        return model->getCommandManager()->getKeyMappings()->getKeyPressesAssignedToCommand (command);
    }
};
} // namespace

TEST_F (SettingsPanelWindow, ShowsTheStoredPreferencesAndWritesEachChangeAtOnce)
{
    auto& panel = openSettings();

    // What a first start shows: consent not yet given is not shown as given.
    struct Case
    {
        const char* toggle;
        bool ticked;
    };
    for (const auto& c : { Case { "Allow telemetry data collection", false }, Case { "From Manual to Sing mode", false },
                           Case { "From Sing to Manual mode", true }, Case { "Disable metronome during playback.", true },
                           Case { "Follow playheads during playback", true }, Case { "Show character image (if found)", false } })
    {
        SCOPED_TRACE (c.toggle);
        EXPECT_EQ (panel.getToggle (c.toggle).getToggleState(), c.ticked);
    }
    EXPECT_FALSE (panel.getSlider ("Image Transparency").isEnabled());
    toolkit_test::saveScreenshot (toolkit_test::paint (panel), "settings-panel");

    // Clicks store at once; inverse toggles store the inverse.
    clickInPanel (panel, panel.getToggle ("Allow telemetry data collection"));
    EXPECT_EQ (settings().getTelemetryConsent(), ApplicationSettings::accepted);
    clickInPanel (panel, panel.getToggle ("Allow telemetry data collection"));
    EXPECT_EQ (settings().getTelemetryConsent(), ApplicationSettings::declined);
    clickInPanel (panel, panel.getToggle ("From Sing to Manual mode"));
    EXPECT_TRUE (settings().getResetPitchFromSingToManualMode());
    clickInPanel (panel, panel.getToggle ("Show character image (if found)"));
    EXPECT_TRUE (settings().getDisplayBackgroundImage());
    EXPECT_TRUE (panel.getSlider ("Image Transparency").isEnabled());

    // "REV" flips its flag and back; the box beside it stays.
    auto& reverse = panel.getReverseButton (0);
    clickInPanel (panel, reverse);
    EXPECT_TRUE ((bool) settings().getEditorSection()["modHNavigationReversed"]);
    clickInPanel (panel, reverse);
    EXPECT_FALSE ((bool) settings().getEditorSection()["modHNavigationReversed"]);
    EXPECT_EQ (panel.getComboBox ("hNavigation").getText(), "Shift + Mouse Wheel");

    // Clearing the default lyrics stores an empty text, not the default.
    clickInPanel (panel, panel.getDefaultLyricsEditor());
    pressKey (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    pressKey (juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_TRUE (settings().getEditorSection().hasProperty ("defaultLyrics"));
    EXPECT_EQ (settings().getDefaultLyrics(), "");

    // Saving power pins the thread count at 2 and disables its slider; balanced shows the count.
    settings().setLrsNumThreads (5);
    chooseWithKeys (panel, panel.getComboBox ("throttle"), "Power Save");
    EXPECT_EQ (settings().getLrsThrottleMode(), ApplicationSettings::powerSave);
    EXPECT_EQ (panel.getSlider ("Background Threads").getValue(), 2.0);
    EXPECT_FALSE (panel.getSlider ("Background Threads").isEnabled());
    chooseWithKeys (panel, panel.getComboBox ("throttle"), "Balanced");
    EXPECT_EQ (panel.getSlider ("Background Threads").getValue(), 5.0);

    // "Ask me what to do" stores its mode; a stored "on" shows as snapping.
    chooseWithKeys (panel, panel.getComboBox ("quantization"), "Ask me what to do");
    EXPECT_EQ (settings().getRecordingQuantizationMode(), ApplicationSettings::askMe);
    settings().setRecordingQuantizationMode (ApplicationSettings::snapToGrid);
    closeSettings();
    EXPECT_EQ (openSettings().getComboBox ("quantization").getText(), "Snap recorded notes to the grid");

    // A stored scale that is no step shows the first and stays. (Scaled, the window takes no
    // more clicks at the test's coordinates: the panel opens by its command.)
    closeSettings();
    settings().setInterfaceScalingFactor (1.3);
    invoke (C::viewSettingsPanel);
    auto* scaled = dynamic_cast<SettingsPanel*> (findSidePanel (SettingsPanelModel::itemType));
    ASSERT_NE (scaled, nullptr);
    EXPECT_EQ (scaled->getSlider ("Interface Scaling").getText(), "100%");
    EXPECT_EQ (settings().getInterfaceScalingFactor(), 1.3);
    settings().setInterfaceScalingFactor (1.0);
}

// The consent popup answered while the panel is open: the box shows the answer at once.
TEST_F (SettingsPanelWindow, TheTelemetryBoxFollowsTheConsentPopupsAnswer)
{
    auto& panel = openSettings();
    auto& toggle = panel.getToggle ("Allow telemetry data collection");
    for (const auto accept : { true, false })
    {
        SCOPED_TRACE (accept ? "accept" : "decline");
        TelemetryPopup popup (main(), [] (bool) {});
        auto& button = accept ? popup.getAcceptButton() : popup.getDeclineButton();
        clickAt (inWindow (button));
        ASSERT_EQ (popup.getParentComponent(), nullptr);
        EXPECT_EQ (settings().getTelemetryConsent(), accept ? ApplicationSettings::accepted : ApplicationSettings::declined);
        EXPECT_EQ (toggle.getToggleState(), accept);
        if (accept)
            toolkit_test::saveScreenshot (toolkit_test::paint (panel), "settings-panel-after-consent");
    }
}

TEST_F (SettingsPanelWindow, ScalingWaitsForTheReleaseWhileMasterGainFollowsTheDrag)
{
    auto& panel = openSettings();
    auto& scaling = panel.getSlider ("Interface Scaling");
    auto& gain = panel.getSlider ("Master Gain");
    const auto drag = [&] (LabelValueSlider& slider, std::function<void()> whileHeld) {
        const auto from = inWindow (slider, slider.getThumbBounds().getCentre().toInt());
        mouse->waitOutDoubleClick();
        mouse->press (from);
        mouse->dragTo (from + juce::Point<int> (slider.getWidth() / 3, 0));
        settle();
        whileHeld();
        mouse->release (from + juce::Point<int> (slider.getWidth() / 3, 0));
        settle();
    };
    shownInPanel (panel, scaling);
    drag (scaling, [&] { EXPECT_EQ (settings().getInterfaceScalingFactor(), 1.0) << "nothing while dragging"; });
    EXPECT_GT (settings().getInterfaceScalingFactor(), 1.0);
    EXPECT_EQ (scaling.getText(), juce::String (juce::roundToInt (settings().getInterfaceScalingFactor() * 100)) + "%");
    settings().setInterfaceScalingFactor (1.0);
    settle();

    shownInPanel (panel, gain);
    drag (gain, [&] { EXPECT_GT (settings().getMasterGainDecibels(), -3.0) << "the gain follows the drag"; });
    EXPECT_EQ (model->getMasterGain(), std::pow (10.0, settings().getMasterGainDecibels() / 20.0));
}

TEST_F (SettingsPanelWindow, AShortcutReassignedInTheListWorksAndSurvivesARestart)
{
    const juce::KeyPress oldKey ('b', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress newKey ('j', juce::ModifierKeys::commandModifier | juce::ModifierKeys::altModifier, 0);
    ASSERT_TRUE (keysOf (C::viewNotePropertiesPanel).contains (oldKey));
    auto& panel = openSettings();
    auto* row = &rowOf (panel, C::viewNotePropertiesPanel);
    ASSERT_EQ (row->getNumKeyButtons(), 1);

    // The key's button opens the capture window; Escape is captured like any key, Cancel changes nothing.
    click (*row->getKeyButton (0));
    ASSERT_NE (entryWindow(), nullptr);
    EXPECT_EQ (entryWindow()->getNumButtons(), 3) << "OK, Remove Shortcut, Cancel";
    pressInEntryWindow (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_NE (entryWindow(), nullptr) << "Escape is a key to assign";
    clickInModalDialog ("Cancel");
    EXPECT_EQ (keysOf (C::viewNotePropertiesPanel), juce::Array<juce::KeyPress> { oldKey });

    // The key changed, through the window as a user types it.
    click (*row->getKeyButton (0));
    pressInEntryWindow (newKey);
    toolkit_test::saveScreenshot (entryWindow()->createComponentSnapshot (entryWindow()->getLocalBounds()), "key-entry-window");
    clickInModalDialog ("OK");
    EXPECT_EQ (keysOf (C::viewNotePropertiesPanel), juce::Array<juce::KeyPress> { newKey });
    EXPECT_EQ (row->getKeyButton (0)->getButtonText(), newKey.getTextDescription());
    toolkit_test::saveScreenshot (toolkit_test::paint (panel), "settings-panel-shortcuts");

    // A second key added with "+", a window opened for adding and left with "OK" adds nothing.
    click (row->getAddButton());
    ASSERT_NE (entryWindow(), nullptr);
    EXPECT_EQ (entryWindow()->getNumButtons(), 2) << "OK, Cancel";
    clickInModalDialog ("OK");
    EXPECT_EQ (row->getNumKeyButtons(), 1);

    // The new key works in the window; the old one no longer does.
    pressKey (oldKey);
    EXPECT_EQ (findSidePanel (NotePropertiesModel::itemType), nullptr);
    pressKey (newKey);
    EXPECT_NE (findSidePanel (NotePropertiesModel::itemType), nullptr);

    // The next session of the program has the key.
    mouse.reset();
    window_test::MainWindow::endSession (window.getComponent());
    ApplicationSettings::deleteInstance();
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    model = ApplicationModel::getOrCreate (299);
    window = new window_test::MainWindow ("Quillora Studio Pro", model);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return model->getUIModel().isLayoutInitialised(); }));
    mouse = std::make_unique<arrangement_test::PeerMouse> (*window);
    settle();
    EXPECT_EQ (keysOf (C::viewNotePropertiesPanel), juce::Array<juce::KeyPress> { newKey });

    // Resetting brings the default back.
    auto& reopened = openSettings();
    clickInPanel (reopened, reopened.getResetShortcutsButton());
    EXPECT_EQ (keysOf (C::viewNotePropertiesPanel), juce::Array<juce::KeyPress> { oldKey });
    EXPECT_EQ (rowOf (reopened, C::viewNotePropertiesPanel).getKeyButton (0)->getButtonText(), oldKey.getTextDescription());
}

TEST_F (SettingsPanelWindow, TheDeviceControlsWorkWithoutASoundCard)
{
    auto& devices = model->getAudioDeviceManager();
    devices.closeAudioDevice();
    devices.addAudioDeviceType (std::make_unique<SilentAudioDeviceType>());
    auto* panel = &openSettings();
    EXPECT_TRUE (itemsOf (panel->getComboBox ("deviceType")).contains (SilentAudioDeviceType::typeName));
    EXPECT_EQ (panel->getComboBox ("sampleRate").getNumItems(), 0) << "nothing open, no rates";
    EXPECT_EQ (panel->getComboBox ("bufferSize").getNumItems(), 0);
    EXPECT_EQ (panel->getComboBox ("outputDevice").getSelectedId(), 0);
    EXPECT_EQ (itemsOf (panel->getComboBox ("midiInput")).strings.getLast(), "Disabled");
    toolkit_test::saveScreenshot (toolkit_test::paint (*panel), "settings-panel-no-device");

    // Choosing the silent system opens its output; the lists follow what opened.
    chooseWithKeys (*panel, panel->getComboBox ("deviceType"), SilentAudioDeviceType::typeName);
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (panel->getComboBox ("outputDevice").getText(), SilentAudioDeviceType::deviceName);
    EXPECT_EQ (itemsOf (panel->getComboBox ("sampleRate")).joinIntoString (","), "44100 Hz,48000 Hz");
    EXPECT_EQ (itemsOf (panel->getComboBox ("bufferSize")).joinIntoString (","),
               "256 samples (6 ms),512 samples (12 ms),1024 samples (23 ms)");

    // The first entry of a list applies like any other.
    chooseWithKeys (*panel, panel->getComboBox ("bufferSize"), "256 samples (6 ms)");
    EXPECT_EQ (devices.getAudioDeviceSetup().bufferSize, 256);
    chooseWithKeys (*panel, panel->getComboBox ("sampleRate"), "48000 Hz");
    EXPECT_EQ (devices.getAudioDeviceSetup().sampleRate, 48000.0);
    EXPECT_EQ (panel->getComboBox ("bufferSize").getText(), "256 samples (5 ms)");

    // "Disabled" leaves the model without a MIDI input.
    chooseWithKeys (*panel, panel->getComboBox ("midiInput"), "Disabled");
    EXPECT_EQ (model->getMidiInputIdentifier(), "");
    devices.closeAudioDevice();
}
