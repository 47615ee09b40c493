// The machinery that shows the studio's dialogs without blocking, and the small ready-made
// questions built on it. Every operation returns at once; the answer comes in a later turn of
// the message loop through the function given, which must not be empty. Button results: 1 the
// first choice (OK, Yes, Discard), 2 the second of three (No), 0 Cancel. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class CustomModalDialog;
class Project;
class Track;

namespace Dialogs
{
// Takes ownership of the dialog, centres it at its preferred width over the active window and
// shows it modally; the dialog is deleted right after onResult has run.
void showModalDialogAsync (CustomModalDialog* dialog, std::function<void (int)> onResult);
// The same for a framework alert window, which keeps the place and size it has.
void showModalDialogAsync (juce::AlertWindow* window, std::function<void (int)> onResult);

// "Discard unsaved changes?" titled with the action that would lose them, centred on the window
// (when null, on the window it belongs to); onDiscard runs only when the user chose "Discard",
// onKeep when the box ended otherwise.
void askDiscardUnsavedChanges (const juce::String& title, juce::Component* window, std::function<void()> onDiscard,
                               std::function<void()> onKeep = {});

// Asks how pasting places the clipboard, stores the choice in the settings, then calls onChosen;
// a cancel stores nothing and calls nothing.
void pastePreferenceDialog (std::function<void()> onChosen);

// One line of text; onText is always called once: the text after "OK", an empty string otherwise.
// The field has the keyboard and Return answers "OK"; a text problemWithText finds fault with
// keeps the dialog open, saying why.
void textInputDialog (const juce::String& title, const juce::String& message, const juce::String& label,
                      const juce::String& initialText, std::function<void (juce::String)> onText,
                      std::function<juce::String (const juce::String&)> problemWithText = {});

// Offers the project's tracks in display order; after "OK" with an entry chosen, onTrack gets
// that track's index in the project's own list of tracks.
void selectTrackDialog (const Project& project, std::function<void (int)> onTrack);

// The notes a track sings: its main group's and those of the groups its further references show.
int countTrackNotes (const Track& track);
// The entries of the track choice, numbered from 1 in display order: "Track 2 (15 notes)".
juce::StringArray describeTracksForChoice (const Project& project);
} // namespace Dialogs
