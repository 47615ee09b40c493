/*
 * Polls a worker thread from a message-thread timer and turns what it sees into dialog updates,
 * cancellation or completion. The worker only writes the progress and the status text; the timer
 * copies both to the dialog, so the worker never touches a component. The end of the dialog's
 * modal state is the cancel signal, and the end of the thread leads to finish.
 */
#include "ui/toolkit/ThreadWithCustomModalDialog.h"

#include "ui/windowsystem/WindowOwnership.h"
#include "ui/windowsystem/WindowShowing.h"

namespace
{
constexpr int pollIntervalMs = 100;
} // namespace

ThreadWithCustomModalDialog::ThreadWithCustomModalDialog (const juce::String& title, bool hasProgressBar,
                                                          bool hasCancelButton, int timeOutMs,
                                                          CustomModalDialog::IconType icon,
                                                          juce::Component* componentToCentreAround)
    : juce::Thread ("CMDThread"), dialog (std::make_unique<CustomModalDialog> (title, juce::String(), icon)),
      timeOutMsWhenCancelling (timeOutMs)
{
    if (hasProgressBar)
    {
        // The bar holds a reference to shownProgress, so that member must outlive it.
        progressBar = std::make_shared<juce::ProgressBar> (shownProgress);
        progressBar->setSize (100, 18);
        dialog->addCustomComponent (progressBar);
    }
    if (hasCancelButton)
        dialog->addButton ("Cancel", 0, {}, 100);
    dialog->centreAroundComponent (componentToCentreAround, dialog->getPreferredWidth(), dialog->getPreferredHeight());
    dialog->addToDesktop();
}

ThreadWithCustomModalDialog::~ThreadWithCustomModalDialog()
{
    stopTimer();
    // Never killed: a killed worker could leave locks held and files half written.
    signalThreadShouldExit();
    // Waits without a limit and blocks the caller, so run() has to check threadShouldExit() to end
    // promptly.
    waitForThreadToExit (-1);
    dialog.reset();
    progressBar.reset();
}

void ThreadWithCustomModalDialog::setStatusMessage (const juce::String& message)
{
    const juce::ScopedLock lock (statusLock);
    statusMessage = message;
}

void ThreadWithCustomModalDialog::showStatusMessage()
{
    const juce::ScopedLock lock (statusLock);
    dialog->setMessage (statusMessage);
}

void ThreadWithCustomModalDialog::launchThread (int)
{
    // The worker must be running and the dialog modal by the first poll: timerCallback takes a
    // stopped thread for finished work and a dialog that is not modal for a cancel.
    startThread();
    startTimer (pollIntervalMs);
    showStatusMessage();
    windowsystem::ownByWindowBeneath (*dialog);
    windowsystem::showInPlace (*dialog);
    dialog->enterModalState (true, nullptr, false);
}

void ThreadWithCustomModalDialog::threadComplete (bool) {}

void ThreadWithCustomModalDialog::timerCallback()
{
    shownProgress = progress.load();
    const auto running = isThreadRunning();

    // If the worker ends before a poll notices the click, this branch is skipped and
    // threadComplete receives false.
    if (running && ! cancelling)
    {
        if (dialog->isCurrentlyModal())
        {
            showStatusMessage();
            return;
        }
        // "Cancel" was clicked: ask the worker to stop and wait for it, however long it takes.
        cancelling = cancelled = true;
        cancelRequestedAt = juce::Time::getMillisecondCounter();
        signalThreadShouldExit();
        for (int i = 0; i < dialog->getNumButtons(); ++i)
            dialog->getButton (i)->setEnabled (false);
        dialog->setMessage (juce::translate ("Cancelling") + juce::String::fromUTF8 ("\xe2\x80\xa6"));
        return;
    }
    if (running)
    {
        // Restarting the count repeats the log line about once per time-out, and the unsigned
        // subtraction stays right when the millisecond counter wraps.
        if (timeOutMsWhenCancelling > 0 && juce::Time::getMillisecondCounter() - cancelRequestedAt > (juce::uint32) timeOutMsWhenCancelling)
        {
            juce::Logger::writeToLog ("CMDThread: still waiting for the cancelled work to stop");
            cancelRequestedAt = juce::Time::getMillisecondCounter();
        }
        return;
    }
    finish();
}

void ThreadWithCustomModalDialog::finish()
{
    if (completed)
        return;
    completed = true;
    stopTimer();
    // Still modal only when the work ended without a cancel being noticed.
    if (dialog->isCurrentlyModal())
        dialog->exitModalState (1);
    dialog->setVisible (false);
    // Comes last: nothing here or in timerCallback touches the object afterwards.
    threadComplete (cancelled);
}
