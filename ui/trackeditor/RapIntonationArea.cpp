/*
 * Draws one arrow for each shown rap note and lets the mouse reshape it. Painting and hovering
 * first rebuild the arc list from the notes in view; the rebuild carries hover flags over but
 * computes no geometry, which update() derives from the note's effective attributes. A press
 * selects the note under the pointer, the first drag event copies its arc into dragArc and opens
 * the note edit, further drags write the attribute, and the release closes the edit. The hover
 * flag copied into dragArc decides which attribute the drag writes.
 */
#include "ui/trackeditor/RapIntonationArea.h"

#include "model/NoteGroup.h"
#include "model/NoteSegmentIterator.h"

#include <algorithm>

namespace
{
// Keeps the start of an arc inside the area: at 0.95 it lies 2.5 % of the height below the top, so
// update() finds room between the start and either edge.
constexpr float maximumStartLevel = 0.95f;

// Inverts the level-to-pixel formula of update(): with a height of 100, y 0 gives 1, y 25 gives
// 0.5 and y 100 gives -1.
float normalisedHeight (float y, float height)
{
    return 1.0f - 2.0f * y / height;
}
} // namespace

//==============================================================================
std::pair<float, float> RapIntonationArea::NoteArc::getXRange() const
{
    const auto offset = (double) owner->reference->blickOffset;
    const auto x0 = (float) owner->coordinateState.timeToPixel ((double) note->getOnset() + offset);
    const auto x1 = (float) owner->coordinateState.timeToPixel ((double) note->getEnd() + offset);
    return { x0, std::max (x0, x1) };
}

void RapIntonationArea::NoteArc::update()
{
    const auto height = (float) owner->getHeight();
    const auto [x0, x1] = getXRange();

    // Earlier sources win: the note's own values, then its system attributes, then the defaults of
    // the reference. A value unset in all three counts as 0.
    auto effective = note->attributes;
    effective.inheritUnset (note->systemAttributes);
    effective.inheritUnset (owner->reference->getDefaultNoteAttributes());
    const auto r = NoteAttributes::isSet (effective.rTone) ? effective.rTone : 0.0f;
    const auto i = NoteAttributes::isSet (effective.rIntonation) ? effective.rIntonation : 0.0f;

    // The scale has two slopes that meet at rTone -1, the middle line: 0 gives 0.5, -3 gives -0.5,
    // and 1 gives 1, limited to 0.95. mouseDrag() holds the inverse, so both must change together.
    const auto w = juce::jlimit (-maximumStartLevel, maximumStartLevel, r >= -1.0f ? (1.0f + r) * 0.5f : (1.0f + r) * 0.25f);
    startLevel = w;
    endLevel = w + i;
    startY = (1.0f - w) * height / 2.0f;
    endY = (1.0f - endLevel) * height / 2.0f;

    // A note narrower than a pixel has no slope to speak of: its arrow stands at its start.
    const auto width = x1 - x0;
    // The arc is the parabola y = startY + curvature * dx * dx, level at the start and reaching
    // endY at x1. From 25 to 75 over 10 pixels the curvature is 0.5.
    curvature = width > 0.0f ? (endY - startY) / (width * width) : 0.0f;
    // The end may lie outside the area, so the tip moves back to where the arc crosses the edge.
    // With height 100, startY 75, endY 112.5 and width 10 the curvature is 0.375, and the tip
    // stands about 8.2 pixels after the start at y 100.
    tipX = x1;
    if (curvature > 0.0f)
        tipX = std::min (x1, x0 + std::sqrt ((height - startY) / curvature));
    else if (curvature < 0.0f)
        tipX = std::min (x1, x0 + std::sqrt (-startY / curvature));
    tipY = width > 0.0f ? curvature * (tipX - x0) * (tipX - x0) + startY : startY;
}

juce::Path RapIntonationArea::NoteArc::createPath() const
{
    const auto [x0, x1] = getXRange();
    juce::Path path;
    path.startNewSubPath (x0, startY);
    // One segment per pixel, stopping short of x1; paint() adds the end point itself when it
    // closes the filled shape.
    for (auto x = x0 + 1.0f; x < x1; x += 1.0f)
        path.lineTo (x, curvature * (x - x0) * (x - x0) + startY);
    return path;
}

