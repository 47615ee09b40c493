/*
 * Opens the dialogs the application model asks for and hands the answers to the callbacks given,
 * so the calls return nothing themselves. Message boxes, button questions and the MIDI track
 * choice go through `turns`: they open when their turn comes and call `answered` once the model's
 * own callback has run. The remaining dialogs are opened directly. File choosers and text
 * questions pass through unlessEmpty, which turns an empty answer into no call at all.
 */
#include "app/StudioDialogs.h"

#include "app/dialogs/EditingDialogs.h"
#include "app/dialogs/FileChoosers.h"
#include "app/dialogs/MidiDialogs.h"
#include "app/dialogs/ModalDialogs.h"
#include "app/dialogs/WavConversion.h"
#include "ui/toolkit/CustomModalDialog.h"

namespace
{
// The model's continuations expect no call when the user cancelled.
std::function<void (juce::String)> unlessEmpty (std::function<void (juce::String)> onText)
{
    // Spaces count as text here: "  " would be passed on, so a caller that wants more than spaces
    // needs its own check, as askTextWithMessage has.
    return [onText = std::move (onText)] (juce::String text) {
        if (text.isNotEmpty())
            onText (text);
    };
}

juce::ModalComponentManager::Callback* answerWith (std::function<void (int)> onAnswer)
{
    // The callback is a heap object that JUCE's modal manager deletes once it takes it over, so
    // the pointer must be handed to one dialog and not be kept or used again.
    return juce::ModalCallbackFunction::create ([onAnswer = std::move (onAnswer)] (int result) { onAnswer (result); });
}
} // namespace

void StudioDialogs::askDiscardUnsavedChanges (const juce::String& title, std::function<void()> onDiscard, std::function<void()> onKeep)
{
    // `window` is a SafePointer: getComponent gives null once the window has been deleted, not a
    // dangling pointer.
    Dialogs::askDiscardUnsavedChanges (title, window.getComponent(), std::move (onDiscard), std::move (onKeep));
}

void StudioDialogs::chooseFileToOpen (const juce::String& title, const juce::String& patterns, std::function<void (juce::String)> onChosen)
{
    // The title is translated here, so callers pass it untranslated; showWarning and the other
    // message boxes use their title as it comes.
    Dialogs::chooseFileToOpen (juce::translate (title), patterns, unlessEmpty (std::move (onChosen)));
}

void StudioDialogs::chooseFileToSave (const juce::String& title, const juce::File& initialFile, const juce::String& extension,
                                      std::function<void (juce::String)> onChosen)
{
    Dialogs::chooseFileToSave (juce::translate (title), initialFile, extension, true, unlessEmpty (std::move (onChosen)));
}

void StudioDialogs::mp3ToWavConversionPrompt (const juce::File& mp3, std::function<void (juce::File)> onFile)
{
    Dialogs::mp3ToWavConversionPrompt (mp3, std::move (onFile));
}

void StudioDialogs::showWarning (const juce::String& title, const juce::String& text, std::function<void()> onClose)
{
    // The box may have to wait, so the lambda holds its own copies of the texts and looks up the
    // window when it runs. It also holds `this`, which must still exist then.
    turns.show ([this, title, text, onClose = std::move (onClose)] (std::function<void()> answered) {
        CustomModalDialog::showMessageBoxAsync (CustomModalDialog::WarningIcon, title, text, {}, window.getComponent(), answerWith ([onClose, answered] (int) {
                                                    if (onClose)
                                                        onClose();
                                                    // Called last, so that the turn ends after onClose
                                                    // has done its work. A path that left it out would
                                                    // never report this box as answered.
                                                    answered();
                                                }));
    });
}

void StudioDialogs::showInformation (const juce::String& title, const juce::String& text)
{
    turns.show ([this, title, text] (std::function<void()> answered) {
        // Nobody waits for this box's result; its callback is there just to end the turn.
        CustomModalDialog::showMessageBoxAsync (CustomModalDialog::SuccessIcon, title, text, {}, window.getComponent(),
                                                answerWith ([answered] (int) { answered(); }));
    });
}

void StudioDialogs::askOkCancel (const juce::String& title, const juce::String& text, const juce::String& okText,
                                 const juce::String& cancelText, std::function<void (int)> onAnswer)
{
    // Capturing by value copies the strings behind the reference parameters, which may be gone
    // when the box gets its turn.
    turns.show ([=, this] (std::function<void()> answered) {
        CustomModalDialog::showOkCancelBox ((juce::MessageBoxIconType) CustomModalDialog::QuestionIcon, title, text, okText, cancelText,
                                            window.getComponent(), answerWith ([onAnswer, answered] (int result) {
                                                // Called without a test for an empty function,
                                                // unlike onClose in showWarning: an empty onAnswer
                                                // would throw std::bad_function_call, so callers
                                                // have to pass one.
                                                onAnswer (result);
                                                answered();
                                            }));
    });
}

