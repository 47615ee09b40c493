/*
 * Stacks owned items from both ends of a container and shares its length among them. Three lists
 * hold the items by attachment: the top-left list runs downward, the bottom-right list runs upward
 * from the far edge, and detached items take no part in the stack. Adding an item, or removing one
 * under Fill, leads through updateLayout() to layOut(), which sizes items around one anchor.
 * fitItemsToLength() handles a change of the container's length and remembers in squeezed what it
 * took from items, so that later growth can return it.
 */
#include "editing/viewmodels/ResizableContainerModel.h"

#include "model/CompoundChange.h"

#include <algorithm>

ResizableContainerModel::ResizableContainerModel (int policy) : ResizableItemModel (ModeBRAttached), layoutPolicy (policy) {}

ResizableContainerModel::~ResizableContainerModel()
{
    // Items are destroyed one at a time in the destructor body, while the lists and other members
    // still exist.
    for (auto kind : { ModeDetached, ModeBRAttached, ModeTLAttached })
        while (! lists[(size_t) kind].empty())
            lists[(size_t) kind].pop_back();
}

const ResizableContainerModel::ItemList* ResizableContainerModel::listOf (int kind) const
{
    return juce::isPositiveAndBelow (kind, 3) ? &lists[(size_t) kind] : nullptr;
}

ResizableContainerModel::ItemList* ResizableContainerModel::listOf (int kind)
{
    return juce::isPositiveAndBelow (kind, 3) ? &lists[(size_t) kind] : nullptr;
}

int ResizableContainerModel::getNumItems (int kind) const
{
    const auto* list = listOf (kind);
    return list != nullptr ? (int) list->size() : 0;
}

ResizableItemModel* ResizableContainerModel::getItem (int kind, int index) const
{
    const auto* list = listOf (kind);
    return list != nullptr && juce::isPositiveAndBelow (index, (int) list->size()) ? (*list)[(size_t) index].get() : nullptr;
}

int32_t ResizableContainerModel::getChildIndex (const NestedObject* child) const
{
    // The index counts within the list that holds the child, so it identifies the child only
    // together with getChildKind().
    for (const auto& list : lists)
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].get() == child)
                return (int32_t) i;
    return -1;
}

int32_t ResizableContainerModel::getChildKind (const NestedObject* child) const
{
    for (int kind = 0; kind < 3; ++kind)
        for (const auto& item : lists[(size_t) kind])
            if (item.get() == child)
                return kind;
    return -1;
}

NestedObject* ResizableContainerModel::getChild (int32_t index, int32_t kind) const { return getItem (kind, index); }

std::vector<ResizableItemModel*> ResizableContainerModel::getAttachedItemsDownward() const
{
    std::vector<ResizableItemModel*> order;
    for (const auto& item : lists[ModeTLAttached])
        order.push_back (item.get());
    // The bottom-right list is walked backwards because its item 0 sits at the bottom edge:
    // top-left A, B and bottom-right C, D read A, B, D, C downward.
    for (auto it = lists[ModeBRAttached].rbegin(); it != lists[ModeBRAttached].rend(); ++it)
        order.push_back (it->get());
    return order;
}

std::vector<ResizableItemModel*> ResizableContainerModel::getAttachedItemsUpward() const
{
    auto order = getAttachedItemsDownward();
    std::reverse (order.begin(), order.end());
    return order;
}

int ResizableContainerModel::getTopLeftStackLength() const
{
    int total = 0;
    for (const auto& item : lists[ModeTLAttached])
        total += item->getExtent();
    return total;
}

int ResizableContainerModel::getBottomRightStackLength() const
{
    int total = 0;
    for (const auto& item : lists[ModeBRAttached])
        total += item->getExtent();
    return total;
}

int ResizableContainerModel::getNumExpandedItems() const
{
    int count = 0;
    for (auto* item : getAttachedItemsDownward())
        count += item->isCollapsed() ? 0 : 1;
    return count;
}

int ResizableContainerModel::getBottomRightEdge() const
{
    return getTitleBarHeight() + (collapsed ? 0 : contentLength) - getBottomRightMargin();
}

