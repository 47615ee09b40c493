// The dialogs of user scripts in the studio window: every box a script opens, its forms, the
// scripting errors and the question about a busy script in the studio's own dialog, owned by the
// window beneath it. Message thread only.
#pragma once

#include "app/dialogs/BoxTurns.h"
#include "appmodel/PlainScriptDialogs.h"

#include <vector>

class StudioScriptDialogs : public PlainScriptDialogs
{
public:
    // The boxes take the turns given (not the stop question, which cannot wait).
    explicit StudioScriptDialogs (BoxTurns* turns = nullptr) : turns (turns) {}

    void showMessageBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop) override;
    void showOkCancelBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop) override;
    void showYesNoCancelBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop) override;
    void showTextInput (const juce::String& title, const juce::String& message, const juce::String& initialText,
                        std::function<void (juce::String)> onClose, Stop onStop) override;
    void showCustomDialog (const juce::var& form, std::function<void (juce::var)> onClose, Stop onStop) override;
    void showWarning (const juce::String& title, const juce::String& message) override;
    bool askToStopBusyScript (const juce::String& scriptName, bool whileLoading) override;
    void withdrawBusyQuestions (std::function<void()> afterwards) override;

private:
    void inTurn (BoxTurns::Show box);

    BoxTurns* turns;
    std::vector<juce::Component::SafePointer<juce::Component>> busyQuestions; // up now, innermost last
    std::vector<std::function<void()>> afterBusyQuestions;
};
