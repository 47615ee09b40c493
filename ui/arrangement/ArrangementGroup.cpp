/*
 * Draws one group reference on a lane and turns mouse gestures on it into listener calls. The
 * constructor picks the content: a waveform for an instrumental reference, otherwise a note
 * preview when the reference has a target. A timer repaints the waveform while it loads, and
 * horizontal positions come from the lanes' shared view state at paint time. The press, drag and
 * release handlers share two flags, so that one gesture ends as a drag or a click but not both.
 */
#include "ui/arrangement/ArrangementGroup.h"

#include "appmodel/TrackContainerModel.h"
#include "model/Project.h"
#include "model/Track.h"
#include "render/output/SharedAudioObjects.h"
#include "render/output/WarpedAudioThumbnail.h"
#include "ui/arrangement/ArrangementColourIds.h"
#include "editing/viewmodels/CoordinateState.h"

#include <cmath>

namespace
{
constexpr int blockThumbnailSamplesPerLevel = 32;
// Looks at the loading progress twelve times a second.
constexpr int blockThumbnailPollHz = 12;
constexpr float blockTextHeight = 15.0f;
} // namespace

ArrangementGroup::ArrangementGroup (NoteGroupReference& r, const CoordinateState& state, Listener& l,
                                    std::shared_ptr<NoteRangeMeasure> notesMeasure)
    : reference (r), viewState (state), listener (l)
{
    // Returning here also skips the test for a main reference below, so an instrumental block
    // takes clicks even when it is its track's main reference.
    if (reference.isInstrumental)
    {
        updateThumbnail();
        return;
    }
    // Without a target there is no preview, and paint() draws the block without notes.
    if (auto* group = reference.getTarget())
        notePreview = std::make_unique<NotePreviewPainter> (*group, &reference, std::move (notesMeasure));
    // Neither the block nor any child of it takes the mouse, so the lane underneath gets the
    // events.
    if (reference.isMain)
        setInterceptsMouseClicks (false, false);
}

ArrangementGroup::~ArrangementGroup() = default;

// False only for a main reference that is not instrumental. Painting and the mouse handlers both
// ask this, so what looks like a block also behaves like one.
bool ArrangementGroup::isRealBlock() const { return ! reference.isMain || reference.isInstrumental; }

void ArrangementGroup::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
    // Losing the selection also ends a running drag. If the button is still down, the next drag
    // event counts as a new start.
    if (! selected)
        dragging = false;
    repaint();
}

void ArrangementGroup::setTargetRow (int row)
{
    if (! reference.isInstrumental)
        targetRow = row;
}

// A target row of -1 means none is set, and the track's own row is used. With target row 2, a
// reference from row 0 is shown in row 2.
int ArrangementGroup::getDisplayRow (const TrackContainerModel& rows) const
{
    return targetRow >= 0 ? targetRow : rows.indexOfTrack (reference.getTrack());
}

void ArrangementGroup::updateThumbnail()
{
    const auto file = reference.getAudioFile();
    if (file == juce::File())
        return;
    auto& shared = *SharedAudioObjects::getInstance();
    thumbnail = std::make_unique<juce::WarpedAudioThumbnail> (blockThumbnailSamplesPerLevel, shared.getFormatManager(),
                                                              shared.getThumbnailCache());
    thumbnail->setSource (new juce::FileInputSource (file));
    // Starts the comparison in timerCallback() afresh, so the first progress of the new audio
    // causes a repaint.
    lastProgress = 0.0;
    startTimerHz (blockThumbnailPollHz); // until the new levels are all in
}

// Blicks count from the group's start, which is the block's left edge, so scaling alone gives a
// pixel inside the block. At 0.5 pixels per blick, 100 to 200 covers pixels 50 to 100, and with a
// pixel to spare on each side 49 to 101 is repainted.
void ArrangementGroup::repaintNotes (int64_t start, int64_t end)
{
    // Without a kept layout a changed note can move the others, so a strip would leave stale bars
    // beside it.
    if (notePreview == nullptr || ! notePreview->keepsLayout())
    {
        repaint();
        return;
    }
    const auto scale = viewState.getTimePxPerUnit();
    // Clamped while still a double, because converting a value that int cannot hold is undefined.
    const auto pixel = [scale] (int64_t blick) { return juce::jlimit (-CoordinateState::farthestPixel, CoordinateState::farthestPixel, (double) blick * scale); };
    const auto left = (int) std::floor (pixel (start)) - 1;
    // If the end lies before the start, the strip shrinks to the pixels around the start instead
    // of getting a negative width.
    const auto right = (int) std::ceil (pixel (juce::jmax (start, end))) + 1;
    repaint (left, 0, right - left, getHeight());
}

void ArrangementGroup::timerCallback()
{
    // The levels only grow while they load; once all are in, nothing changes to poll for.
    if (thumbnail->isFullyLoaded())
        stopTimer();
    // Still compared after the timer has stopped, so the last levels to arrive are painted too.
    const auto progress = thumbnail->getProportionComplete();
    if (progress != lastProgress)
    {
        lastProgress = progress;
        repaint();
    }
}

