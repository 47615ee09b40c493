// The studio's own dialogs behind the application model's questions, choosers and message
// boxes: the themed boxes of the toolkit and the Dialogs operations in place of the framework's
// plain ones.
#pragma once

#include "app/StudioScriptDialogs.h"
#include "appmodel/ApplicationDialogs.h"

class StudioDialogs : public ApplicationDialogs
{
public:
    // The message boxes and questions are centred on the window, and follow it while it gets its
    // final place; without one, on the window active when they appear.
    explicit StudioDialogs (juce::Component* window = nullptr) : window (window) {}

    // The turns the boxes take while the window starts (its script's boxes too).
    BoxTurns& getBoxTurns() noexcept { return turns; }

    void askDiscardUnsavedChanges (const juce::String& title, std::function<void()> onDiscard, std::function<void()> onKeep = {}) override;
    void chooseFileToOpen (const juce::String& title, const juce::String& patterns, std::function<void (juce::String)> onChosen) override;
    void chooseFileToSave (const juce::String& title, const juce::File& initialFile, const juce::String& extension,
                           std::function<void (juce::String)> onChosen) override;
    void mp3ToWavConversionPrompt (const juce::File& mp3, std::function<void (juce::File)> onFile) override;
    void showWarning (const juce::String& title, const juce::String& text, std::function<void()> onClose) override;
    void showInformation (const juce::String& title, const juce::String& text) override;
    void askOkCancel (const juce::String& title, const juce::String& text, const juce::String& okText, const juce::String& cancelText,
                      std::function<void (int)> onAnswer) override;
    void askYesNoCancel (const juce::String& title, const juce::String& text, const juce::String& yesText, const juce::String& noText,
                         const juce::String& cancelText, std::function<void (int)> onAnswer) override;
    void askText (const juce::String& title, const juce::String& label, std::function<void (juce::String)> onText) override;
    void askTextWithMessage (const juce::String& title, const juce::String& message, const juce::String& label,
                             std::function<void (juce::String)> onText) override;
    void askNumber (const juce::String& title, const juce::String& label, std::function<void (juce::String)> onText) override;
    void insertLyricsDialog (const juce::String& initialText, std::function<void (LyricsInsertionOptions)> onAnswer) override;
    void smartQuantizationDialog (std::function<void (bool)> onAnswer) override;
    void removeShortSilencesDialog (std::function<void (int64_t)> apply, std::function<int (int64_t)> countAffected) override;
    void autoOrnamentationDialog (std::function<void (OrnamentationOptions)> onAccept) override;
    void quantizeRecordedNotesDialog (std::function<void (int)> onAnswer) override;
    void selectMidiTracks (const std::vector<MidiProjectFormat::MidiTrackInfo>& tracks, std::function<void (std::vector<bool>)> onChosen) override;
    ScriptDialogs& getScriptDialogs() override { return scriptDialogs; }

private:
    juce::Component::SafePointer<juce::Component> window;
    BoxTurns turns;
    StudioScriptDialogs scriptDialogs { &turns };
};
