/*
 * Draws one note as a bar and turns mouse input on it into calls to a listener, which does the
 * editing. updateBounds maps the note's time and pitch to pixels and then places the widgets,
 * which take their position from the bar. A press records which edge it hit and whether the
 * listener took it; mouseDrag and mouseUp read that state to choose between an edge drag, a drag
 * and a click. The bar owns its widgets but not its note or listener, and the listener may be
 * null. Placing, painting and the widget updates read the note unchecked, so none may run after
 * forgetNote.
 */
#include "ui/trackeditor/NoteBar.h"

#include "model/NoteGroup.h"
#include "ui/toolkit/UnaliasingContext.h"
#include "ui/trackeditor/NoteBarRetakeDropdownWidget.h"
#include "ui/trackeditor/NoteBarSilenceTagWidget.h"

// The 10 by 10 size is a placeholder until the first updateBounds. The bar refuses keyboard focus,
// so a click on a note does not take the focus to the bar.
NoteBar::NoteBar (Note* shownNote, Listener* barListener) : note (shownNote), listener (barListener)
{
    setSize (10, 10);
    setWantsKeyboardFocus (false);
}

// Each widget leaves the array before it is deleted. Deleting a component also takes it out of the
// parent that shows it, so the parent needs no call from here.
NoteBar::~NoteBar()
{
    while (! widgets.isEmpty())
        widgets.removeLast();
}

namespace
{
// One count for all bars, raised in updateBounds and not reset. It has no lock, as bars are used
// on the message thread.
uint64_t boundsUpdates = 0;
} // namespace

uint64_t NoteBar::getNumBoundsUpdates() noexcept
{
    return boundsUpdates;
}

// The bar covers half a semitone to either side of the note's pitch: with no offset, pitch 60
// spans 59.5 to 60.5. A negative duration counts as zero, so the bar's end cannot fall before its
// start.
void NoteBar::updateBounds (CoordinateState* state, NoteGroupReference* reference)
{
    ++boundsUpdates;
    const auto t0 = (double) (note->onset + reference->blickOffset);
    const auto t1 = t0 + (double) std::max<int64_t> (note->duration, 0);
    const auto p0 = note->getPitchWithDetune() - 0.5 + reference->pitchOffset;
    const auto [xa, ya] = state->modelToPixel (t0, p0);
    const auto [xb, yb] = state->modelToPixel (t1, p0 + 1.0);
    // Screen y may run against pitch, so the smaller coordinate of each pair becomes the left or
    // top edge whichever way the axes run.
    const auto x = std::min (xa, xb), y = std::min (ya, yb);
    // Both edges are snapped and the width is their difference. Snapping the width by itself could
    // leave a gap or an overlap of one pixel between notes that touch.
    const auto left = (int) UnaliasingContext::nearest (x), right = (int) UnaliasingContext::nearest (x + std::abs (xb - xa));
    const auto top = (int) UnaliasingContext::nearest (y), bottom = (int) UnaliasingContext::nearest (y + std::abs (yb - ya));
    setBounds (left, top, right - left, bottom - top);
    // The widgets read the bar's bounds, so they are placed after setBounds.
    for (auto* widget : widgets)
        widget->updateBounds (state, reference);
}

// The left margin is 8 pixels on bars wider than 35 and a quarter of the width below that: width
// 100 leaves 92 for text, width 20 has margin 5 and leaves 15.
juce::Rectangle<int> NoteBar::getTextArea (bool inParentCoordinates) const
{
    const auto bounds = inParentCoordinates ? getBounds() : getLocalBounds();
    const auto margin = bounds.getWidth() > 35 ? 8 : bounds.getWidth() / 4;
    return { bounds.getX() + margin, bounds.getY(), std::max (bounds.getWidth() - margin, 0), bounds.getHeight() };
}

// updateSilenceTag reads this flag, so set it before asking for the tag. An unchanged value costs
// no repaint.
void NoteBar::setOverlapped (bool isOverlapped)
{
    if (overlapped == isOverlapped)
        return;
    overlapped = isOverlapped;
    repaint();
}

