// Posting status-bar messages from any live object of the model tree.
#pragma once

#include "model/NestedObject.h"

// Posts an ApplicationModel::EventStatusBarMessage with the current time from sender; with later
// true it is delivered afterwards on the message thread. Hover help passes kind 0 and later.
void postStatusBarMessage (NestedObject* sender, const juce::String& text, int kind, bool later);

// Hint texts are templates: each "_" is replaced, first to last, by the next value.
juce::String fillStatusTemplate (juce::String text, const juce::StringArray& values);
