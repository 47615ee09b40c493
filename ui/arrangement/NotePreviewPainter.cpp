#include "ui/arrangement/NotePreviewPainter.h"

#include "model/NoteGroup.h"
#include "model/Track.h"
#include "ui/arrangement/ArrangementColourIds.h"

#include <cmath>

namespace
{
uint64_t notesLaidOut = 0;
}

NotePreviewPainter::NotePreviewPainter (const NoteGroup& g, const NoteGroupReference* r, std::shared_ptr<NoteRangeMeasure> m)
    : group (g), reference (r), measure (m != nullptr ? std::move (m) : std::make_shared<NoteRangeMeasure> (g))
{
}

bool NotePreviewPainter::keepsLayout() const
{
    if (! painted.has_value())
        return false;
    const auto& now = measure->get();
    const auto& then = painted->range;
    return now.highest == then.highest && now.lowest == then.lowest && now.mean == then.mean
           && (! painted->fitted || now.end == then.end);
}

uint64_t NotePreviewPainter::getNotesLaidOut() noexcept
{
    return notesLaidOut;
}

// A note starting before it and ending a blick or more before the clip's left edge is left out
// of the clip: a whole blick is far wider than the rounding of pixels.
int NotePreviewPainter::firstNoteReaching (double clipStartBlicks) const
{
    constexpr double farthest = 4.0e18;
    if (! (clipStartBlicks > 1.0))
        return 0;
    return group.findFirstNoteIndexAt ((int64_t) std::min (clipStartBlicks, farthest) - 1, false);
}

NotePreviewPainter::Bars NotePreviewPainter::layOutBars (juce::Rectangle<int> bounds, juce::Rectangle<int> clip,
                                                                       double pxPerBlick, double scale) const
{
    const auto count = group.getNumNotes();
    if (count == 0)
        return {};

    const auto range = measure->get();
    painted = Layout { range, pxPerBlick <= 0.0 };
    if (pxPerBlick <= 0.0)
    {
        // Notes that all end at the group's start have no width to fit.
        if (range.end <= 0)
            return {};
        pxPerBlick = bounds.getWidth() / (double) range.end;
    }

    const auto halfSpan = juce::jmax (range.highest - range.mean + 2, range.mean - range.lowest + 2);
    const auto pxPerSemitone = juce::jmin (bounds.getHeight() * 0.5 / halfSpan, 3.0);

    // The bars lie on whole physical pixels: float rectangles would each go through an edge
    // table clipped by the repainted region.
    const auto physicalHeight = (int) std::ceil (barHeight * scale);
    Bars bars;
    bars.ensureStorageAllocated (juce::jmin (count, 4096));
    // Notes come in onset order: only those over the clip region are laid out, from the first
    // reaching it (found by the group's search: a repaint of a few notes costs those notes).
    for (int i = firstNoteReaching ((clip.getX() - bounds.getX()) / pxPerBlick); i < count; ++i)
    {
        ++notesLaidOut;
        const auto* note = group.getNote (i);
        const auto onset = note->getOnset();
        auto left = bounds.getX() + (double) onset * pxPerBlick;
        if (left > clip.getRight())
            break;
        auto right = bounds.getX() + (double) juce::jmax (onset + note->getDuration(), onset) * pxPerBlick;
        if (right < clip.getX())
            continue;
        // A bar reaching far beyond the clip region is cut at its edges: whole pixels are ints.
        left = juce::jmax (left, clip.getX() - 1.0);
        right = juce::jmin (right, clip.getRight() + 1.0);
        const auto top = bounds.getY() + bounds.getHeight() / 2 - 1 + (range.mean - note->pitch) * pxPerSemitone;

        auto physicalLeft = (int) std::round (left * scale);
        const auto physicalRight = (int) std::round (right * scale);
        // A bar flush with the component's left edge would hide under the block's border.
        if (physicalLeft == 0)
            physicalLeft += 1;
        if (physicalRight <= physicalLeft)
            continue;
        bars.addWithoutMerging ({ physicalLeft, (int) std::round (top * scale), physicalRight - physicalLeft, physicalHeight });
    }
    return bars;
}

void NotePreviewPainter::paint (juce::Graphics& g, const juce::Component& component,
                                std::optional<juce::Rectangle<int>> area, double pxPerBlick) const
{
    const auto scale = (double) g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto bars = layOutBars (area.value_or (component.getLocalBounds()), g.getClipBounds(), pxPerBlick, scale);
    if (bars.isEmpty())
        return;

    const auto* track = reference != nullptr ? reference->getTrack() : nullptr;
    g.setColour (track != nullptr ? juce::Colour ((juce::uint32) track->dispColor)
                                  : component.findColour (ArrangementColourIds::notePreview));
    const juce::Graphics::ScopedSaveState physical (g);
    if (scale != 1.0)
    {
        g.addTransform (juce::AffineTransform::scale ((float) (1.0 / scale)));
        g.fillRectList (bars);
        return;
    }
    // Filled one by one, every bar would make its own pass over the repainted region and the
    // image; as the clip region they are one pass. Overlapping bars stay apart in the clip, so
    // they blend as twice filled, as one by one.
    if (g.reduceClipRegion (bars))
        g.fillAll();
}