void NoteBar::setEditingLyrics (bool editing)
{
    if (editingLyrics == editing)
        return;
    editingLyrics = editing;
    repaint();
}

// Once the drag is dropped here, mouseDrag finds the bar unselected and starts no new one, even if
// the button is still held.
void NoteBar::setSelected (bool isSelected)
{
    if (selected == isSelected)
        return;
    selected = isSelected;
    // Deselection ends a drag without a report.
    if (! selected && dragging && listener != nullptr)
        dragging = pressedLeftEdge = pressedRightEdge = false;
    repaint();
}

// Takes ownership of the widget, while the parent component merely shows it. The widget is not
// placed here: it has no bounds of its own until its updateBounds runs.
void NoteBar::addWidget (NoteBarWidget* widget)
{
    jassert (getParentComponent() != nullptr);
    if (auto* parent = getParentComponent())
        parent->addChildComponent (widget, -1);
    widgets.add (widget);
    showWidget (*widget);
}

// Widgets live in the parent, so they follow the bar's visibility by hand.
void NoteBar::showWidget (NoteBarWidget& widget)
{
    widget.setVisible (isVisible() && (widget.getWidgetType() != NoteBarWidget::retakeDropdown || retakeWidgetShown));
}

void NoteBar::visibilityChanged()
{
    for (auto* widget : widgets)
        showWidget (*widget);
}

NoteBarWidget* NoteBar::findWidget (int kind) const
{
    for (auto* widget : widgets)
        if (widget->getWidgetType() == kind)
            return widget;
    return nullptr;
}

// Deletes the widget as well, so pointers to it from findWidget are invalid afterwards. Returns
// false if the bar has none of that kind.
bool NoteBar::removeWidget (int kind)
{
    auto* widget = findWidget (kind);
    if (widget == nullptr)
        return false;
    widgets.removeObject (widget);
    return true;
}

// One drop-down serves both lists of takes and shows the kind named in the latest call. With fewer
// than two takes there is nothing to choose, so it is deleted.
void NoteBar::updateRetakeWidget (BlickBasedEditorModel* model, bool pitchTakes)
{
    const auto& list = pitchTakes ? note->pitchTakes : note->timbreTakes;
    auto* widget = dynamic_cast<NoteBarRetakeDropdownWidget*> (findWidget (NoteBarWidget::retakeDropdown));
    if (list.getNumTakes() < 2)
    {
        if (widget != nullptr)
            removeWidget (NoteBarWidget::retakeDropdown);
        return;
    }
    if (widget == nullptr)
    {
        widget = new NoteBarRetakeDropdownWidget (this);
        addWidget (widget);
    }
    // The kind is set before the widget is shown, because the drop-down paints nothing until it
    // has copied an active take.
    widget->setTakeKind (pitchTakes);
    // The flag is kept in the bar so that visibilityChanged, which has no model at hand, can apply
    // the same choice later.
    retakeWidgetShown = model->getPianoRollModel().showRetakes;
    showWidget (*widget);
    if (auto* reference = model->getCurrentReference())
        widget->updateBounds (&model->getCoordinateSystem(), reference);
}

void NoteBar::handleNoteMessage (const ObjectPath& path, BlickBasedEditorModel* model)
{
    if (path.getNumLevels() > 0)
    {
        // The last level of the path tells which list of takes changed: kind 0 is the pitch takes,
        // kind 1 the timbre takes. Other kinds are ignored.
        const auto kind = path.getKind (-1);
        if (kind == 0 || kind == 1)
            updateRetakeWidget (model, kind == 0);
    }
}

