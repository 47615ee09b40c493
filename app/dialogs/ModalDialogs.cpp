/*
 * Puts dialogs on screen without blocking and asks several questions that way. The
 * showModalDialogAsync functions take over a window made with new and return at once; the number
 * of the pressed button reaches the callback later. Callers must neither delete the window nor use
 * it after that callback. The track choice relies on getTracksInDisplayOrder giving both the
 * entries and the lookup the same order.
 */
#include "app/dialogs/ModalDialogs.h"

#include "appmodel/ApplicationSettings.h"
#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/Project.h"
#include "model/Track.h"
#include "ui/toolkit/CustomModalDialog.h"

namespace
{
const juce::KeyPress dialogReturnKey { juce::KeyPress::returnKey };
const juce::KeyPress dialogEscapeKey { juce::KeyPress::escapeKey };

void addOkCancelButtons (CustomModalDialog& dialog)
{
    dialog.addButton (juce::translate ("OK"), 1, dialogReturnKey);
    dialog.addButton (juce::translate ("Cancel"), 0, dialogEscapeKey);
}
} // namespace

void Dialogs::showModalDialogAsync (CustomModalDialog* dialog, std::function<void (int)> onResult)
{
    // The shown dialog owns itself: the framework deletes it right after the answer has run.
    dialog->centreOn (nullptr);
    dialog->showModal (juce::ModalCallbackFunction::create (std::move (onResult)));
}

// The last argument of enterModalState has the framework delete the window once it is dismissed,
// so nothing else may own it. The first lets it take the keyboard focus.
void Dialogs::showModalDialogAsync (juce::AlertWindow* window, std::function<void (int)> onResult)
{
    window->addToDesktop();
    window->setVisible (true);
    window->enterModalState (true, juce::ModalCallbackFunction::create (std::move (onResult)), true);
}

void Dialogs::askDiscardUnsavedChanges (const juce::String& title, juce::Component* window, std::function<void()> onDiscard,
                                        std::function<void()> onKeep)
{
    CustomModalDialog::showOkCancelBox ((juce::MessageBoxIconType) CustomModalDialog::QuestionIcon, title,
                                        juce::translate ("Discard unsaved changes?"), juce::translate ("Discard"), {}, window,
                                        juce::ModalCallbackFunction::create ([onDiscard = std::move (onDiscard), onKeep = std::move (onKeep)] (int result) {
                                            // Only result 1 discards; every other way of closing
                                            // keeps the changes. onKeep may be empty, but
                                            // onDiscard must be callable, as calling an empty
                                            // std::function throws.
                                            if (result == 1)
                                                onDiscard();
                                            else if (onKeep)
                                                onKeep();
                                        }));
}

void Dialogs::pastePreferenceDialog (std::function<void()> onChosen)
{
    CustomModalDialog::showYesNoCancelBox (
        (juce::MessageBoxIconType) CustomModalDialog::QuestionIcon, juce::translate ("Copy-Paste Preference"),
        juce::translate ("Contents can be pasted at the playhead's position or pasted with an offset to retain the screen "
                         "position. Please select the default pasting behavior."),
        juce::translate ("Paste at the playhead"), juce::translate ("Paste at the same position on screen"), {}, nullptr,
        juce::ModalCallbackFunction::create ([onChosen = std::move (onChosen)] (int result) {
            // Anything but the two paste buttons stores nothing and does not run onChosen, so the
            // preference stays as it was.
            if (result != 1 && result != 2)
                return;
            // Stored first, so that onChosen can already go by the new preference.
            ApplicationSettings::getInstance().setEditorPasteBehavior (result == 1 ? ApplicationSettings::pasteAtPlayheadPosition
                                                                                    : ApplicationSettings::pasteAtSamePositionOnScreen);
            onChosen();
        }));
}

void Dialogs::textInputDialog (const juce::String& title, const juce::String& message, const juce::String& label,
                               const juce::String& initialText, std::function<void (juce::String)> onText,
                               std::function<juce::String (const juce::String&)> problemWithText)
{
    auto* dialog = new CustomModalDialog (title, message, CustomModalDialog::NoIcon);
    auto editor = dialog->addTextEditor (label);
    editor->setText (initialText, true);
    editor->setMultiLine (false, true);
    editor->setSize (100, 28);
    editor->setJustification (juce::Justification::centredTop);
    addOkCancelButtons (*dialog);
    if (problemWithText)
        dialog->problemWithResult = [editor = editor.get(), problemWithText] (int result) {
            // The check applies to "OK" only: with "Cancel" the text is not looked at and the
            // problem stays empty, whatever has been typed.
            return result == 1 ? problemWithText (editor->getFilledText()) : juce::String();
        };
    showModalDialogAsync (dialog, [editor, onText = std::move (onText)] (int result) {
        // Runs for either button. "Cancel" and an accepted empty field both give an empty string,
        // so the caller cannot tell them apart.
        onText (result == 1 ? editor->getFilledText() : juce::String());
    });
}

// Counts notes per reference, not per distinct group: with 10 notes in the main group and two
// references to one group of 4, the result is 10 + 4 + 4 = 18.
int Dialogs::countTrackNotes (const Track& track)
{
    auto count = track.mainGroup.getNumNotes();
    // References are numbered from 1, so the bound is inclusive. One that is missing or has no
    // target adds nothing.
    for (int number = 1; number <= track.getNumGroupReferences(); ++number)
        if (auto* reference = track.getGroupReference (number); reference != nullptr && reference->getTarget() != nullptr)
            count += reference->getTarget()->getNumNotes();
    return count;
}

// The number is the place in display order, from 1, not the track's index in its parent. The
// second track shown, with 18 notes, reads "Track 2 (18 notes)" before translation.
juce::StringArray Dialogs::describeTracksForChoice (const Project& project)
{
    juce::StringArray entries;
    int number = 0;
    for (const auto* track : project.getTracksInDisplayOrder())
        entries.add (juce::translate ("Track") + " " + juce::String (++number) + " ("
                     + juce::translate ("_ notes").replace ("_", juce::String (countTrackNotes (*track))) + ")");
    return entries;
}

void Dialogs::selectTrackDialog (const Project& project, std::function<void (int)> onTrack)
{
    auto* dialog = new CustomModalDialog (juce::translate ("Import"), {}, CustomModalDialog::NoIcon);
    // Taken as the dialog opens and kept for the answer, so an entry still means the track it was
    // listed for. The tracks themselves must still exist when the answer comes.
    const auto tracks = project.getTracksInDisplayOrder();
    auto choice = dialog->addComboBox ("which", describeTracksForChoice (project));
    addOkCancelButtons (*dialog);
    showModalDialogAsync (dialog, [choice, tracks, onTrack = std::move (onTrack)] (int result) {
        // The list starts with nothing chosen; "OK" then chooses nothing.
        const auto entry = choice->getSelectedItemIndex();
        // Leaves without calling onTrack after "Cancel" or with no entry chosen, where the index
        // is -1.
        if (result != 1 || entry < 0 || entry >= (int) tracks.size())
            return;
        auto* track = tracks[(size_t) entry];
        auto* parent = track->getParent();
        // Turns the display position into the index among the parent's children, which may differ:
        // the first entry can be child 2. A track without a parent gives -1.
        onTrack (parent != nullptr ? parent->getChildIndex (track) : -1);
    });
}
