/*
 * Draws a small flag on a pole above a note's start and, when the flag is clicked, lengthens the
 * previous note to meet this one. The bar decides when a tag exists; the tag takes its place from
 * the bar and finds both notes through the bar's note at the moment of the click.
 */
#include "ui/trackeditor/NoteBarSilenceTagWidget.h"

#include "model/NoteGroup.h"

NoteBarSilenceTagWidget::NoteBarSilenceTagWidget (NoteBar* owner) : bar (owner)
{
    // Clicks pass through the tag itself but still reach the button, so the space around the pole
    // does not block what lies beneath.
    setInterceptsMouseClicks (false, true);
    const auto paintLabel = [this] (bool bright) {
        return [this, bright] (juce::Graphics& g, UnaliasingContext* context) {
            const auto bounds = context != nullptr ? context->getSnappedLocalBounds() : button.getLocalBounds().toFloat();
            const auto fill = findColour (0x0FF04A01);
            g.setColour (bright ? fill.brighter (0.1f) : fill);
            g.fillRoundedRectangle (bounds, 2.0f);
            g.setColour (findColour (0x0FF04A02));
            g.drawText ("SIL", bounds, juce::Justification (36), false);
        };
    };
    button.normalPaint = paintLabel (false);
    button.overPaint = paintLabel (true);
    button.downPaint = paintLabel (true);
    button.onClick = [this] { closeGap(); };
    addAndMakeVisible (button);
}

void NoteBarSilenceTagWidget::paint (juce::Graphics& g)
{
    const UnaliasingContext context (*this);
    g.setColour (findColour (0x0FF04A02));
    g.fillRect (context.verticalLine ((float) getWidth() / 2.0f, 20.0f, 14.0f));
}

void NoteBarSilenceTagWidget::updateBounds (CoordinateState*, NoteGroupReference*)
{
    const auto barBounds = bar->getBounds();
    // Centred on the bar's left edge and ending at its top: a bar at x 100, y 200 gives x 82 to
    // 118, y 162 to 200.
    setBounds (barBounds.getX() - 18, barBounds.getY() - 38, 36, 38);
    button.setBounds (0, 0, 36, 16);
}

void NoteBarSilenceTagWidget::closeGap()
{
    auto* note = bar->getNote();
    auto* group = dynamic_cast<NoteGroup*> (note->getParent());
    if (group == nullptr)
        return;
    const auto index = group->getChildIndex (note);
    // The first note has no previous one to lengthen.
    if (index < 1)
        return;
    group->newUndoRecord();
    group->beginNoteEdit (index - 1);
    auto* previous = group->getNote (index - 1);
    previous->duration = note->getOnset() - previous->getOnset();
    previous->sendRepositionEvent();
    group->finishNoteEdit (index - 1, -1, true);
}
