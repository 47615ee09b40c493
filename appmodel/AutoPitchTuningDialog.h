// The options dialog of Auto Pitch Tuning ("Expressiveness", "Enable Pitch Correction" and one
// slider per singing style), which stores what the user chose in the settings and hands the
// options on; and the modal progress dialog of a phrase-by-phrase run (Auto Pitch Tuning and
// ornamentation). The window shell supplies the real ones;
// this base answers nothing and shows nothing (a test answers in its place). Message thread.
#pragma once

#include "editing/AutoPitchOptions.h"
#include "editing/PartitioningSelectionProcessor.h"

#include <functional>

class AutoPitchTuningDialog
{
public:
    virtual ~AutoPitchTuningDialog() = default;

    // Runs onChosen later, when the user confirms; never when the dialog is cancelled.
    virtual void askOptions (const juce::Array<AutoPitchStyleField>& styles, std::function<void (AutoPitchOptions)> onChosen)
    {
        juce::ignoreUnused (styles, onChosen);
    }
    // Shows the progress of the run with a "Cancel" button that asks the thread to exit.
    virtual void showProgress (PartitioningSelectionProcessor::ProcessingThread& thread, const juce::String& title)
    {
        juce::ignoreUnused (thread, title);
    }
};
