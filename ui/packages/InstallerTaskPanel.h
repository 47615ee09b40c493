// An installer panel that runs one long task: an optional yes/no question first, then modal, the
// task on a worker thread of its own, a status line above a progress bar, and the outcome told
// once through onComplete. The worker talks to the panel only through the posting operations
// below, which any thread may call; everything else is the message thread's.
#pragma once

#include "ui/packages/InstallerPanel.h"

#include <functional>

class InstallerTaskPanel : public InstallerPanel, protected juce::Thread
{
public:
    struct LaunchOptions
    {
        juce::String title;
        bool showSuccessMessage = true;
        bool askForConfirmation = true;
        std::function<void (bool)> onComplete = [] (bool) {};
    };

    static constexpr int width = 320;
    static constexpr int height = 180;

    // Waits for a running task to end.
    ~InstallerTaskPanel() override;

    void setProgress (double value);
    void setStatusMessage (const juce::String& text);
    // Shows a warning box titled with the panel's title, then ends the task as failed.
    void abortWithMessage (const juce::String& text);

    juce::String getTitle() const override { return title; }
    const juce::String& getStatusMessage() const noexcept { return statusMessage; }
    double getProgress() const noexcept { return progress; }
    juce::ProgressBar& getProgressBar() noexcept { return progressBar; }

    void paint (juce::Graphics&) override;
    void resized() override;

protected:
    InstallerTaskPanel (juce::Component& parent, LaunchOptions options);
    // The last step of a subclass's constructor: asks the question when there is one (an empty
    // text asks nothing), then goes modal and starts the task.
    void launch (const juce::String& confirmationText, bool askForConfirmation);
    // Posts the end of the task: leaves the modal state with 0 (success) or 1 (failure).
    void postEnding (std::function<void()> beforeEnding, bool succeeded);

    bool showSuccessMessage;

private:
    void start();
    // Posted calls reach the panel only while it lives.
    void post (std::function<void (InstallerTaskPanel&)> call);

    std::function<void (bool)> onComplete;
    juce::String title;
    juce::String statusMessage;
    double progress = 0.0;
    double barValue = 0.0;
    juce::ProgressBar progressBar { barValue };

};
