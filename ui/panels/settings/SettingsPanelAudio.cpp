// The "Audio" section's device controls: they mirror the window's device manager and MIDI input
// at every refresh and apply a choice to them at once, as the user's own.
#include "ui/panels/settings/SettingsPanel.h"

#include "appmodel/ApplicationModel.h"

// Empties and refills the device boxes, selecting what is in use now. Notifications are suppressed
// throughout, since otherwise filling a box would be handled as a choice by the user. Item ids are
// the index plus one because a combo box reserves 0 for no selection.
void SettingsPanel::updateAudioDeviceControls()
{
    auto& devices = applicationModel->getAudioDeviceManager();

    deviceTypeBox.clear (juce::dontSendNotification);
    const auto currentType = devices.getCurrentAudioDeviceType();
    const auto& types = devices.getAvailableDeviceTypes();
    for (int i = 0; i < types.size(); ++i)
    {
        deviceTypeBox.addItem (types[i]->getTypeName(), i + 1);
        if (types[i]->getTypeName() == currentType)
            deviceTypeBox.setSelectedId (i + 1, juce::dontSendNotification);
    }

    outputDeviceBox.clear (juce::dontSendNotification);
    // Null when no device is open. The output names are still listed, with none selected, and the
    // rate and buffer size boxes stay empty.
    auto* device = devices.getCurrentAudioDevice();
    if (auto* type = devices.getCurrentDeviceTypeObject())
    {
        const auto names = type->getDeviceNames (false);
        for (int i = 0; i < names.size(); ++i)
        {
            outputDeviceBox.addItem (names[i], i + 1);
            if (device != nullptr && names[i] == device->getName())
                outputDeviceBox.setSelectedId (i + 1, juce::dontSendNotification);
        }
    }

    const auto setup = devices.getAudioDeviceSetup();
    sampleRateBox.clear (juce::dontSendNotification);
    bufferSizeBox.clear (juce::dontSendNotification);
    if (device != nullptr)
    {
        // Kept in a member because audioDeviceBoxChanged() looks up the chosen index in it, so box
        // and array must have the same order.
        deviceSampleRates = device->getAvailableSampleRates();
        for (int i = 0; i < deviceSampleRates.size(); ++i)
        {
            sampleRateBox.addItem (juce::String (deviceSampleRates[i]) + " Hz", i + 1);
            if (deviceSampleRates[i] == setup.sampleRate)
                sampleRateBox.setSelectedId (i + 1, juce::dontSendNotification);
        }
        deviceBufferSizes = device->getAvailableBufferSizes();
        for (int i = 0; i < deviceBufferSizes.size(); ++i)
        {
            const auto size = deviceBufferSizes[i];
            // 512 samples at 48000 Hz last 10.67 ms and show as "512 samples (11 ms)". The check
            // avoids dividing by a zero rate. Each replacement takes the leftmost underscore left,
            // so a translation must name the size before the time.
            const auto ms = setup.sampleRate > 0.0 ? juce::roundToInt (size / setup.sampleRate * 1000.0) : 0;
            bufferSizeBox.addItem (juce::translate ("_ samples (_ ms)").replaceFirstOccurrenceOf ("_", juce::String (size))
                                       .replaceFirstOccurrenceOf ("_", juce::String (ms)),
                                   i + 1);
            if (size == setup.bufferSize)
                bufferSizeBox.setSelectedId (i + 1, juce::dontSendNotification);
        }
    }

    midiInputBox.clear (juce::dontSendNotification);
    midiInputs.clear();
    for (const auto& input : juce::MidiInput::getAvailableDevices())
        midiInputs.add ({ input.name, input.identifier });
    for (int i = 0; i < midiInputs.size(); ++i)
    {
        midiInputBox.addItem (midiInputs[i].first, i + 1);
        // Compares identifiers rather than names, so two inputs with the same name stay distinct.
        if (midiInputs[i].second == applicationModel->getMidiInputIdentifier())
            midiInputBox.setSelectedId (i + 1, juce::dontSendNotification);
    }
    // "Disabled" comes after the inputs: with two of them it has id 3 and index 2, one past the
    // end of midiInputs. It is selected when no listed input matches the current identifier, as
    // when that device is unplugged.
    midiInputBox.addItem (juce::translate ("Disabled"), midiInputs.size() + 1);
    if (midiInputBox.getSelectedId() == 0)
        midiInputBox.setSelectedId (midiInputs.size() + 1, juce::dontSendNotification);
}

// Returns true if the box is one of the five handled here, even when no item was selected and
// nothing was applied. False tells comboBoxChanged() to go on with its own boxes.
bool SettingsPanel::audioDeviceBoxChanged (juce::ComboBox* box)
{
    auto& devices = applicationModel->getAudioDeviceManager();
    const int index = box->getSelectedItemIndex();
    if (box == &deviceTypeBox)
    {
        if (index >= 0)
            devices.setCurrentAudioDeviceType (box->getText(), true);
    }
    else if (box == &outputDeviceBox)
    {
        auto setup = devices.getAudioDeviceSetup();
        // Read before the switch and applied again after it, because opening another device can
        // settle on a different buffer size.
        const auto previousBufferSize = setup.bufferSize;
        setup.outputDeviceName = box->getText();
        devices.setAudioDeviceSetup (setup, true); // what opened is what the refresh below shows
        applicationModel->setAudioBufferSize (previousBufferSize);
    }
    else if (box == &sampleRateBox || box == &bufferSizeBox)
    {
        // Leaves before -1 could be used as a subscript below. The box still counts as handled.
        if (index < 0)
            return true;
        // Starts from the current setup so that only the chosen field changes.
        auto setup = devices.getAudioDeviceSetup();
        if (box == &sampleRateBox)
            setup.sampleRate = deviceSampleRates[index];
        else
            setup.bufferSize = deviceBufferSizes[index];
        devices.setAudioDeviceSetup (setup, true);
    }
    else if (box == &midiInputBox)
    {
        if (index < 0)
            return true;
        // The index just past the inputs is "Disabled", which passes an empty identifier instead
        // of reading beyond the array.
        applicationModel->setMidiInputDevice (index < midiInputs.size() ? midiInputs[index].second : juce::String());
    }
    else
    {
        return false;
    }
    updateContent();
    return true;
}