void ResizableContainerModel::addItem (std::unique_ptr<ResizableItemModel> item)
{
    if (item == nullptr)
        return;
    // The parent is set before the item enters a list, and the event goes out once it is there, so
    // a receiver can look it up by the kind and index sent.
    item->setParent (this);
    const auto kind = listForMode (item->getAttachmentMode());
    auto& list = lists[(size_t) kind];
    list.push_back (std::move (item));
    const auto index = (int) list.size() - 1;
    sendEvent (std::make_unique<EventAddRemoveItem> (true, kind, index));
    updateLayout (kind, index);
}

void ResizableContainerModel::removeItem (int kind, int index)
{
    // The entries hold plain item pointers, which must not outlive the items, and a changed stack
    // has no old layout to return to.
    squeezed.clear();
    std::unique_ptr<ResizableItemModel> removed;
    if (auto* list = listOf (kind); list != nullptr && juce::isPositiveAndBelow (index, (int) list->size()))
    {
        removed = std::move ((*list)[(size_t) index]);
        list->erase (list->begin() + index);
    }
    // Views that still point at the item read it while they hear of its removal.
    sendEvent (std::make_unique<EventAddRemoveItem> (false, kind, index));
    CompoundChange::retire (std::move (removed));
    // Only Fill closes the gap left behind. The anchor comes from an attached list that still has
    // items; if both are empty, layOut() finds no anchor and returns.
    if (layoutPolicy == Fill)
        updateLayout (lists[ModeTLAttached].empty() ? 1 : lists[ModeBRAttached].empty() ? 0 : kind, 0);
}

void ResizableContainerModel::clearItems()
{
    squeezed.clear();
    const auto hadItems = std::any_of (lists.begin(), lists.end(), [] (const auto& list) { return ! list.empty(); });
    std::vector<std::unique_ptr<ResizableItemModel>> removed;
    for (auto kind : { ModeTLAttached, ModeBRAttached, ModeDetached })
        while (! lists[(size_t) kind].empty())
        {
            // Ownership moves to a local vector first, so that during the event the lists are
            // already empty but the items still exist.
            removed.push_back (std::move (lists[(size_t) kind].back()));
            lists[(size_t) kind].pop_back();
        }
    if (hadItems)
        sendEvent (std::make_unique<EventClearItems>());
    for (auto& item : removed)
        CompoundChange::retire (std::move (item));
}

void ResizableContainerModel::reinsertItem (int fromKind, int fromIndex, int toKind, int toIndex)
{
    auto* from = listOf (fromKind);
    auto* to = listOf (toKind);
    if (from == nullptr || to == nullptr || ! juce::isPositiveAndBelow (fromIndex, (int) from->size()))
        return;
    squeezed.clear();

    auto item = std::move ((*from)[(size_t) fromIndex]);
    from->erase (from->begin() + fromIndex);
    auto* moved = item.get();
    // The target index applies after the item has been taken out, which matters within one list:
    // moving item 0 of A, B, C to index 2 gives B, C, A.
    const auto at = juce::jlimit (0, (int) to->size(), toIndex);
    to->insert (to->begin() + at, std::move (item));
    if (fromKind != toKind && moved->getAttachmentMode() != toKind)
        moved->setAttachmentMode (toKind, false);
    sendEvent (std::make_unique<EventReinsertion> (fromKind, fromIndex, toKind, toIndex));
}

void ResizableContainerModel::updateLayout (int kind, int index)
{
    // Lengths set from here on make the remembered ones stale. fitItemsToLength() calls layOut()
    // directly because it still needs them.
    squeezed.clear();
    layOut (kind, index);
}