// Paints in layers from the back: background, waveform or notes, selection outline, then texts. A
// main vocal group gets no background or texts.
void ArrangementGroup::paint (juce::Graphics& g)
{
    const auto real = isRealBlock();
    if (real)
    {
        // Inset by one physical pixel at the left, top and bottom so that neighbours stay apart;
        // a whole-pixel rectangle fills without an edge table.
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        // Ends with this block, so the waveform, notes and texts are drawn in logical pixels
        // again.
        const juce::Graphics::ScopedSaveState physical (g);
        g.addTransform (juce::AffineTransform::scale (1.0f / scale));
        g.setColour (findColour (selected ? ArrangementColourIds::blockBackgroundSelected
                                          : ArrangementColourIds::blockBackground));
        // At scale 2 a block of 100 by 40 is 200 by 80 physical pixels, and the fill starts at 1,
        // 1 and measures 199 by 78. The right edge is not inset: the gap there comes from the next
        // block's left inset.
        g.fillRect (juce::Rectangle<int> (1, 1, juce::roundToInt ((float) getWidth() * scale) - 1, juce::roundToInt ((float) getHeight() * scale) - 2));
    }

    if (thumbnail != nullptr)
        paintWaveform (g);
    else if (notePreview != nullptr)
        notePreview->paint (g, *this, std::nullopt, viewState.getTimePxPerUnit());

    if (selected)
    {
        g.setColour (juce::Colour (0xFF808080));
        g.drawRect (getLocalBounds(), 1);
    }

    if (real)
    {
        g.setColour (findColour (ArrangementColourIds::blockText));
        g.setFont (blockTextHeight);
        // Leaves four pixels on each side; a block narrower than eight gets width 0, not a
        // negative one.
        const auto textWidth = juce::jmax (getWidth() - 8, 0);
        g.drawText (reference.getTargetName(), juce::Rectangle<int> (4, 0, textWidth, getHeight()),
                    juce::Justification::topLeft, false);
        if (const auto voice = reference.getEffectiveDatabase().name; voice.isNotEmpty())
            g.drawText (voice, juce::Rectangle<int> (4, 2, textWidth, juce::jmax (getHeight() - 4, 0)),
                        juce::Justification::bottomLeft, false);
    }
}

void ArrangementGroup::paintWaveform (juce::Graphics& g)
{
    auto* project = reference.getProject();
    if (project == nullptr || reference.getTrack() == nullptr)
        return;

    // One time per visible column: the audio may be warped by tempo changes under it.
    const auto clip = g.getClipBounds();
    const auto& timeAxis = project->getTimeAxis();
    // Column times are measured from the start of the reference, where its audio begins.
    const auto startSeconds = timeAxis.getSecondsFromBlick (reference.blickOffset);
    std::vector<float> columnTimes;
    // The loop includes the right edge, so there is one time more than columns: a clip from 10
    // with width 3 gives times for 10, 11, 12 and 13.
    columnTimes.reserve ((size_t) clip.getWidth() + 1);
    for (int x = clip.getX(); x <= clip.getRight(); ++x)
    {
        // The view state counts pixels from the lanes' left edge, so the block's own position is
        // added to x first.
        const auto laneTime = viewState.pixelToTime ((double) (getX() + x));
        columnTimes.push_back ((float) (timeAxis.getSecondsFromBlick ((int64_t) laneTime) - startSeconds));
    }

    g.setColour (findColour (ArrangementColourIds::blockWaveform));
    // Only the clipped columns are drawn, matching the times gathered above, with four pixels free
    // at the top and bottom.
    thumbnail->drawChannelsWarped (g, { clip.getX(), 4, clip.getWidth(), juce::jmax (getHeight() - 8, 0) }, columnTimes, 1.0f);
}

void ArrangementGroup::mouseEnter (const juce::MouseEvent& e) { listener.onArrangementGroupMouseEnter (*this, e); }

void ArrangementGroup::mouseDown (const juce::MouseEvent& e)
{
    // The answer is kept for mouseUp(), where a handled press yields no click.
    if (isRealBlock())
        mouseDownHandled = listener.onArrangementGroupMouseDown (*this, e);
}

void ArrangementGroup::mouseDrag (const juce::MouseEvent& e)
{
    if (! isRealBlock() || ! e.mods.isLeftButtonDown())
        return;
    // The first drag event reports only the start; movement is reported from the second on.
    if (! dragging)
    {
        dragging = true;
        listener.onArrangementGroupDragStart (*this, e);
    }
    else
    {
        listener.onArrangementGroupDrag (e);
    }
}

void ArrangementGroup::mouseUp (const juce::MouseEvent& e)
{
    if (! isRealBlock())
        return;
    // Right clicks are reported on release and leave the drag flag alone.
    if (e.mods.isRightButtonDown())
    {
        listener.onArrangementGroupRightClick (*this);
        return;
    }
    if (! e.mods.isLeftButtonDown())
        return;
    // Tested before the click, so the release that ends a drag is not also taken as one.
    if (dragging)
    {
        dragging = false;
        listener.onArrangementGroupDragEnd();
    }
    else if (! mouseDownHandled)
    {
        listener.onArrangementGroupClick (*this, e);
    }
}

void ArrangementGroup::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (isRealBlock())
        listener.onArrangementGroupDoubleClick (*this, e);
}
