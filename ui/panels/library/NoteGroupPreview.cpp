#include "ui/panels/library/NoteGroupPreview.h"

#include "ui/toolkit/UnaliasingContext.h"

void NoteGroupPreview::setGroup (NoteGroup* newGroup)
{
    group = newGroup;
    painter.reset();
    if (group != nullptr)
        painter = std::make_unique<NotePreviewPainter> (*group);
    repaint();
}

void NoteGroupPreview::paint (juce::Graphics& g)
{
    g.setColour (findColour (backgroundColourId));
    g.fillRect (UnaliasingContext (*this).getSnappedLocalBounds());
    if (painter == nullptr)
        return;
    // The library's preview hears of no edits of its group: it measures the notes at every paint.
    painter->notesChanged();
    const auto area = getLocalBounds();
    painter->paint (g, *this, juce::Rectangle<int> (area.getX() + 8, area.getY(), juce::jmax (0, area.getWidth() - 16), juce::jmax (0, area.getHeight())), 0.0);
}