void RapIntonationArea::NoteArc::paint (juce::Graphics& g) const
{
    // The stored arcs may hold old geometry or none, and paint() is const, so a copy is brought up
    // to date and drawn.
    auto arc = *this;
    arc.update();
    auto path = arc.createPath();
    const auto [x0, x1] = arc.getXRange();
    const auto height = (float) owner->getHeight();
    const auto hasOwnValue = NoteAttributes::isSet (note->attributes.rTone) || NoteAttributes::isSet (note->attributes.rIntonation);
    // Notes with values of their own take the second colour family.
    const auto colour = [&] (int member) { return owner->findColour ((hasOwnValue ? 0x0FF07110 : 0x0FF07100) + member); };

    if (owner->isEnabled())
    {
        g.setColour (colour (arc.curveHovered ? 1 : 0));
        g.strokePath (path, juce::PathStrokeType (1.0f));

        const juce::Point<float> tip (arc.tipX, arc.tipY);
        // The head follows the direction of the arc over its last pixel. Without curvature that is
        // (1, 0), so the head points right.
        const auto beforeX = arc.tipX - 1.0f;
        const juce::Point<float> before (beforeX, arc.curvature * (beforeX - x0) * (beforeX - x0) + arc.startY);
        auto u = tip - before;
        const auto length = u.getDistanceFromOrigin();
        u = length > 0.0f ? u / length : juce::Point<float> (1.0f, 0.0f);
        const auto b = tip - u * 4.0f;
        juce::Path head;
        // The head is 4 pixels long and 5 wide; (u.y, -u.x) is the direction turned by a quarter,
        // which places the two base corners.
        head.addTriangle (tip, { b.x + 2.5f * u.y, b.y - 2.5f * u.x }, { b.x - 2.5f * u.y, b.y + 2.5f * u.x });
        const auto headColour = colour (arc.tipHovered ? 3 : 2);
        g.setColour (headColour);
        g.fillPath (head);
        g.strokePath (head, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved));
        if (arc.tipHovered)
        {
            const auto centre = tip - u * 2.5f;
            juce::Path ring;
            ring.addEllipse (centre.x - 6.0f, centre.y - 6.0f, 12.0f, 12.0f);
            g.strokePath (ring, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved));
        }
    }

    // The outline is closed down to the middle line only after the arc was stroked, otherwise the
    // sides would be stroked too. A disabled area still gets this fill, without arc and head.
    path.lineTo (x1, arc.endY);
    path.lineTo (x1, height / 2.0f);
    path.lineTo (x0, height / 2.0f);
    path.closeSubPath();
    g.setColour (colour (arc.curveHovered || arc.tipHovered ? 5 : 4));
    g.fillPath (path);
}

//==============================================================================
RapIntonationArea::RapIntonationArea (ParameterPanelModel* panel, BlickBasedEditorModel* model, NoteGroupReference* ref)
    : panelModel (panel), editorModel (model), coordinateSystem (model->getCoordinateSystem()), reference (ref)
{
    dragArc.owner = this;
    coordinateState.syncFrom (coordinateSystem);
    setInterceptsMouseClicks (true, false);
}

void RapIntonationArea::handleCoordinateUpdate (const juce::Message& message)
{
    if (dynamic_cast<const CoordinateSystem::EventUpdate*> (&message) == nullptr)
        return;
    coordinateState.syncFrom (coordinateSystem);
    repaint();
}

void RapIntonationArea::handleNotesChanged (const NoteGroup::EventNotesChanged& change)
{
    // One such edit in the batch is enough. The arcs need no update here because paint() rebuilds
    // them.
    const auto drawnDifferently = [] (const auto& edit) { return edit.lyricsEdited || edit.attributesEdited; };
    if (std::any_of (change.edits.begin(), change.edits.end(), drawnDifferently))
        repaint();
}

bool RapIntonationArea::isShown (const Note& note, const DBInfo& database) const
{
    if (note.musicalType != Note::rap || ! note.isInstantMode())
        return false;
    if (rapLanguageQuery == nullptr)
        return true;
    const auto& language = note.attributes.languageOverride;
    return rapLanguageQuery (database, language.isNotEmpty() ? language : database.getEffectiveLanguage());
}

void RapIntonationArea::updateArcs()
{
    auto* group = reference->getTarget();
    if (group == nullptr)
    {
        arcs.clear();
        return;
    }
    const auto [t0, t1] = coordinateSystem.getTimeViewRange();
    const auto offset = reference->blickOffset;
    const auto database = reference->getEffectiveDatabase();

    std::vector<NoteArc> updated;
    // The view range includes the reference's offset while the notes are stored without it, so it
    // is taken away here and added again in getXRange().
    auto it = NoteSegmentIterator::at (*group, (int64_t) t0 - offset);
    auto last = NoteSegmentIterator::lastAt (*group, (int64_t) std::max (t0, t1) - offset);
    // Turns the last visible segment into an exclusive end, so the loop still visits it.
    if (last.nonEmpty)
        ++last;
    for (; it.nonEmpty && it != last; ++it)
    {
        if (it.isGap)
            continue;
        auto* note = group->getNote (it.index);
        if (note == nullptr || ! isShown (*note, database))
            continue;
        // Arcs are matched by their note to keep the hover flags; without this each repaint would
        // drop the highlight and what a drag is to grab.
        const auto previous = std::find_if (arcs.begin(), arcs.end(), [note] (const NoteArc& a) { return a.note == note; });
        auto& arc = updated.emplace_back (previous != arcs.end() ? *previous : NoteArc {});
        arc.owner = this;
        arc.note = note;
    }
    arcs = std::move (updated);
}

