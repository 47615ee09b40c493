// Base of the editors' selection states: a document-side object whose events tell the views,
// the command layer and scripts that a selection changed. Message thread only.
#pragma once

#include "model/NestedObject.h"

#include <functional>
#include <memory>

class SelectionStateBase : public NestedObject
{
public:
    explicit SelectionStateBase (NestedObject* parentObject = nullptr) : NestedObject (parentObject) {}

    virtual bool hasSelectedContent() const = 0;
    virtual bool hasUnfinishedEdits() const = 0;
    virtual bool clearAll (bool finishEdits) = 0;

    // While false, selection events are deleted instead of posted and no status text is made.
    bool notificationsEnabled = true;

    // Where the status text goes: the application model's status bar. Without a sink (a state
    // built for one operation) no text is posted.
    std::function<void (const juce::String&)> statusSink;

protected:
    // Posts the event for this state at once and schedules one status text for the burst.
    void postSelectionEvent (std::unique_ptr<juce::Message> event);
    // Hands the text to the sink unless it repeats the last one posted.
    void postStatusText (const juce::String& text);
    virtual void scheduleStatusUpdate() = 0;

private:
    juce::String lastStatusText;
};
