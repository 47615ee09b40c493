// Runs a long piece of work on the worker thread "CMDThread" under a modal progress dialog with
// a title, a status message, an optional progress bar and an optional "Cancel" button. The
// worker is never killed: a cancelled worker is asked to exit and waited for while the dialog
// shows "Cancelling…"; threadComplete follows once it has stopped.
// Threads: run(), setProgress and setStatusMessage on the worker; everything else on the
// message thread. statusLock guards statusMessage; progress is atomic.
#pragma once

#include "ui/toolkit/CustomModalDialog.h"

#include <atomic>

class ThreadWithCustomModalDialog : public juce::Thread, private juce::Timer
{
public:
    ThreadWithCustomModalDialog (const juce::String& title, bool hasProgressBar, bool hasCancelButton,
                                 int timeOutMsWhenCancelling, CustomModalDialog::IconType icon,
                                 juce::Component* componentToCentreAround);
    ~ThreadWithCustomModalDialog() override;

    void launchThread (int priority = 0);
    void setProgress (double newProgress) noexcept { progress.store (newProgress); }
    void setStatusMessage (const juce::String& message);

    // Called once on the message thread after the worker has stopped and the dialog is hidden.
    virtual void threadComplete (bool userPressedCancel);

    CustomModalDialog& getDialog() noexcept { return *dialog; }
    bool isCancelling() const noexcept { return cancelling; }
    bool wasCancelled() const noexcept { return cancelled; }

private:
    void timerCallback() override;
    void showStatusMessage();
    void finish();

    std::atomic<double> progress { 0.0 };
    // The message thread's copy of progress that the progress bar reads.
    double shownProgress = 0.0;
    std::shared_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<CustomModalDialog> dialog;
    juce::String statusMessage;
    juce::CriticalSection statusLock;
    // How long a cancelled worker has been waited for before the wait is reported in the log.
    int timeOutMsWhenCancelling;
    juce::uint32 cancelRequestedAt = 0;
    bool cancelling = false;
    bool cancelled = false;
    bool completed = false;
};
