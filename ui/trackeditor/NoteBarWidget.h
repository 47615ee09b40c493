// A small component that belongs to a note bar but lives in the bar's parent, so that it may
// stick out of the bar: the silence tag above the note's start or the take drop-down below it.
#pragma once

#include "model/NoteGroupReference.h"
#include "editing/viewmodels/CoordinateState.h"

#include <juce_gui_basics/juce_gui_basics.h>

class NoteBarWidget : public juce::Component
{
public:
    enum Kind
    {
        silenceTag = 0,
        retakeDropdown = 1
    };

    virtual int getWidgetType() const = 0;
    // Places the widget from its bar's current bounds.
    virtual void updateBounds (CoordinateState* state, NoteGroupReference* reference) = 0;
};
