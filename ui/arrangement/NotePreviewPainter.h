// Draws a note group's notes in miniature: one thin bar per note around the group's mean pitch,
// in the colour of the placing reference's track. Used by the arrangement's group blocks and the
// group library's previews. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class NoteGroup;
class NoteGroupReference;

class NotePreviewPainter
{
public:
    explicit NotePreviewPainter (const NoteGroup& group, const NoteGroupReference* reference = nullptr)
        : group (group), reference (reference)
    {
    }

    // Over the area (the component's bounds when none) at pxPerBlick; a scale of 0 or less fits
    // the notes to the area's width.
    void paint (juce::Graphics& g, const juce::Component& component, std::optional<juce::Rectangle<int>> area,
                double pxPerBlick) const;

    static constexpr float barHeight = 3.0f;

private:
    const NoteGroup& group;
    const NoteGroupReference* reference;
};
