/*
 * Resizes a panel's content by dragging a strip on one of its edges. mouseDown records the
 * starting length, mouseDrag stores the total distance and schedules an update, and applyDrag
 * computes the new length from those two. Since the distance is measured from the start of the
 * drag, updates merged into one lose no movement.
 */
#include "ui/toolkit/ResizableItemEdge.h"

#include "editing/viewmodels/ResizableContainerModel.h"

namespace
{
constexpr int edgeThickness = 4;
} // namespace

ResizableItemEdge::ResizableItemEdge (ResizableItemModel* m) : model (m), updater ([this] { applyDrag(); })
{
    setRepaintsOnMouseActivity (true);
}

ResizableItemEdge::~ResizableItemEdge() = default;

void ResizableItemEdge::setEdgeBounds (juce::Rectangle<int> r)
{
    // Bottom-right items are resized at their top edge, others at their bottom edge: in a height
    // of 100 the strip covers 0 to 4 or 96 to 100.
    if (model->getAttachmentMode() == ResizableItemModel::ModeBRAttached)
        setBounds (r.withBottom (edgeThickness));
    else
        setBounds (r.getX(), r.getBottom() - edgeThickness, r.getWidth(), edgeThickness);
}

bool ResizableItemEdge::isActive() const
{
    auto* container = model->getContainer();
    if (container == nullptr || model->isCollapsed())
        return false;
    if (container->getLayoutPolicy() != ResizableContainerModel::Fill)
        return true;

    // The order is chosen so that the item whose strip lies on the container's border comes first.
    const auto order = model->getAttachmentMode() == ResizableItemModel::ModeTLAttached ? container->getAttachedItemsUpward()
                                                                                        : container->getAttachedItemsDownward();
    return order.empty() || order.front() != model;
}

void ResizableItemEdge::mouseEnter (const juce::MouseEvent&)
{
    if (isActive())
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else if (auto* parent = getParentComponent())
        setMouseCursor (parent->getMouseCursor());
}

void ResizableItemEdge::mouseDown (const juce::MouseEvent&) { startLength = model->getContentLength(); }

void ResizableItemEdge::mouseDrag (const juce::MouseEvent& e)
{
    if (! isActive())
        return;
    dragDelta = e.getDistanceFromDragStartY();
    updater.triggerAsyncUpdate();
}

void ResizableItemEdge::applyDrag()
{
    // Dragging up by 30 from a length of 200 gives 230 for a bottom-right item and 170 otherwise.
    const auto length = model->getAttachmentMode() == ResizableItemModel::ModeBRAttached ? startLength - dragDelta
                                                                                         : startLength + dragDelta;
    model->setContentLength (juce::jmax (length, model->getMinimumContentLength()), true);
}