void ResizableContainerModel::layOut (int kind, int index)
{
    if (layoutPolicy == Manual)
        return;

    auto* anchor = getItem (kind, index);
    // A detached item has no place in the stack, so the attached item nearest the bottom edge
    // stands in: the first of the bottom-right list, or else the last of the top-left list.
    if (kind == ModeDetached)
        anchor = ! lists[ModeBRAttached].empty() ? getItem (ModeBRAttached, 0) : getItem (ModeTLAttached, getNumItems (ModeTLAttached) - 1);
    if (anchor == nullptr)
        return;

    auto order = getChildKind (anchor) == ModeTLAttached ? getAttachedItemsDownward() : getAttachedItemsUpward();
    auto position = (size_t) (std::find (order.begin(), order.end(), anchor) - order.begin());
    // Only items after the anchor give way to it. An anchor at the end of the order would have
    // none, so the order is turned round: position 2 of 3 becomes position 0.
    if (position + 1 == order.size())
    {
        std::reverse (order.begin(), order.end());
        position = order.size() - 1 - position;
    }

    int before = 0, after = 0;
    for (size_t i = 0; i < position; ++i)
        before += order[i]->getExtent();
    for (size_t i = position + 1; i < order.size(); ++i)
        after += order[i]->getExtent();

    // room is what the others leave for the anchor, and excess is how far that exceeds its extent.
    // With a fitted length of 500, no margins, 100 before, 250 after and an anchor of 200, room is
    // 150 and excess is -50.
    auto room = fittedLength - getTopLeftMargin() - getBottomRightMargin() - before - after;
    auto excess = room - anchor->getExtent();

    if (excess < 0)
    {
        for (auto i = position + 1; i < order.size() && excess < 0; ++i)
        {
            auto* item = order[i];
            if (item->isCollapsed())
                continue;
            const auto h = item->getTitleBarHeight(), c = item->getMinimumContentLength(), x = item->getExtent();
            // With excess -50, title 20 and minimum content 50, an item of extent 150 shrinks to
            // 100 and settles it. One of extent 90 can only go down to 70, leaving excess -30 for
            // the next item and raising room by 20.
            if (x + excess >= h + c)
            {
                item->setContentLength (x + excess - h, false);
                excess = 0;
                break;
            }
            item->setContentLength (c, false);
            room += x - (h + c);
            excess += x - (h + c);
        }
        // Items before the anchor never shrink: the stack may stay longer than fitted.
        if (excess < 0)
            anchor->setContentLength (room - anchor->getTitleBarHeight(), false);
    }
    else if (excess > 0 && layoutPolicy == Fill)
        spreadExcess (order, excess);
}

void ResizableContainerModel::spreadExcess (const std::vector<ResizableItemModel*>& order, int excess)
{
    const auto expanded = (int) std::count_if (order.begin(), order.end(), [] (auto* item) { return ! item->isCollapsed(); });
    if (expanded == 0)
        return;
    // The added 1 makes the shares cover the remainder, and the cap at left stops them from
    // exceeding the total: 10 over three expanded items gives 4, 4 and 2.
    const auto share = excess / expanded + 1;
    auto left = excess;
    for (auto* item : order)
    {
        if (item->isCollapsed())
            continue;
        const auto amount = juce::jmin (share, left);
        item->setContentLength (item->getContentLength() + amount, false);
        left -= amount;
    }
}

void ResizableContainerModel::fitItemsToLength (int length)
{
    if (length > fittedLength)
    {
        // Squeezed items get their share of the growth before layOut() can spread any of it.
        // fittedLength must be updated between the two, as layOut() reads it.
        giveBackSqueezedLength (length - fittedLength);
        fittedLength = length;
        if (! lists[ModeBRAttached].empty())
            layOut (ModeBRAttached, 0);
        else if (! lists[ModeTLAttached].empty())
            layOut (ModeTLAttached, 0);
        return;
    }

    int total = 0;
    const auto order = getAttachedItemsDownward();
    for (auto* item : order)
        total += item->getExtent();
    const auto room = length - getTopLeftMargin() - getBottomRightMargin();

    for (auto* item : order)
    {
        if (total <= room)
            break;
        if (item->isCollapsed())
            continue;
        const auto h = item->getTitleBarHeight(), c = item->getMinimumContentLength(), x = item->getExtent();
        // wanted is the extent at which this item alone would make the stack fit. With room 300,
        // extents 150, 150, 100 and a minimum of 70, the first wants 50 and gets 70, the total
        // falls to 320, and the second wants 130 and ends the loop.
        const auto wanted = room + x - total;
        const auto newExtent = juce::jmax (wanted, h + c);
        total += newExtent - x;
        // Only the first squeeze is recorded, so repeated shrinking keeps the length from before
        // it began.
        const auto alreadySqueezed = std::any_of (squeezed.begin(), squeezed.end(), [item] (const auto& entry) { return entry.first == item; });
        if (newExtent < x && ! alreadySqueezed)
            squeezed.emplace_back (item, item->getContentLength());
        item->setContentLength (newExtent - h, false);
        if (wanted >= h + c)
            break;
    }
    // If the items cannot shrink enough, the length they really take is kept: a total of 210
    // without margins in a length of 100 stores 210, so growing to 200 still counts as too short.
    fittedLength = juce::jmax (total + getTopLeftMargin() + getBottomRightMargin(), length);
}

