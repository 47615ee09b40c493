// The "SIL" flag above a note that follows the previous note of its group after a very short
// gap; clicking it closes the gap.
#pragma once

#include "ui/toolkit/GraphicalButton.h"
#include "ui/trackeditor/NoteBar.h"

class NoteBarSilenceTagWidget : public NoteBarWidget
{
public:
    explicit NoteBarSilenceTagWidget (NoteBar* bar);

    void paint (juce::Graphics& g) override;
    int getWidgetType() const override { return silenceTag; }
    void updateBounds (CoordinateState* state, NoteGroupReference* reference) override;

    // Makes the previous note end where this one starts, as one undo step.
    void closeGap();
    GraphicalButton& getButton() noexcept { return button; }

private:
    NoteBar* bar;
    GraphicalButton button { GraphicalButton::plainTemplate };
};