void StudioDialogs::askYesNoCancel (const juce::String& title, const juce::String& text, const juce::String& yesText,
                                    const juce::String& noText, const juce::String& cancelText, std::function<void (int)> onAnswer)
{
    turns.show ([=, this] (std::function<void()> answered) {
        CustomModalDialog::showYesNoCancelBox ((juce::MessageBoxIconType) CustomModalDialog::QuestionIcon, title, text, yesText, noText,
                                               cancelText, window.getComponent(), answerWith ([onAnswer, answered] (int result) {
                                                   // The box's number is passed on unchanged, so
                                                   // telling yes, no and cancel apart is left to the
                                                   // caller.
                                                   onAnswer (result);
                                                   answered();
                                               }));
    });
}

void StudioDialogs::askText (const juce::String& title, const juce::String& label, std::function<void (juce::String)> onText)
{
    askTextWithMessage (title, {}, label, std::move (onText));
}

void StudioDialogs::askTextWithMessage (const juce::String& title, const juce::String& message, const juce::String& label,
                                        std::function<void (juce::String)> onText)
{
    // The last argument checks the input: an empty string accepts it, anything else is the
    // complaint. Trimming affects the check alone, so "   " is refused while " a " is accepted
    // with its spaces left in place.
    Dialogs::textInputDialog (title, message, label, {}, unlessEmpty (std::move (onText)), [] (const juce::String& text) {
        return text.trim().isEmpty() ? juce::translate ("Please enter a value.") : juce::String();
    });
}

void StudioDialogs::askNumber (const juce::String& title, const juce::String& label, std::function<void (juce::String)> onText)
{
    Dialogs::textInputDialog (title, {}, label, {}, unlessEmpty (std::move (onText)), [] (const juce::String& text) {
        // Leading spaces and a single sign are skipped before the digit test: " -12" leaves "12"
        // and is accepted, while "+-3" leaves "-3" and is refused.
        auto rest = text.trimStart();
        if (rest.startsWithChar ('+') || rest.startsWithChar ('-'))
            rest = rest.substring (1);
        // Indexing an empty juce::String gives the null character, which is no digit, so an empty
        // input or a lone "-" is refused without a test of its own. The test looks at the first
        // digit alone and onText receives text, so converting it to a number is the caller's task.
        return juce::CharacterFunctions::isDigit (rest[0]) ? juce::String() : juce::translate ("Please enter a whole number.");
    });
}

void StudioDialogs::insertLyricsDialog (const juce::String& initialText, std::function<void (LyricsInsertionOptions)> onAnswer)
{
    Dialogs::insertLyricsDialog (initialText, std::move (onAnswer));
}

void StudioDialogs::smartQuantizationDialog (std::function<void (bool)> onAnswer)
{
    Dialogs::smartQuantizationDialog (std::move (onAnswer));
}

void StudioDialogs::removeShortSilencesDialog (std::function<void (int64_t)> apply, std::function<int (int64_t)> countAffected)
{
    Dialogs::removeShortSilencesDialog (std::move (apply), std::move (countAffected));
}

void StudioDialogs::autoOrnamentationDialog (std::function<void (OrnamentationOptions)> onAccept)
{
    Dialogs::autoOrnamentationDialog (std::move (onAccept));
}

void StudioDialogs::quantizeRecordedNotesDialog (std::function<void (int)> onAnswer)
{
    Dialogs::quantizeRecordedNotesDialog (std::move (onAnswer));
}

void StudioDialogs::selectMidiTracks (const std::vector<MidiProjectFormat::MidiTrackInfo>& tracks, std::function<void (std::vector<bool>)> onChosen)
{
    // The track list is copied, since the caller's vector need not live until the dialog opens.
    turns.show ([tracks, onChosen = std::move (onChosen)] (std::function<void()> answered) {
        Dialogs::selectMidiTrackDialog (tracks, [onChosen, answered] (std::vector<bool> chosen) {
            // The choice is moved into onChosen before the turn ends, so the next box does not
            // come up ahead of the model's handling of it.
            onChosen (std::move (chosen));
            answered();
        });
    });
}
