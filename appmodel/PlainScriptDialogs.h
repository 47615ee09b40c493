// The dialogs of user scripts in the framework's plain alert windows: what the application
// model shows when the window shell gives no themed ones (tests, tools). Message thread only.
#pragma once

#include "scripting/objects/ScriptingHost.h"

class PlainScriptDialogs : public ScriptDialogs
{
public:
    void showMessageBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop) override;
    void showOkCancelBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop) override;
    void showYesNoCancelBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop) override;
    void showTextInput (const juce::String& title, const juce::String& message, const juce::String& initialText,
                        std::function<void (juce::String)> onClose, Stop onStop) override;
    void showCustomDialog (const juce::var& form, std::function<void (juce::var)> onClose, Stop onStop) override;
    void showWarning (const juce::String& title, const juce::String& message) override;
    bool askToStopBusyScript (const juce::String& scriptName, bool whileLoading) override;

    // The question asked about a script that keeps the program busy, running or being loaded.
    static juce::String busyScriptQuestion (const juce::String& scriptName, bool whileLoading);
    // The caption of the button that stops a script from one of its boxes, and the modal
    // result of that button (no box of a script has another button of that result).
    static constexpr const char* stopButtonText = "Stop Script";
    static constexpr int stopResult = 100;
};