void ResizableContainerModel::giveBackSqueezedLength (int spare)
{
    // The last squeezed first, so that a container grown back to its old length has its old layout.
    while (spare > 0 && ! squeezed.empty())
    {
        auto [item, before] = squeezed.back();
        // If A was squeezed from 100 to 50 and then B from 80 to 60, a growth of 30 gives B its 20
        // and A the other 10. An item that has since grown past its old length gets nothing and is
        // dropped.
        const auto back = juce::jmin (spare, before - item->getContentLength());
        if (back > 0)
        {
            item->setContentLength (item->getContentLength() + back, false);
            spare -= back;
        }
        // An item not fully restored keeps its entry for the next growth; stopping here also
        // preserves the order of return.
        if (item->getContentLength() < before)
            break;
        squeezed.pop_back();
    }
}

void ResizableContainerModel::showReinsertionHint (int kind, int index, bool upperEdge)
{
    hintKind = kind;
    hintIndex = index;
    hintAtUpperEdge = upperEdge;
    hintVisible = true;
    sendEvent (std::make_unique<EventToggleReinsertionHint> (kind, index, true, upperEdge));
}

void ResizableContainerModel::hideReinsertionHint()
{
    // Kind and index stay stored; the flag alone makes getReinsertionHintRange() return an empty
    // range.
    hintVisible = false;
    sendEvent (std::make_unique<EventToggleReinsertionHint> (-1, -1, false, false));
}

std::pair<int, int> ResizableContainerModel::getReinsertionHintRange()
{
    if (! hintVisible || hintKind == ModeDetached || listOf (hintKind) == nullptr)
        return { 0, 0 };

    const auto n = getNumItems (hintKind);
    if (hintKind == ModeTLAttached)
    {
        if (n == 0)
        {
            const auto top = getTitleBarHeight() + getTopLeftMargin();
            return { top, top + 1 };
        }
        // An index past the end means after the last item, which is its lower edge here but its
        // upper edge in the upward-growing bottom-right list. The corrected index and edge are
        // stored back.
        if (hintIndex >= n)
        {
            hintIndex = n - 1;
            hintAtUpperEdge = false;
        }
    }
    else
    {
        if (n == 0)
        {
            const auto bottom = getBottomRightEdge();
            return { bottom - 1, bottom };
        }
        if (hintIndex >= n)
        {
            hintIndex = n - 1;
            hintAtUpperEdge = true;
        }
    }

    auto* item = getItem (hintKind, juce::jmax (hintIndex, 0));
    const auto [s, e] = item->getExtentInContainer();
    return hintAtUpperEdge ? std::pair<int, int> { s, s + 1 } : std::pair<int, int> { e - 1, e };
}

juce::ValueTree ResizableContainerModel::saveState() const
{
    juce::ValueTree state (getTypeName());
    writeOwnState (state);
    // Each list is written in index order, and restoreState() appends children in the order it
    // reads them, so items that return to the same list keep their sequence.
    for (const auto& list : lists)
        for (const auto& item : list)
            state.appendChild (item->saveState(), nullptr);
    return state;
}

void ResizableContainerModel::restoreState (const juce::ValueTree& state)
{
    for (const auto& child : state)
        addItem (createItem (child));
    // The container's own state comes after the children because each addItem() may run a layout.
    // Items already present are kept, as nothing is cleared first.
    applyOwnState (state);
}
