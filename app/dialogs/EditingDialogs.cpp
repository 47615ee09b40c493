/*
 * Builds the dialogs of the editing commands, all on the same path: the controls start from stored
 * settings, the dialog is handed over to showModalDialogAsync, and a callback reads the controls
 * once a button has closed it. Result 1 means "OK"; the values are then written to the settings
 * before the caller's function runs, so that it finds the new ones there. The callbacks share
 * ownership of the controls they read, which keeps the values readable whatever becomes of the
 * dialog. Any other result leaves the settings as they were.
 */
#include "app/dialogs/EditingDialogs.h"

#include "app/dialogs/ModalDialogs.h"
#include "appmodel/ApplicationSettings.h"
#include "model/Blicks.h"
#include "ui/toolkit/CustomModalDialog.h"
#include "ui/toolkit/FilledTextBound.h"
#include "ui/toolkit/FilledTextField.h"
#include "ui/toolkit/LabelValueSlider.h"

#include <optional>

namespace
{
juce::ValueTree editorSettings() { return ApplicationSettings::getInstance().getEditorSection(); }

// A key that is absent reads as false, so its toggle starts off.
bool rememberedFlag (const char* key) { return editorSettings().getProperty (key, false); }

void remember (const char* key, const juce::var& value) { editorSettings().setProperty (key, value, nullptr); }

// The results 1 and 0 are what the callbacks below test. With returnPressesOk false, "OK" gets an
// empty KeyPress, which leaves Return free to start a new line in a text field.
std::unique_ptr<CustomModalDialog> okCancelDialog (const juce::String& title, const juce::String& message, CustomModalDialog::IconType icon,
                                                   bool returnPressesOk)
{
    auto dialog = std::make_unique<CustomModalDialog> (title, message, icon);
    dialog->addButton ("OK", 1, returnPressesOk ? juce::KeyPress (juce::KeyPress::returnKey) : juce::KeyPress());
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    return dialog;
}

std::shared_ptr<LabelValueSlider> addSlider (CustomModalDialog& dialog, const juce::String& label, const juce::String& format,
                                             const juce::String& left, const juce::String& right, double minimum, double maximum,
                                             double step, double value)
{
    auto slider = std::make_shared<LabelValueSlider> (label, juce::String(), format, left, right, minimum, maximum, step, value);
    dialog.addLabelValueSlider (slider);
    return slider;
}
} // namespace

// The position is cut to a whole number and clamped, then halves the quarter that many times: 3
// gives 1/8 of a quarter, 2.9 gives 1/4, and 9 counts as 7 and gives 1/128. The clamp keeps an
// out-of-range stored value from shifting by a negative or too large count.
int64_t Dialogs::shortSilenceThreshold (double position)
{
    return Blicks::perQuarter >> juce::jlimit (0, 7, (int) position);
}

void Dialogs::insertLyricsDialog (const juce::String& initialLyrics, std::function<void (LyricsInsertionOptions)> onAnswer)
{
    auto lyrics = std::make_shared<FilledTextField> ("Lyrics (separated by spaces)");
    lyrics->setMultiLine (true, true);
    lyrics->setReturnKeyStartsNewLine (true);
    lyrics->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x40232323));
    // Captures a plain pointer: a shared one, held by the field's own callback, would keep the
    // field alive for good.
    lyrics->onEscapeKey = [field = lyrics.get()] { field->moveKeyboardFocusToSibling (true); };

    // The selected notes' lyrics to edit, unless they are too many for the box to answer keys and
    // repaints at once: then it starts empty, and what the user types replaces them.
    const auto shown = FilledTextBound::fits (initialLyrics);
    // Counts the pieces between whitespace, so "la la la" reports 3. The text is built in either
    // case but used only when the lyrics are left out.
    const auto notShown = juce::String ("The selected notes' _ lyrics are too many to show here; the lyrics typed below replace them.")
                              .replace ("_", juce::String (juce::StringArray::fromTokens (initialLyrics, false).size()));
    auto dialog = okCancelDialog ("Insert Lyrics", shown ? juce::String() : notShown, CustomModalDialog::LyricsIcon, false);
    // Without a change message: nobody listens, and the framework would put the text back a turn
    // later, undoing what the user may have typed by then.
    lyrics->setText (shown ? initialLyrics : juce::String(), false);
    lyrics->moveCaretToEnd();
    lyrics->setSize (lyrics->getWidth(), 80);
    lyrics->setScrollBarThickness (10);
    dialog->addCustomComponent (lyrics);
    auto patternFill = dialog->addToggleButton();
    patternFill->setButtonText ("Pattern Fill");
    patternFill->setToggleState (rememberedFlag ("insertLyricsUsePatternFill"), juce::dontSendNotification);
    auto separate = dialog->addToggleButton();
    separate->setButtonText ("Separate into Characters");
    separate->setToggleState (rememberedFlag ("insertLyricsSeparatedChars"), juce::dontSendNotification);

    showModalDialogAsync (dialog.release(), [lyrics, patternFill, separate, onAnswer = std::move (onAnswer)] (int result) {
        // Any result but 1 answers with default options and leaves the remembered flags alone.
        if (result != 1)
        {
            onAnswer ({});
            return;
        }
        remember ("insertLyricsUsePatternFill", patternFill->getToggleState());
        remember ("insertLyricsSeparatedChars", separate->getToggleState());
        onAnswer ({ lyrics->getFilledText(), patternFill->getToggleState(), separate->getToggleState() });
    });
    // A component can take the keyboard focus only while it is showing, so this has to come after
    // the dialog is put up.
    lyrics->grabKeyboardFocus();
}

