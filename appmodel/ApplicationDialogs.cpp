/*
 * Asks the user questions and shows messages without blocking: a box or file chooser opens, the
 * call returns, and the answer arrives later in a callback. The specialised prompts build on a few
 * general ones, such as askOkCancel, askYesNoCancel, showTextBox and chooseFileToOpen, and turn
 * the button code into a value or a decision. Several take their options from ApplicationSettings
 * instead of asking for them in the box. Whether a cancel is reported differs from prompt to
 * prompt, so a caller that waits for an answer has to know which kind it uses.
 */
#include "appmodel/ApplicationDialogs.h"

#include "appmodel/ApplicationSettings.h"
#include "appmodel/PlainScriptDialogs.h"
#include "render/output/SharedAudioObjects.h"

// onKeep may be empty; onDiscard may not, since it is called unchecked. A caller that passes both
// hears of either answer.
void ApplicationDialogs::askDiscardUnsavedChanges (const juce::String& title, std::function<void()> onDiscard, std::function<void()> onKeep)
{
    askOkCancel (title, "Discard unsaved changes?", "Discard", "Cancel", [onDiscard = std::move (onDiscard), onKeep = std::move (onKeep)] (int answer) {
        if (answer == 1)
            onDiscard();
        else if (onKeep)
            onKeep();
    });
}

void ApplicationDialogs::chooseFileToOpen (const juce::String& title, const juce::String& patterns, std::function<void (juce::String)> onChosen)
{
    // Held in a member because an asynchronous FileChooser must live until it reports back.
    // Opening another one replaces it, and the callback of the replaced chooser is dropped.
    chooser = std::make_unique<juce::FileChooser> (juce::translate (title), juce::File(), patterns);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [onChosen = std::move (onChosen)] (const juce::FileChooser& c) {
                              // A cancelled chooser yields an empty File; onChosen is then not
                              // called and the caller is not told.
                              if (c.getResult() != juce::File())
                                  onChosen (c.getResult().getFullPathName());
                          });
}

void ApplicationDialogs::chooseFileToSave (const juce::String& title, const juce::File& initialFile, const juce::String& extension,
                                           std::function<void (juce::String)> onChosen)
{
    // The extension comes without its dot: "mid" gives the pattern "*.mid". The member is shared
    // with chooseFileToOpen, so a save chooser also replaces an open one.
    chooser = std::make_unique<juce::FileChooser> (juce::translate (title), initialFile, "*." + extension);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                          [onChosen = std::move (onChosen)] (const juce::FileChooser& c) {
                              if (c.getResult() != juce::File())
                                  onChosen (c.getResult().getFullPathName());
                          });
}

void ApplicationDialogs::chooseInstrumental (std::function<void (juce::File)> onChosen)
{
    // The filter follows the formats registered with the shared format manager, so a format added
    // there is offered here too.
    const auto patterns = SharedAudioObjects::getInstance()->getFormatManager().getWildcardForAllFormats();
    chooseFileToOpen ("Choose instrumental audio file", patterns, [this, onChosen = std::move (onChosen)] (juce::String path) {
        const juce::File file (path);
        // existsAsFile is false for a folder as well as for a missing file; both end here without
        // a message.
        if (path.isEmpty() || ! file.existsAsFile())
            return;
        // The comparison ignores case, so .MP3 is caught too. Such files go to the conversion
        // prompt together with onChosen; other formats are passed on as they are.
        if (file.hasFileExtension ("mp3"))
            mp3ToWavConversionPrompt (file, onChosen);
        else
            onChosen (file);
    });
}

void ApplicationDialogs::showWarning (const juce::String& title, const juce::String& text, std::function<void()> onClose)
{
    // JUCE takes ownership of the callback object and deletes it after use. onClose may be empty:
    // a null goes in and closing the box triggers nothing.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text, "OK", nullptr,
                                            onClose ? juce::ModalCallbackFunction::create ([onClose] (int) { onClose(); }) : nullptr);
}

// An empty sentence means nothing was refused, so a caller can hand over the result of its check
// without testing it first.
void ApplicationDialogs::refuseBeyondBound (const juce::String& title, const juce::String& sentence)
{
    if (sentence.isNotEmpty())
        showWarning (title, "Nothing was changed. " + sentence);
}

void ApplicationDialogs::showInformation (const juce::String& title, const juce::String& text)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, title, text, "OK", nullptr, nullptr);
}

