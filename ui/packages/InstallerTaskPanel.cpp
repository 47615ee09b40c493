/*
 * Runs a task's dialog from question to outcome. launch leads to start, which goes modal and
 * starts the thread; the worker's reports are queued to the message thread through post, and an
 * ending sets the modal result that finally reaches onComplete. Display state is therefore changed
 * only on the message thread.
 */
#include "ui/packages/InstallerTaskPanel.h"

#include "ui/toolkit/CustomModalDialog.h"

namespace
{
constexpr int progressBackground = 0x0FF31006;
} // namespace

// An empty onComplete is replaced by one that does nothing, so it can be called without a check.
InstallerTaskPanel::InstallerTaskPanel (juce::Component& parent, LaunchOptions options)
    : InstallerPanel (parent, width, height), juce::Thread ({}), showSuccessMessage (options.showSuccessMessage),
      onComplete (options.onComplete ? std::move (options.onComplete) : [] (bool) {}), title (options.title)
{
    progressBar.setColour (juce::ProgressBar::backgroundColourId, findColour (progressBackground));
    addAndMakeVisible (progressBar);
    // The base constructor's setSize ran before progressBar existed and could not reach this
    // class's override, so the first layout is done here.
    resized();
}

InstallerTaskPanel::~InstallerTaskPanel()
{
    // The tasks look for no stop request: they are short, and a half-done install is worse.
    stopThread (-1);
}

void InstallerTaskPanel::launch (const juce::String& confirmationText, bool askForConfirmation)
{
    if (confirmationText.isEmpty() || ! askForConfirmation)
    {
        start();
        return;
    }
    juce::Component::SafePointer<InstallerTaskPanel> panel (this);
    CustomModalDialog::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, {}, confirmationText, "Yes", "No", this,
                                        juce::ModalCallbackFunction::create ([panel] (int answer) {
                                            // The panel may be deleted while the question is open.
                                            // Any answer but 1 just takes it out of its parent: no
                                            // thread starts and onComplete is not called.
                                            if (panel == nullptr)
                                                return;
                                            if (answer == 1)
                                                panel->start();
                                            else if (auto* parent = panel->getParentComponent())
                                                parent->removeChildComponent (panel.getComponent());
                                        }));
}

void InstallerTaskPanel::start()
{
    // Capturing this is enough, because enterModal skips the callback once the panel is gone.
    enterModal ([this] (bool succeeded) { onComplete (succeeded); });
    startThread();
}

// The pointer is tested on the message thread just before the call, so a call still queued when
// the panel is deleted does nothing.
void InstallerTaskPanel::post (std::function<void (InstallerTaskPanel&)> call)
{
    juce::Component::SafePointer<InstallerTaskPanel> panel (this);
    juce::MessageManager::callAsync ([panel, call = std::move (call)] {
        if (panel != nullptr)
            call (*panel);
    });
}

void InstallerTaskPanel::setProgress (double value)
{
    post ([value] (InstallerTaskPanel& panel) {
        panel.progress = value;
        // progress keeps the raw value while the bar gets a clamped one: 1.2 is stored as 1.2 but
        // shown as 1.0. JUCE draws values outside 0 to 1 as an indeterminate bar.
        panel.barValue = juce::jlimit (0.0, 1.0, value);
        panel.repaint();
    });
}

void InstallerTaskPanel::setStatusMessage (const juce::String& text)
{
    post ([text] (InstallerTaskPanel& panel) {
        panel.statusMessage = text;
        panel.repaint();
    });
}

void InstallerTaskPanel::abortWithMessage (const juce::String& text)
{
    post ([text] (InstallerTaskPanel& panel) {
        CustomModalDialog::showMessageBoxAsync (CustomModalDialog::WarningIcon, panel.title, text, {}, nullptr, nullptr);
        // Does not wait for the box to be answered; result 1 reaches onComplete as false.
        panel.exitModalState (1);
    });
}

void InstallerTaskPanel::postEnding (std::function<void()> beforeEnding, bool succeeded)
{
    post ([beforeEnding = std::move (beforeEnding), succeeded] (InstallerTaskPanel& panel) {
        // Runs on the message thread while the panel is still modal, and must not delete the
        // panel, which is used right after.
        if (beforeEnding)
            beforeEnding();
        panel.exitModalState (succeeded ? 0 : 1);
    });
}

void InstallerTaskPanel::resized()
{
    const auto w = getWidth() - 100;
    // At 320 x 180 the bar is 220 wide at (50, 114). The status text in paint spans y 85 to 109,
    // just above it.
    progressBar.setBounds ((getWidth() - w) / 2, 58 + (std::max (getHeight() - 50, 0) - 18) / 2, w, 18);
}

void InstallerTaskPanel::paint (juce::Graphics& g)
{
    InstallerPanel::paint (g);
    const auto w = getWidth() - 100;
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (16.0f);
    g.drawText (statusMessage, (getWidth() - w) / 2, 32 + (std::max (getHeight() - 50, 0) - 24) / 2, w, 24,
                juce::Justification::centredLeft, false);
}