void RapIntonationArea::updateHover (juce::Point<float> mouse)
{
    updateArcs();
    for (auto& arc : arcs)
        arc.curveHovered = arc.tipHovered = false;
    // The first hit wins, so at most one flag of one arc is set. Within an arc the 16 pixel box
    // around the tip goes before the curve, which counts as hit at any height between its left and
    // right ends.
    for (auto& arc : arcs)
    {
        arc.update();
        if (juce::Rectangle<float> (arc.tipX - 8.0f, arc.tipY - 8.0f, 16.0f, 16.0f).contains (mouse))
        {
            arc.tipHovered = true;
            return;
        }
        const auto extent = arc.createPath().getBounds();
        if (getLocalBounds().toFloat().contains (mouse) && extent.getX() <= mouse.x && mouse.x <= extent.getRight())
        {
            arc.curveHovered = true;
            return;
        }
    }
}

void RapIntonationArea::mouseMove (const juce::MouseEvent& e)
{
    if (dragging)
        return;
    updateHover (e.position);
    repaint();
}

void RapIntonationArea::mouseExit (const juce::MouseEvent&)
{
    if (dragging)
        return;
    for (auto& arc : arcs)
        arc.curveHovered = arc.tipHovered = false;
    repaint();
}

void RapIntonationArea::mouseDown (const juce::MouseEvent& e)
{
    // Hover is worked out again at the press, as notes or view may have changed since the last
    // move; startDrag() relies on these flags.
    updateHover (e.position);
    for (auto& arc : arcs)
        if (arc.curveHovered || arc.tipHovered)
        {
            auto& selection = editorModel->getSelection();
            selection.clearNotes (true);
            selection.selectNote (arc.note);
            break;
        }
}

void RapIntonationArea::startDrag()
{
    const auto grabbed = std::find_if (arcs.begin(), arcs.end(), [] (const NoteArc& a) { return a.tipHovered || a.curveHovered; });
    if (grabbed == arcs.end())
        return;
    // The geometry must be fresh before the copy, because the drag measures from the levels frozen
    // in dragArc.
    grabbed->update();
    dragArc = *grabbed;
    dragging = true;
    dragStartLevel = dragArc.curveHovered ? dragArc.startLevel : dragArc.endLevel;
    // The undo record and the note edit are opened before the first attribute changes; mouseUp()
    // closes the edit.
    dragArc.note->newUndoRecord();
    if (auto* group = dynamic_cast<NoteGroup*> (dragArc.note->getParent()))
        group->beginNoteEdit (group->getChildIndex (dragArc.note));
}

void RapIntonationArea::mouseDrag (const juce::MouseEvent& e)
{
    // The edit opens with the first drag event, so a plain click only selects. If nothing was
    // grabbed, dragging stays false and the event is ignored.
    if (! dragging)
        startDrag();
    if (! dragging)
        return;
    const auto height = (float) getHeight();
    auto c = normalisedHeight (e.position.y, height);
    auto& attributes = dragArc.note->attributes;
    if (dragArc.curveHovered)
    {
        // The curve moves by the pointer's distance from the press, so it doesn't jump to the
        // pointer when grabbed away from its start.
        c = dragStartLevel + (c - normalisedHeight (e.mouseDownPosition.y, height));
        // Inverse of the scale in update(): level 0.5 gives rTone 0, level 0 gives -1 and level
        // -0.5 gives -3.
        attributes.rTone = juce::jlimit (-5.0f, 1.0f, c > 0.0f ? 2.0f * c - 1.0f : 4.0f * c - 1.0f);
    }
    else
    {
        // The head follows the pointer itself: with a start level of 0.5, a pointer at level 0.8
        // gives 0.3.
        attributes.rIntonation = juce::jlimit (-0.75f, 0.75f, c - dragArc.startLevel);
    }
    dragArc.note->sendAttributeEditEvent();
    repaint();
}

void RapIntonationArea::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    if (auto* group = dynamic_cast<NoteGroup*> (dragArc.note->getParent()))
        group->finishNoteEdit (group->getChildIndex (dragArc.note), -1, true);
    dragging = false;
}

void RapIntonationArea::paint (juce::Graphics& g)
{
    updateArcs();
    for (const auto& arc : arcs)
        arc.paint (g);
}
