#include "ui/arrangement/NotePreviewPainter.h"

#include "model/NoteGroup.h"
#include "model/Track.h"
#include "ui/arrangement/ArrangementColourIds.h"

#include <cmath>

namespace
{
struct PreviewPitchRange
{
    int highest = 0, lowest = 256, mean = 0;
    int64_t end = 0; // the latest note end, not the last onset's: an earlier note may be longer
};

PreviewPitchRange measurePreview (const NoteGroup& group)
{
    PreviewPitchRange range;
    int64_t sum = 0;
    const auto count = group.getNumNotes();
    for (int i = 0; i < count; ++i)
    {
        const auto* note = group.getNote (i);
        range.highest = juce::jmax (range.highest, note->pitch);
        range.lowest = juce::jmin (range.lowest, note->pitch);
        range.end = juce::jmax (range.end, note->getOnset() + juce::jmax<int64_t> (note->getDuration(), 0));
        sum += note->pitch;
    }
    range.mean = (int) (sum / count);
    return range;
}
} // namespace

void NotePreviewPainter::paint (juce::Graphics& g, const juce::Component& component,
                                std::optional<juce::Rectangle<int>> area, double pxPerBlick) const
{
    const auto count = group.getNumNotes();
    if (count == 0)
        return;

    const auto bounds = area.value_or (component.getLocalBounds());
    const auto range = measurePreview (group);
    if (pxPerBlick <= 0.0)
    {
        // Notes that all end at the group's start have no width to fit.
        if (range.end <= 0)
            return;
        pxPerBlick = bounds.getWidth() / (double) range.end;
    }

    const auto halfSpan = juce::jmax (range.highest - range.mean + 2, range.mean - range.lowest + 2);
    const auto pxPerSemitone = juce::jmin (bounds.getHeight() * 0.5 / halfSpan, 3.0);
    const auto* track = reference != nullptr ? reference->getTrack() : nullptr;
    g.setColour (track != nullptr ? juce::Colour ((juce::uint32) track->dispColor)
                                  : component.findColour (ArrangementColourIds::notePreview));

    const auto scale = (double) g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto physicalHeight = std::ceil (barHeight * scale);
    // Notes come in onset order: only those over the clip region are drawn.
    const auto clip = g.getClipBounds();
    for (int i = 0; i < count; ++i)
    {
        const auto* note = group.getNote (i);
        const auto onset = note->getOnset();
        const auto left = bounds.getX() + (double) onset * pxPerBlick;
        if (left > clip.getRight())
            break;
        const auto right = bounds.getX() + (double) juce::jmax (onset + note->getDuration(), onset) * pxPerBlick;
        if (right < clip.getX())
            continue;
        const auto top = bounds.getY() + bounds.getHeight() / 2 - 1 + (range.mean - note->pitch) * pxPerSemitone;

        auto physicalLeft = std::round (left * scale);
        const auto physicalRight = std::round (right * scale);
        // A bar flush with the component's left edge would hide under the block's border.
        if (physicalLeft == 0.0)
            physicalLeft += 1.0;
        if (physicalRight <= physicalLeft)
            continue;
        g.fillRect (juce::Rectangle<double> (physicalLeft / scale, top, (physicalRight - physicalLeft) / scale,
                                             physicalHeight / scale)
                        .toFloat());
    }
}
