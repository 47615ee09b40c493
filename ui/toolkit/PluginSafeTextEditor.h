// The text editor the panels use for typed values: a plain framework text editor, its own class
// so that the theme and hosts can tell it apart. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PluginSafeTextEditor : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;
};
