// Base of the editors' selection states: a document-side object whose events tell the views
// that a selection changed. Message thread only.
#pragma once

#include "model/NestedObject.h"

class SelectionStateBase : public NestedObject
{
public:
    struct EventNoteSelection : juce::Message
    {
    };
    struct EventGroupSelection : juce::Message
    {
    };
    struct EventParameterSelection : juce::Message
    {
    };

    explicit SelectionStateBase (NestedObject* parentObject = nullptr) : NestedObject (parentObject) {}
};
