/*
 * Sends each selection event at once, leaves its status text to the subclass's scheduler, and
 * skips both while notifications are off.
 */
#include "editing/SelectionStateBase.h"

void SelectionStateBase::postSelectionEvent (std::unique_ptr<juce::Message> event)
{
    if (! notificationsEnabled)
        return;
    sendEvent (std::move (event));
    scheduleStatusUpdate();
}

void SelectionStateBase::postStatusText (const juce::String& text)
{
    if (statusSink == nullptr || text == lastStatusText)
        return;
    lastStatusText = text;
    statusSink (text);
}
