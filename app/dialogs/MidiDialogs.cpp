/*
 * Asks what to do with freshly recorded notes and which parts of a MIDI file to take in. Both
 * dialogs are handed to showModalDialogAsync and answered in a callback, where result 1 is "OK".
 * The callback shares ownership of the controls, so it can still read them. For the import,
 * PartRows lays out the very toggles that the callback later reads in part order.
 */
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
        // The toggle counts for both buttons: ticked with "Cancel", it stores "off", and onAccept
        // does not run.
        if (result == 1)
        {
            // The caller acts before the choice is stored, so during onAccept the settings still
            // hold the earlier mode.
            onAccept (chosen);
            if (remember->getToggleState())
                settings.setRecordingQuantizationMode (chosen == 1 ? ApplicationSettings::smart : ApplicationSettings::snapToGrid);
        }
        else if (remember->getToggleState())
            settings.setRecordingQuantizationMode (ApplicationSettings::off);
    });
}

namespace
{
// The parts' rows, spaced as the dialog spaces consecutive toggles, in a list that scrolls once
// the file has more parts than the screen shows: OK and Cancel below it stay on the screen.
class PartRows : public juce::Viewport
{
public:
    static constexpr int rowHeight = 26, toggleHeight = 20;

    explicit PartRows (std::vector<std::shared_ptr<juce::ToggleButton>> toggles) : rows (std::move (toggles))
    {
        for (const auto& row : rows)
            content.addAndMakeVisible (*row);
        setViewedComponent (&content, false);
        setScrollBarsShown (true, false);
        // As tall as the rows need, up to the screen's limit. Setting the size also runs
        // resized(), which places the rows.
        setSize (100, juce::jmin (contentHeight(), maximumHeight()));
    }
    // The content is a member and dies before the Viewport base does, so it is detached while both
    // still exist.
    ~PartRows() override { setViewedComponent (nullptr, false); }

    void resized() override
    {
        // The scroll bar takes its width from the rows only when they do not all fit, so that it
        // never covers them.
        const auto scrolls = contentHeight() > getHeight();
        content.setSize (juce::jmax (0, getWidth() - (scrolls ? getScrollBarThickness() : 0)), contentHeight());
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i]->setBounds (0, (int) i * rowHeight, content.getWidth(), toggleHeight);
        // Runs last, so that the base class works out its scroll bars from the content's new size.
        juce::Viewport::resized();
    }

private:
    // The gap below the last toggle is left out: three rows need 3 * 26 - 6 = 72 pixels. No rows
    // would give -6, hence the lower bound of 0.
    int contentHeight() const { return juce::jmax (0, (int) rows.size() * rowHeight - (rowHeight - toggleHeight)); }
    static int maximumHeight()
    {
        // What the title, the heading, the buttons and a margin above and below leave of the screen.
        constexpr int restOfDialog = 160, screenMargin = 40, fewestRows = 3;
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        const auto screen = display != nullptr ? display->userArea.getHeight() : 600;
        // A height of 600, also assumed when no display is known, leaves 600 - 160 - 80 = 360: 14
        // rows (358) fit and 15 (384) scroll. A very low screen still gets 3 * 26 = 78.
        return juce::jmax (fewestRows * rowHeight, screen - restOfDialog - 2 * screenMargin);
    }

    std::vector<std::shared_ptr<juce::ToggleButton>> rows;
    juce::Component content;
};
} // namespace

void Dialogs::selectMidiTrackDialog (const std::vector<MidiProjectFormat::MidiTrackInfo>& tracks, std::function<void (std::vector<bool>)> onResult)
{
    auto dialog = std::make_unique<CustomModalDialog> ("Import Midi", juce::String(), CustomModalDialog::NoIcon);
    dialog->addTextBlock ("Tracks to Import");
    std::vector<std::shared_ptr<juce::ToggleButton>> rows;
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        auto row = std::make_shared<juce::ToggleButton>();
        row->setButtonText (ApplicationDialogs::describeMidiTrack (tracks[i], (int) i + 1));
        // Parts without notes start unticked but can still be chosen.
        row->setToggleState (tracks[i].noteCount > 0, juce::dontSendNotification);
        rows.push_back (std::move (row));
    }
    if (! rows.empty())
        dialog->addCustomComponent (std::make_shared<PartRows> (rows));
    dialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    showModalDialogAsync (dialog.release(), [rows, onResult = std::move (onResult)] (int result) {
        std::vector<bool> chosen;
        if (result == 1)
            for (const auto& row : rows)
                chosen.push_back (row->getToggleState());
        // The flags match the tracks by index. A file without parts gives an empty array after
        // "OK" too, just as "Cancel" does.
        onResult (chosen);
    });
}
