// The modal progress of a phrase-by-phrase run (Auto Pitch Tuning, ornamentation): a progress
// bar following the run's thread and a "Cancel" button that asks it to stop after the phrase in
// progress. The dialog closes itself once the thread has finished. Message thread only.
#pragma once

#include "editing/PartitioningSelectionProcessor.h"

namespace Dialogs
{
void showProcessingProgress (PartitioningSelectionProcessor::ProcessingThread& thread, const juce::String& title);
} // namespace Dialogs