// onAnswer receives 1 for the OK button and 0 for Cancel. It is called unchecked in both cases, so
// it must not be empty.
void ApplicationDialogs::askOkCancel (const juce::String& title, const juce::String& text, const juce::String& okText,
                                      const juce::String& cancelText, std::function<void (int)> onAnswer)
{
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, text, okText, cancelText, nullptr,
                                        juce::ModalCallbackFunction::create ([onAnswer = std::move (onAnswer)] (int r) { onAnswer (r); }));
}

void ApplicationDialogs::askYesNoCancel (const juce::String& title, const juce::String& text, const juce::String& yesText,
                                         const juce::String& noText, const juce::String& cancelText, std::function<void (int)> onAnswer)
{
    // Empty labels fall back to Yes, No and Cancel, which pastePreferenceDialog uses for its third
    // button. The code passed to onAnswer depends on the order in which the buttons are added, so
    // changing that order changes what callers receive.
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle (title)
                       .withMessage (text)
                       .withButton (yesText.isEmpty() ? "Yes" : yesText)
                       .withButton (noText.isEmpty() ? "No" : noText)
                       .withButton (cancelText.isEmpty() ? "Cancel" : cancelText);
    juce::AlertWindow::showAsync (options, [onAnswer = std::move (onAnswer)] (int r) { onAnswer (r); });
}

namespace
{
// A text field with OK and Cancel; onText receives the text after OK.
void showTextBox (const juce::String& title, const juce::String& label, const juce::String& initialText,
                  std::function<void (juce::String)> onText)
{
    // Not deleted here: the final true passed to enterModalState makes JUCE delete the window once
    // it is dismissed, after the callback has run. That is why the callback may still read the
    // field through the raw pointer.
    auto* window = new juce::AlertWindow (title, {}, juce::MessageBoxIconType::NoIcon);
    // "text" is the field's lookup name, not its label, and has to match the name used in the
    // callback.
    window->addTextEditor ("text", initialText, label);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    window->enterModalState (true, juce::ModalCallbackFunction::create ([window, onText = std::move (onText)] (int result) {
                                 // 1 is the code given to OK above. Cancel ends without a call,
                                 // while OK on an empty field does pass on an empty text.
                                 if (result == 1)
                                     onText (window->getTextEditorContents ("text"));
                             }),
                             true);
}
} // namespace

void ApplicationDialogs::askText (const juce::String& title, const juce::String& label, std::function<void (juce::String)> onText)
{
    showTextBox (title, label, {}, std::move (onText));
}

void ApplicationDialogs::insertLyricsDialog (const juce::String& initialText, std::function<void (LyricsInsertionOptions)> onAnswer)
{
    showTextBox ("Insert Lyrics", "Lyrics (separated by spaces)", initialText, [onAnswer = std::move (onAnswer)] (juce::String text) {
        // Read when OK is pressed, not when the box opens, so the settings of that moment count.
        // An option that was not stored is taken as false.
        const auto editor = ApplicationSettings::getInstance().getEditorSection();
        onAnswer ({ text, editor.getProperty ("insertLyricsUsePatternFill", false), editor.getProperty ("insertLyricsSeparatedChars", false) });
    });
}

// Unlike the lyrics prompt, this one reports a cancel too, as false.
void ApplicationDialogs::smartQuantizationDialog (std::function<void (bool)> onAnswer)
{
    askOkCancel ("Smart Quantization", "Snap the selected notes to places of rhythmic importance.", "OK", "Cancel",
                 [onAnswer = std::move (onAnswer)] (int answer) { onAnswer (answer == 1); });
}

void ApplicationDialogs::removeShortSilencesDialog (std::function<void (int64_t)> apply, std::function<int (int64_t)> countAffected)
{
    // The remembered power-of-two fraction of a quarter note.
    const auto power = ApplicationSettings::getInstance().getShortSilenceBeatPowerFraction();
    // Widened before the shift so the threshold stays 64-bit. The constant is one quarter note: a
    // power of 0 keeps it whole and 2 gives 176400000, a sixteenth. Halving stays exact up to a
    // power of 9.
    const auto threshold = (int64_t) 705600000 >> power;
    // Counted at once, before the box opens, with the very threshold that apply gets later; a
    // settings change in between cannot part the two.
    const auto text = juce::String ("_ notes will be modified to close up the gaps.").replace ("_", juce::String (countAffected (threshold)));
    askOkCancel ("Remove Short Silences", text, "OK", "Cancel", [apply = std::move (apply), threshold] (int answer) {
        if (answer == 1)
            apply (threshold);
    });
}

