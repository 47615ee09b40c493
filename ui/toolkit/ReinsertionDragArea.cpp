/*
 * Turns a mouse drag into a place in a container of stacked panels. While dragging,
 * computeDestination maps the pointer to a destination, which the container shows as a hint, and a
 * parent DetachablePanel follows the pointer. On release the destination is computed afresh and
 * handed to onReinsert, which by default moves the model's item and then detaches or attaches the
 * panel if its kind changed. A kind of -1 means there is nowhere to go and leaves the item in
 * place.
 */
#include "ui/toolkit/ReinsertionDragArea.h"

#include "ui/toolkit/DetachablePanel.h"

namespace
{
// How far from both stacks a release must be to detach the panel.
constexpr int detachDistance = 100;
} // namespace

ReinsertionDragArea::ReinsertionDragArea (ResizableItemModel* m, Mode areaMode) : mode (areaMode), model (m)
{
    // Owners may replace this callback to handle the move themselves.
    onReinsert = [this] (const juce::MouseEvent& e, ReinsertDestination d, ResizableContainerModel* c) { reinsertByDefault (e, d, c); };
}

ReinsertionDragArea::~ReinsertionDragArea() = default;

void ReinsertionDragArea::mouseMove (const juce::MouseEvent&) { setMouseCursor (juce::MouseCursor::DraggingHandCursor); }

void ReinsertionDragArea::mouseDown (const juce::MouseEvent&)
{
    if (auto* panel = dynamic_cast<DetachablePanel*> (getParentComponent()))
        panel->beginDrag();
}

void ReinsertionDragArea::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* container = model->getContainer())
    {
        const auto d = computeDestination (e);
        // Dropping onto its present place would change nothing, so no hint is shown there.
        const auto present = d.kind == container->getChildKind (model) && d.index == container->getChildIndex (model);
        if (d.kind < 0 || present)
            container->hideReinsertionHint();
        else
            container->showReinsertionHint (d.kind, d.index, d.towardsStart);
    }
    if (auto* panel = dynamic_cast<DetachablePanel*> (getParentComponent()))
        panel->dragTo (e);
}

void ReinsertionDragArea::mouseUp (const juce::MouseEvent& e)
{
    auto* container = model->getContainer();
    // A plain click moves nothing.
    if (! e.mouseWasDraggedSinceMouseDown() || container == nullptr)
        return;
    container->hideReinsertionHint();
    const auto d = computeDestination (e);
    if (d.kind >= 0)
        onReinsert (e, d, container);
}

void ReinsertionDragArea::reinsertByDefault (const juce::MouseEvent& e, ReinsertDestination d, ResizableContainerModel* c)
{
    // Must be read before reinsertItem, which changes the kind that the comparisons below rely on.
    const auto from = c->getChildKind (model);
    c->reinsertItem (from, c->getChildIndex (model), d.kind, d.index);
    if (d.kind == from)
        return;
    auto* panel = dynamic_cast<DetachablePanel*> (getParentComponent());
    if (panel == nullptr)
        return;
    // Only crossing between attached and detached concerns the panel; a move from one stack to the
    // other needs neither call.
    if (d.kind == ResizableItemModel::ModeDetached)
        panel->detachAt (e, mode == Vertical || mode == VerticalRow);
    else if (from == ResizableItemModel::ModeDetached)
        panel->attach();
}

int ReinsertionDragArea::getPositionInContainer (const juce::MouseEvent& e) const
{
    const auto coordinate = isHorizontal() ? e.x : e.y;
    // Event coordinates are local to this area, so they are offset by the item's extent in the
    // container.
    const auto [s, end] = model->getExtentInContainer();
    if (mode == VerticalRow)
        return s + coordinate;

    switch (model->getAttachmentMode())
    {
        case ResizableItemModel::ModeBRAttached:
            return s + coordinate;
        case ResizableItemModel::ModeTLAttached:
            // Here the area ends where the item's extent ends: with an end of 200, a height of 20
            // and y = 5, the position is 185.
            return end + coordinate - (isHorizontal() ? getWidth() : getHeight());
        default:
            break;
    }
    auto* panel = dynamic_cast<DetachablePanel*> (getParentComponent());
    auto* anchor = panel != nullptr ? panel->getAnchorComponent() : nullptr;
    if (anchor == nullptr)
        return coordinate;
    // A detached item has no place in a stack, so the position is taken relative to the panel's
    // anchor.
    const auto relative = e.getEventRelativeTo (anchor);
    return isHorizontal() ? relative.x : relative.y;
}

ReinsertionDragArea::ReinsertDestination ReinsertionDragArea::computeDestination (const juce::MouseEvent& e) const
{
    auto* c = model->getContainer();
    if (c == nullptr)
        return {};

    const auto towardsStart = (isHorizontal() ? e.getDistanceFromDragStartX() : e.getDistanceFromDragStartY()) < 0;
    const auto p = getPositionInContainer (e);

    for (auto* item : c->getAttachedItemsUpward())
    {
        const auto [s, end] = item->getExtentInContainer();
        // The end is exclusive, so a border shared by two items belongs to one of them only.
        if (s <= p && p < end)
            return { c->getChildKind (item), c->getChildIndex (item), towardsStart, true };
    }
    // In these cases an item can only take another item's place; free space is no destination.
    if (mode == VerticalRow || c->getLayoutPolicy() == ResizableContainerModel::Fill)
        return {};

    const auto top = c->getTitleBarHeight() + c->getTopLeftMargin();
    const auto bottom = juce::jmax (c->getBottomRightEdge(), top);
    if (p < top || p >= bottom)
        return {};

    // With top 20, bottom 620 and stacks of 200 and 100, the gap runs from 220 to 520. At p = 370
    // both distances are 150, enough to detach; at p = 300 the upper one is 80, so the panel stays
    // attached to a stack.
    const auto gapTop = top + c->getTopLeftStackLength();
    const auto gapBottom = bottom - c->getBottomRightStackLength();
    const auto below = p - gapTop;
    const auto above = juce::jmax (gapTop, gapBottom) - p;
    // Used as indexes, the counts append the item behind those already in the stack.
    const auto n = c->getNumItems (ResizableItemModel::ModeTLAttached);
    const auto m = c->getNumItems (ResizableItemModel::ModeBRAttached);

    if (below > detachDistance && above > detachDistance && dynamic_cast<DetachablePanel*> (getParentComponent()) != nullptr
        && c->allowsDetaching())
        return { ResizableItemModel::ModeDetached, c->getNumItems (ResizableItemModel::ModeDetached), towardsStart, false };

    // An attached item goes to the opposite stack, a detached one to the nearer, with a tie going
    // to the bottom-right.
    switch (model->getAttachmentMode())
    {
        case ResizableItemModel::ModeTLAttached: return { ResizableItemModel::ModeBRAttached, m, towardsStart, false };
        case ResizableItemModel::ModeBRAttached: return { ResizableItemModel::ModeTLAttached, n, towardsStart, false };
        default:
            return below >= above ? ReinsertDestination { ResizableItemModel::ModeBRAttached, m, towardsStart, false }
                                  : ReinsertDestination { ResizableItemModel::ModeTLAttached, n, towardsStart, false };
    }
}