void Dialogs::smartQuantizationDialog (std::function<void (bool)> onAnswer)
{
    auto dialog = okCancelDialog ("Smart Quantization", "Snap the selected notes to places of rhythmic importance.", CustomModalDialog::NoIcon, true);
    auto slider = addSlider (*dialog, "Rhythmic Simplification", "%2.1f", "Conservative", "Aggressive", -5.0, 5.0, 0.1,
                             ApplicationSettings::getInstance().getSmartQuantizationSimplicity());
    showModalDialogAsync (dialog.release(), [slider, onAnswer = std::move (onAnswer)] (int result) {
        // Stored before the answer runs: the answer carries only yes or no, so the chosen strength
        // has to be found in the settings.
        if (result == 1)
            remember ("smartQuantizationRhythmicSimplicity", slider->getValue());
        onAnswer (result == 1);
    });
}

void Dialogs::removeShortSilencesDialog (std::function<void (int64_t)> apply, std::function<int (int64_t)> countAffected)
{
    auto dialog = okCancelDialog ("Remove Short Silences", {}, CustomModalDialog::NoIcon, true);
    // Truncates and clamps as shortSilenceThreshold does, so that the label names the gap really
    // used: position 3 reads "1/8 Quarter".
    auto valueText = [] (double position) { return "1/" + juce::String (1 << juce::jlimit (0, 7, (int) position)) + " Quarter"; };
    auto slider = std::make_shared<LabelValueSlider> ("Threshold", std::move (valueText), juce::String(), juce::String(), 0.0, 7.0, 1.0,
                                                      ApplicationSettings::getInstance().getShortSilenceBeatPowerFraction());
    dialog->addLabelValueSlider (slider);
    // The notes are counted when the threshold changes, never while the dialog paints: counting
    // walks the selection, and the new message resizes and repaints the dialog.
    slider->onValueChange = [shown = dialog.get(), countAffected = std::move (countAffected), counted = std::optional<int64_t>()] (
                                double position, bool, bool) mutable {
        const auto threshold = shortSilenceThreshold (position);
        // The optional starts empty, so the first call always counts. Later calls with an
        // unchanged threshold stop here; the mutable lambda keeps the last one between calls.
        if (counted == threshold)
            return;
        counted = threshold;
        shown->setMessage (juce::String ("_ notes will be modified to close up the gaps.").replace ("_", juce::String (countAffected (threshold))));
    };
    // Called by hand once, so that the message already holds a count before the slider is first
    // moved.
    slider->onValueChange (slider->getValue(), false, true);
    showModalDialogAsync (dialog.release(), [slider, apply = std::move (apply)] (int result) {
        // The slider outlives the dialog it reports to.
        slider->onValueChange = [] (double, bool, bool) {};
        if (result != 1)
            return;
        remember ("shortSilenceBeatPowerFraction", slider->getValue());
        // The same conversion as for the count, so apply gets the threshold that the message was
        // about.
        apply (shortSilenceThreshold (slider->getValue()));
    });
}

void Dialogs::autoOrnamentationDialog (std::function<void (OrnamentationOptions)> onAccept)
{
    auto dialog = okCancelDialog ("Ornament Selected Notes", {}, CustomModalDialog::PitchIcon, true);
    auto left = addSlider (*dialog, "Tendency to split on the left", "%.0f%%", {}, {}, 50.0, 150.0, 1.0,
                           ApplicationSettings::getInstance().getAutoOrnamentationAttack());
    auto right = addSlider (*dialog, "Tendency to split on the right", "%.0f%%", {}, {}, 50.0, 150.0, 1.0,
                            ApplicationSettings::getInstance().getAutoOrnamentationRelease());
    showModalDialogAsync (dialog.release(), [left, right, onAccept = std::move (onAccept)] (int result) {
        if (result != 1)
            return;
        remember ("autoOrnamentationAttack", left->getValue());
        remember ("autoOrnamentationRelease", right->getValue());
        // The sliders and the settings hold percent, the options hold fractions: 120 is stored as
        // 120 and passed on as 1.2.
        onAccept ({ left->getValue() / 100.0, right->getValue() / 100.0 });
    });
}