void ApplicationDialogs::autoOrnamentationDialog (std::function<void (OrnamentationOptions)> onAccept)
{
    const auto& settings = ApplicationSettings::getInstance();
    // The settings hold percentages, the options fractions: 35 becomes 0.35.
    const OrnamentationOptions options { settings.getAutoOrnamentationAttack() / 100.0, settings.getAutoOrnamentationRelease() / 100.0 };
    // The first replacement uses up the left underscore, so the second finds the right one;
    // swapping the calls would swap the values. Rounding matters because 0.29 * 100.0 comes out
    // slightly below 29.
    const auto text = juce::String ("Tendency to split on the left: _%\nTendency to split on the right: _%")
                          .replaceFirstOccurrenceOf ("_", juce::String (juce::roundToInt (options.attack * 100.0)))
                          .replaceFirstOccurrenceOf ("_", juce::String (juce::roundToInt (options.release * 100.0)));
    // options is captured by value, so what gets applied is what the box showed.
    askOkCancel ("Ornament Selected Notes", text, "OK", "Cancel", [onAccept = std::move (onAccept), options] (int answer) {
        if (answer == 1)
            onAccept (options);
    });
}

void ApplicationDialogs::quantizeRecordedNotesDialog (std::function<void (int)> onAnswer)
{
    // The button code goes to the caller unchanged, and "Leave Them" takes the cancel button's
    // place.
    askYesNoCancel ("Quantize Recorded Notes", "How should the recorded notes be quantized?", "Smart Quantization", "Snap to Grid",
                    "Leave Them", std::move (onAnswer));
}

void ApplicationDialogs::pastePreferenceDialog (std::function<void()> onStored)
{
    askYesNoCancel ("Copy-Paste Preference",
                    "Contents can be pasted at the playhead's position or pasted with an offset to retain the screen position. "
                    "Please select the default pasting behavior.",
                    "Paste at the playhead", "Paste at the same position on screen", {}, [onStored = std::move (onStored)] (int answer) {
                        // The button code is compared directly with the ApplicationSettings
                        // constants, so these and the order of the two paste buttons have to
                        // agree. For another answer nothing is stored and onStored is not called.
                        if (answer != ApplicationSettings::pasteAtPlayheadPosition && answer != ApplicationSettings::pasteAtSamePositionOnScreen)
                            return;
                        // Stored first, so onStored can already read the new preference.
                        ApplicationSettings::getInstance().setEditorPasteBehavior (answer);
                        onStored();
                    });
}

// Builds a line such as "Track 2 (40 notes, C3 - G4, Piano)". The families are left out when the
// track has no program numbers; the bracket stays open until the return closes it.
juce::String ApplicationDialogs::describeMidiTrack (const MidiProjectFormat::MidiTrackInfo& track, int number)
{
    auto text = "Track " + juce::String (number) + " (" + juce::String ("_ notes").replace ("_", juce::String (track.noteCount)) + ", "
              + track.getLowestNoteName() + " - " + track.getHighestNoteName();
    if (! track.programNumbers.empty())
        text << ", " << track.getInstrumentFamilies().joinIntoString (", ");
    return text + ")";
}

void ApplicationDialogs::selectMidiTracks (const std::vector<MidiProjectFormat::MidiTrackInfo>& tracks, std::function<void (std::vector<bool>)> onChosen)
{
    // The plain confirmation takes every part with notes.
    juce::StringArray rows;
    // Same length and order as tracks: note counts of 0, 12 and 5 give false, true, true.
    std::vector<bool> withNotes;
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        rows.add (describeMidiTrack (tracks[i], (int) i + 1));
        withNotes.push_back (tracks[i].noteCount > 0);
    }
    // onChosen runs on a cancel as well, with an empty vector; a confirmed import has one flag per
    // track.
    askOkCancel ("Import...", "Import the tracks of the file?\n\n" + rows.joinIntoString ("\n"), "OK", "Cancel",
                 [withNotes, onChosen = std::move (onChosen)] (int answer) { onChosen (answer == 1 ? withNotes : std::vector<bool>()); });
}

ScriptDialogs& ApplicationDialogs::getScriptDialogs()
{
    // Made on first use and kept, so later calls return the same object. It is owned here, and the
    // returned reference must not outlive this ApplicationDialogs.
    if (plainScriptDialogs == nullptr)
        plainScriptDialogs = std::make_unique<PlainScriptDialogs>();
    return *plainScriptDialogs;
}