// The gap runs from the previous note's end to this note's onset: a note at 1000 lasting 400,
// followed by one at 1500, leaves 100. Touching or overlapping notes give zero or less and get no
// tag; neither does the first note, whose gap stays 0.
bool NoteBar::updateSilenceTag (int noteIndex)
{
    int64_t gap = 0;
    if (noteIndex > 0)
        if (auto* group = dynamic_cast<NoteGroup*> (note->getParent()))
            if (const auto previous = group->readNote (noteIndex - 1))
                gap = note->getOnset() - (previous->getOnset() + previous->getDuration());

    if (gap >= 1 && gap <= maximumTaggedGap && ! overlapped)
    {
        if (findWidget (NoteBarWidget::silenceTag) != nullptr)
            return false;
        // The new tag still has to be placed, hence the true result for the caller.
        addWidget (new NoteBarSilenceTagWidget (this));
        return true;
    }
    removeWidget (NoteBarWidget::silenceTag);
    return false;
}

// The cursor now set doubles as the memory of the last zone, so the listener hears of an edge when
// the pointer enters or leaves it and not at each move.
void NoteBar::mouseMove (const juce::MouseEvent& e)
{
    const auto x = e.x, w = getWidth();
    const auto current = getMouseCursor();
    const auto report = [this] (bool overEdge) {
        if (listener != nullptr)
            listener->onNoteBarHover (this, overEdge);
    };
    // The right edge is tested first, here and in mouseDown, so it wins where both zones meet on a
    // very narrow bar. At width 100 it covers x from 97, the left one x up to 2.
    if (x >= w - edgeWidth)
    {
        if (current != juce::MouseCursor::RightEdgeResizeCursor)
            report (true);
        setMouseCursor (juce::MouseCursor::RightEdgeResizeCursor);
    }
    else if (x < edgeWidth)
    {
        if (current != juce::MouseCursor::LeftEdgeResizeCursor)
            report (true);
        setMouseCursor (juce::MouseCursor::LeftEdgeResizeCursor);
    }
    else
    {
        if (current == juce::MouseCursor::RightEdgeResizeCursor || current == juce::MouseCursor::LeftEdgeResizeCursor)
            report (false);
        const auto upDown = e.mods.isShiftDown() && e.mods.isCommandDown();
        setMouseCursor (upDown ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    }
}

void NoteBar::mouseEnter (const juce::MouseEvent&)
{
    if (listener != nullptr)
        listener->onNoteBarHover (this, false);
}

// The edge is fixed at the press. The bar may move or change its width during the drag, so testing
// the edge again later could switch it.
void NoteBar::mouseDown (const juce::MouseEvent& e)
{
    pressedRightEdge = e.x >= getWidth() - edgeWidth;
    pressedLeftEdge = ! pressedRightEdge && e.x < edgeWidth;
    if (listener != nullptr)
        pressAccepted = listener->onNoteBarMouseDown (this, e);
}

void NoteBar::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    if (! dragging)
    {
        // A selected bar starts a drag once the pointer is more than one pixel from the press; up
        // to that the press still counts as a click. An unselected bar does not drag.
        if (! selected || e.getDistanceFromDragStart() <= 1)
            return;
        dragging = true;
        if (listener != nullptr)
        {
            if (pressedLeftEdge || pressedRightEdge)
                listener->onNoteBarEdgeDragStart (pressedLeftEdge, e);
            else
                listener->onNoteBarDragStart (e);
        }
    }
    if (listener == nullptr)
        return;
    // The event that starts a drag is also reported as its first step. The edge distance is
    // counted from the press, not from the previous event.
    if (pressedLeftEdge || pressedRightEdge)
        listener->onNoteBarEdgeDrag (e.getDistanceFromDragStartX(), e);
    else
        listener->onNoteBarDrag (e);
}

// The modifiers of a release still name the button let go. A drag ends with its end report and no
// click, and a click is reported only if the listener did not take the press.
void NoteBar::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && listener != nullptr)
        listener->onNoteBarRightClick (this, e);
    if (e.mods.isLeftButtonDown())
    {
        if (dragging)
        {
            dragging = false;
            if (listener != nullptr)
            {
                if (pressedLeftEdge || pressedRightEdge)
                    listener->onNoteBarEdgeDragEnd();
                else
                    listener->onNoteBarDragEnd();
            }
        }
        else if (! pressAccepted && listener != nullptr)
        {
            listener->onNoteBarClick (this, e);
        }
    }
    pressedLeftEdge = pressedRightEdge = false;
}

