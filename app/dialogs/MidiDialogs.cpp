#include "app/dialogs/MidiDialogs.h"

#include "app/dialogs/ModalDialogs.h"
#include "appmodel/ApplicationDialogs.h"
#include "appmodel/ApplicationSettings.h"
#include "ui/toolkit/CustomModalDialog.h"

void Dialogs::quantizeRecordedNotesDialog (std::function<void (int)> onAccept)
{
    auto dialog = std::make_unique<CustomModalDialog> ("Quantize Recorded Notes", juce::String(), CustomModalDialog::NoIcon);
    dialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    auto action = dialog->addComboBox ("Action", {});
    action->addItem ("Smart Quantization", 1);
    action->addItem ("Snap to Grid", 2);
    auto remember = dialog->addToggleButton();
    remember->setButtonText ("Remember my choice.");

    showModalDialogAsync (dialog.release(), [action, remember, onAccept = std::move (onAccept)] (int result) {
        const auto chosen = action->getSelectedId();
        auto& settings = ApplicationSettings::getInstance();
        if (result == 1)
        {
            onAccept (chosen);
            if (remember->getToggleState())
                settings.setRecordingQuantizationMode (chosen == 1 ? ApplicationSettings::smart : ApplicationSettings::snapToGrid);
        }
        else if (remember->getToggleState())
            settings.setRecordingQuantizationMode (ApplicationSettings::off);
    });
}

void Dialogs::selectMidiTrackDialog (const std::vector<MidiProjectFormat::MidiTrackInfo>& tracks, std::function<void (std::vector<bool>)> onResult)
{
    auto dialog = std::make_unique<CustomModalDialog> ("Import Midi", juce::String(), CustomModalDialog::NoIcon);
    dialog->addTextBlock ("Tracks to Import");
    std::vector<std::shared_ptr<juce::ToggleButton>> rows;
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        auto row = dialog->addToggleButton();
        row->setButtonText (ApplicationDialogs::describeMidiTrack (tracks[i], (int) i + 1));
        row->setToggleState (tracks[i].noteCount > 0, juce::dontSendNotification);
        rows.push_back (std::move (row));
    }
    dialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    showModalDialogAsync (dialog.release(), [rows, onResult = std::move (onResult)] (int result) {
        std::vector<bool> chosen;
        if (result == 1)
            for (const auto& row : rows)
                chosen.push_back (row->getToggleState());
        onResult (chosen);
    });
}
