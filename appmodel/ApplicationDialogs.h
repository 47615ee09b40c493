// The questions, choosers and message boxes the application model opens. All are asynchronous:
// each returns at once and runs its continuation later on the message thread, or never when the
// user cancels. The window shell replaces the plain framework boxes of this base class with its
// themed dialogs; tests install answers of their own.
#pragma once

#include "formats/MidiProjectFormat.h"
#include "scripting/objects/ScriptingHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ApplicationDialogs
{
public:
    struct LyricsInsertionOptions
    {
        juce::String text;
        bool usePatternFill = false;
        bool separateIntoCharacters = false;
    };
    // The split tendencies on either side, 1 being the network's own.
    struct OrnamentationOptions
    {
        double attack = 0.8;
        double release = 0.8;
    };

    virtual ~ApplicationDialogs() = default;

    // "Discard unsaved changes?"; onDiscard runs only when the user discards, onKeep when the
    // question ends otherwise.
    virtual void askDiscardUnsavedChanges (const juce::String& title, std::function<void()> onDiscard, std::function<void()> onKeep = {});
    // The chosen path; nothing when cancelled.
    virtual void chooseFileToOpen (const juce::String& title, const juce::String& patterns, std::function<void (juce::String)> onChosen);
    virtual void chooseFileToSave (const juce::String& title, const juce::File& initialFile, const juce::String& extension,
                                   std::function<void (juce::String)> onChosen);
    // "Choose instrumental audio file" among the audio formats the studio reads; the action gets an
    // existing file and is not called for a cancel, a missing file or a folder.
    void chooseInstrumental (std::function<void (juce::File)> onChosen);
    // Offers to convert an MP3 file to WAV before it is placed; onFile gets the file to use (the
    // converted one, or the MP3 itself when the user keeps it) and is not called when the user
    // cancels. Here the MP3 is kept; the shell asks.
    virtual void mp3ToWavConversionPrompt (const juce::File& mp3, std::function<void (juce::File)> onFile) { onFile (mp3); }
    // A non-blocking warning; onClose (if any) runs when it is closed.
    virtual void showWarning (const juce::String& title, const juce::String& text, std::function<void()> onClose = {});
    // A warning that an edit was refused, as it would cross a bound of what a project may hold
    // (the bound's sentence); nothing when the sentence is empty.
    void refuseBeyondBound (const juce::String& title, const juce::String& sentence);
    // A non-blocking note that something the user started has finished.
    virtual void showInformation (const juce::String& title, const juce::String& text);
    // 1 for the first button, 0 for the second.
    virtual void askOkCancel (const juce::String& title, const juce::String& text, const juce::String& okText,
                              const juce::String& cancelText, std::function<void (int)> onAnswer);
    // 1 yes, 2 no, 0 cancel.
    virtual void askYesNoCancel (const juce::String& title, const juce::String& text, const juce::String& yesText,
                                 const juce::String& noText, const juce::String& cancelText, std::function<void (int)> onAnswer);
    // The entered text; nothing when cancelled.
    virtual void askText (const juce::String& title, const juce::String& label, std::function<void (juce::String)> onText);
    // The same with a message above the field.
    virtual void askTextWithMessage (const juce::String& title, const juce::String& message, const juce::String& label,
                                     std::function<void (juce::String)> onText)
    {
        juce::ignoreUnused (message);
        askText (title, label, std::move (onText));
    }
    // The entered text, which starts with a whole number (a sign allowed); nothing when cancelled.
    // The shell's dialog says so and keeps asking while the field holds no number.
    virtual void askNumber (const juce::String& title, const juce::String& label, std::function<void (juce::String)> onText)
    {
        askText (title, label, std::move (onText));
    }
    // The editing tools' questions. Each remembers its choices in the "Editor" settings; the plain
    // boxes here offer the remembered values, the shell's dialogs let the user change them.
    virtual void insertLyricsDialog (const juce::String& initialText, std::function<void (LyricsInsertionOptions)> onAnswer);
    // True once the user confirmed (the strength is the remembered setting).
    virtual void smartQuantizationDialog (std::function<void (bool)> onAnswer);
    // apply receives the chosen gap threshold in blicks; countAffected previews a threshold and
    // changes nothing.
    virtual void removeShortSilencesDialog (std::function<void (int64_t)> apply, std::function<int (int64_t)> countAffected);
    virtual void autoOrnamentationDialog (std::function<void (OrnamentationOptions)> onAccept);
    // 1 smart quantization, 2 snapping to the grid, 0 leaving the recorded notes as they are.
    virtual void quantizeRecordedNotesDialog (std::function<void (int)> onAnswer);
    // Asks whether pastes go to the playhead or keep their place on screen, stores the answer
    // in the "Editor" settings and then runs onStored; a dismissed question runs nothing.
    virtual void pastePreferenceDialog (std::function<void()> onStored);
    // One flag per part of a MIDI file, in order; an empty answer when cancelled.
    virtual void selectMidiTracks (const std::vector<MidiProjectFormat::MidiTrackInfo>& tracks, std::function<void (std::vector<bool>)> onChosen);
    // "Track 1 (40 notes, C3 - G4, Piano, Strings)": a part of a MIDI file, numbered from 1.
    static juce::String describeMidiTrack (const MidiProjectFormat::MidiTrackInfo& track, int number);

    // The dialogs user scripts open; the plain framework boxes unless the shell gives its own.
    virtual ScriptDialogs& getScriptDialogs();

private:
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<ScriptDialogs> plainScriptDialogs;
};
