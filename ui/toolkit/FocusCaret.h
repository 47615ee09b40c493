// A text caret that blinks only while its editor holds the keyboard focus: the framework's own
// caret keeps its timer running in every editor, focused or not, and wakes an idle program.
#pragma once

#include "ui/toolkit/FunctionalTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

class FocusCaret : public juce::CaretComponent
{
public:
    explicit FocusCaret (juce::Component* keyFocusOwner);

    // The editor calls this on every move and on gaining and losing the focus.
    void setCaretPosition (const juce::Rectangle<int>& characterArea) override;

    bool isBlinking() const { return blink.isTimerRunning(); }

private:
    bool shouldBeShown() const;
    void toggle();

    juce::Component* owner;
    FunctionalTimer blink { [this] { toggle(); } };
};
