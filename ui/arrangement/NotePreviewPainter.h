// Draws a note group's notes in miniature: one thin bar per note around the group's mean pitch,
// in the colour of the placing reference's track. Used by the arrangement's group blocks and the
// group library's previews. Message thread only.
#pragma once

#include "ui/arrangement/NoteRangeMeasure.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

class NoteGroup;
class NoteGroupReference;

class NotePreviewPainter
{
public:
    // Without a shared measure of the notes the painter keeps one of its own.
    explicit NotePreviewPainter (const NoteGroup& group, const NoteGroupReference* reference = nullptr,
                                 std::shared_ptr<NoteRangeMeasure> measure = nullptr);

    // Over the area (the component's bounds when none) at pxPerBlick; a scale of 0 or less fits
    // the notes to the area's width.
    void paint (juce::Graphics& g, const juce::Component& component, std::optional<juce::Rectangle<int>> area,
                double pxPerBlick) const;

    // Whether the bars would still be centred and scaled as in the last paint (the notes' mean,
    // highest and lowest pitch, and their end when fitted to the width are the same), so that a
    // change of some notes needs only their stretch painted again. Asks the measure, which the
    // owner keeps told of the changes.
    bool keepsLayout() const;

    // The notes' pitch range and end are measured once and kept for the paints that follow (a
    // scan of every note per paint adds up while many blocks repaint): an owner that hears of no
    // change of the notes has them measured again.
    void notesChanged() { measure->notesChanged(); }
    const NoteRangeMeasure& getMeasure() const noexcept { return *measure; }

    static constexpr float barHeight = 3.0f;

    // The bars a paint over the area (in component pixels) fills where the clip reaches, in
    // physical pixels at the scale. Records the layout.
    using Bars = juce::RectangleList<int>;
    Bars layOutBars (juce::Rectangle<int> area, juce::Rectangle<int> clip, double pxPerBlick, double scale) const;
    // Notes looked at by the layouts of every painter: a repaint of a stretch costs its notes.
    static uint64_t getNotesLaidOut() noexcept;

private:
    // The index of the first note that may reach the clip, whose left edge is at the blick.
    int firstNoteReaching (double clipStartBlicks) const;

    struct Layout
    {
        NoteRangeMeasure::Range range;
        bool fitted = false;
    };

    const NoteGroup& group;
    const NoteGroupReference* reference;
    std::shared_ptr<NoteRangeMeasure> measure;
    mutable std::optional<Layout> painted;
};
