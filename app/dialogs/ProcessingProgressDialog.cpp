/*
 * Polls the worker from a message-thread timer and mirrors its progress into a number the bar
 * reads. The modal result tells the two endings apart: the timer closes the dialog with 1 once the
 * thread is done, the button with 0, and only 0 asks the thread to stop.
 */
#include "app/dialogs/ProcessingProgressDialog.h"

#include "app/dialogs/ModalDialogs.h"
#include "ui/toolkit/CustomModalDialog.h"

namespace
{
// Follows the thread while the dialog is up; the thread outlives it (its processor keeps it
// until the next run, which cannot start while this dialog is modal).
class ProgressFollower : private juce::Timer
{
public:
    ProgressFollower (PartitioningSelectionProcessor::ProcessingThread& t, CustomModalDialog& d) : thread (t), dialog (&d) { startTimer (50); }

    double shown = 0.0;

private:
    void timerCallback() override
    {
        shown = thread.getProgress();
        if (dialog == nullptr)
            return stopTimer();
        // A thread that stopped without reporting completion closes the dialog too. So would one
        // not yet started, so it must be running by the first tick, 50 ms on.
        if (thread.hasFinished() || ! thread.isThreadRunning())
        {
            stopTimer();
            dialog->exitModalState (1);
        }
    }

    PartitioningSelectionProcessor::ProcessingThread& thread;
    juce::Component::SafePointer<CustomModalDialog> dialog;
};
} // namespace

void Dialogs::showProcessingProgress (PartitioningSelectionProcessor::ProcessingThread& thread, const juce::String& title)
{
    auto dialog = std::make_unique<CustomModalDialog> (title, juce::String(), CustomModalDialog::PitchIcon);
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    auto follower = std::make_shared<ProgressFollower> (thread, *dialog);
    // The bar keeps a reference to `shown`, so the follower must live as long as the bar; the
    // callback below holds both.
    auto bar = std::make_shared<juce::ProgressBar> (follower->shown);
    bar->setSize (100, 20);
    dialog->addCustomComponent (bar);
    showModalDialogAsync (dialog.release(), [&thread, follower, bar] (int result) {
        if (result == 0)
            thread.signalThreadShouldExit();
    });
}
