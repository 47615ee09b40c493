/*
 * Passes the tuning's two requests straight on to the Dialogs functions; the chosen options come
 * back through onChosen, so nothing is returned or kept here.
 */
#include "app/StudioAutoPitchTuningDialog.h"

#include "app/dialogs/AutoPitchTuningOptionsDialog.h"
#include "app/dialogs/ProcessingProgressDialog.h"

void StudioAutoPitchTuningDialog::askOptions (const juce::Array<AutoPitchStyleField>& styles, std::function<void (AutoPitchOptions)> onChosen)
{
    Dialogs::autoPitchTuningDialog (std::move (onChosen), styles);
}

void StudioAutoPitchTuningDialog::showProgress (PartitioningSelectionProcessor::ProcessingThread& thread, const juce::String& title)
{
    Dialogs::showProcessingProgress (thread, title);
}
