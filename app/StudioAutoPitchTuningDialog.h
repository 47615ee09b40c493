// Auto Pitch Tuning's questions in the studio window: the options dialog and the modal progress
// of a run. Message thread only.
#pragma once

#include "appmodel/AutoPitchTuningDialog.h"

class StudioAutoPitchTuningDialog : public AutoPitchTuningDialog
{
public:
    void askOptions (const juce::Array<AutoPitchStyleField>& styles, std::function<void (AutoPitchOptions)> onChosen) override;
    void showProgress (PartitioningSelectionProcessor::ProcessingThread& thread, const juce::String& title) override;
};