void NoteBar::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown() && listener != nullptr)
        listener->onNoteBarDoubleClick (this);
}

// The sentence is translated with its placeholder and the reason put in afterwards, so one
// translation serves every reason.
void NoteBar::setProblem (const juce::String& reason)
{
    if (reason == problem)
        return;
    problem = reason;
    // The note itself says why it is silent: the status bar may be off, or its text replaced.
    setTooltip (reason.isEmpty() ? juce::String() : juce::translate ("This note is not sung: _.").replace ("_", reason));
    repaint();
}

// Layers go from back to front: body, selection or left line, corner, overlap tint, problem
// outline. The outline comes last so that the tint cannot cover it.
void NoteBar::paint (juce::Graphics& g)
{
    const UnaliasingContext context (*this);
    auto c = findColour (note->musicalType == Note::rap ? 0x0FF09012 : 0x0FF09001);
    if (overlapped)
        c = c.withMultipliedSaturation (0.8f).withMultipliedBrightness (0.9f);
    const auto bounds = context.getSnappedLocalBounds();
    g.setColour (c);
    g.fillRoundedRectangle (bounds, 3.0f);

    const auto w = getWidth(), h = getHeight();
    // Bars under 4 pixels wide or high get an empty inner rectangle instead of a negative size.
    const auto inner = juce::Rectangle<float> (2.0f, 2.0f, (float) std::max (w - 4, 0), (float) std::max (h - 4, 0));
    if (selected)
    {
        const auto s = findColour (0x0FF09002);
        // Adds the selection colour to each channel, capped at 1: red 0.7 plus 0.5 gives 1.0. The
        // bar's own alpha is kept.
        const auto lighter = juce::Colour::fromFloatRGBA (std::min (c.getFloatRed() + s.getFloatRed(), 1.0f),
                                                          std::min (c.getFloatGreen() + s.getFloatGreen(), 1.0f),
                                                          std::min (c.getFloatBlue() + s.getFloatBlue(), 1.0f), c.getFloatAlpha());
        const auto physical = context.toPhysical (inner);
        const auto snapped = juce::Rectangle<int>::leftTopRightBottom (
            (int) UnaliasingContext::nearest (physical.getX()), (int) UnaliasingContext::nearest (physical.getY()),
            (int) UnaliasingContext::nearest (physical.getRight()), (int) UnaliasingContext::nearest (physical.getBottom()));
        g.setColour (lighter);
        g.fillRoundedRectangle (context.fromPhysical (snapped), 2.0f);
    }
    else
    {
        g.setColour (juce::Colours::black.withAlpha (0.1f));
        g.fillRect (context.verticalLine (0.0f, 3.0f, (float) (h - 6)));
    }

    // A dark corner marks notes outside instant mode.
    if (! note->isInstantMode())
    {
        // The corner is clipped to the rounded inner shape. The saved state undoes that clip on
        // leaving the block; otherwise the tint and outline below would be clipped too.
        juce::Graphics::ScopedSaveState saved (g);
        const auto r = context.snapRectangle (inner, false);
        juce::Path clip;
        clip.addRoundedRectangle (r, 2.0f);
        g.reduceClipRegion (clip);
        juce::Path corner;
        corner.addTriangle (r.getRight(), r.getY(), r.getRight() - 8.0f, r.getY(), r.getRight(), r.getY() + 8.0f);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillPath (corner);
    }

    if (overlapped)
    {
        g.setColour (findColour (0x0FF09006));
        g.fillRoundedRectangle (bounds, 3.0f);
    }

    if (hasProblem())
    {
        g.setColour (juce::Colours::red);
        g.drawRoundedRectangle (bounds.reduced (1.0f), 3.0f, 2.0f);
    }
}
