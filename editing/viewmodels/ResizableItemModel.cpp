/*
 * Keeps one panel's content length, collapsed flag and attachment mode, and turns changes to them
 * into events and, on request, work for the container holding the panel. The setters store the new
 * value before they ask the container to lay this panel out, so the layout reads the new state.
 * Restoring goes through the same setters, so saved values meet the same clamping and stack rules
 * as live ones.
 */
#include "editing/viewmodels/ResizableItemModel.h"

#include "editing/viewmodels/ResizableContainerModel.h"

ResizableItemModel::ResizableItemModel (int mode) : attachmentMode (mode) {}

ResizableItemModel::~ResizableItemModel() = default;

// A parent counts only if it also lists this item. An item that has a parent but is in none of its
// lists gets null and is treated as standing alone.
ResizableContainerModel* ResizableItemModel::getContainer() const
{
    auto* container = dynamic_cast<ResizableContainerModel*> (getParent());
    return container != nullptr && container->getChildKind (this) >= 0 ? container : nullptr;
}

void ResizableItemModel::setContentLength (int length, bool relayout)
{
    contentLength = juce::jmax (length, getMinimumContentLength());
    if (relayout)
        if (auto* container = getContainer())
            container->updateLayout (container->getChildKind (this), container->getChildIndex (this));
    // Runs after the relayout, which may have changed contentLength again, so a container fits its
    // own items to the length it finally got.
    contentLengthChanged();
    sendEvent (std::make_unique<EventContentResized>());
}

void ResizableItemModel::setCollapsed (bool shouldCollapse, bool relayout)
{
    auto* container = getContainer();
    if (container == nullptr)
    {
        collapsed = shouldCollapse;
        return;
    }

    // If this panel is open and at most one is expanded, the loop below reopens the collapsed
    // attached ones from the bottom up. Each nested call still has collapsed set, so it skips the
    // loop and recurses no further.
    if (container->getLayoutPolicy() == ResizableContainerModel::Fill)
    {
        if (container->getNumAttachedItems() == 1)
            return;
        // At least one attached item of a filled stack stays expanded.
        if (! collapsed && container->getNumExpandedItems() <= 1)
            for (auto* item : container->getAttachedItemsUpward())
                if (item->isCollapsed())
                    item->setCollapsed (false, true);
    }

    if (shouldCollapse == collapsed)
        return;
    collapsed = shouldCollapse;
    sendEvent (std::make_unique<EventCollapseStatusChange>());
    if (relayout)
        container->updateLayout (container->getChildKind (this), container->getChildIndex (this));
}

void ResizableItemModel::setAttachmentMode (int mode, bool move)
{
    if (mode == attachmentMode)
        return;
    const auto oldMode = attachmentMode;
    attachmentMode = mode;
    sendEvent (std::make_unique<EventReattachment> (oldMode, mode));
    // The index is the target list's length, so the panel goes to its end. In the bottom-right
    // stack that is the top place, as item 0 lies at the bottom.
    if (move)
        if (auto* container = getContainer())
            container->reinsertItem (container->getChildKind (this), container->getChildIndex (this), mode,
                                     container->getNumItems (mode));
}

int ResizableItemModel::attachmentModeFromName (const juce::String& name)
{
    if (name == "ModeTLAttached")
        return ModeTLAttached;
    if (name == "ModeDetached")
        return ModeDetached;
    // Unknown or empty names fall back to bottom-right, whereas getAttachmentModeName writes any
    // unknown mode as detached.
    return ModeBRAttached;
}

void ResizableItemModel::setAttachmentModeByName (const juce::String& name, bool move)
{
    setAttachmentMode (attachmentModeFromName (name), move);
}

juce::String ResizableItemModel::getAttachmentModeName() const
{
    switch (attachmentMode)
    {
        case ModeTLAttached: return "ModeTLAttached";
        case ModeBRAttached: return "ModeBRAttached";
        default: return "ModeDetached";
    }
}

std::pair<int, int> ResizableItemModel::getExtentInContainer() const
{
    auto* container = getContainer();
    if (container == nullptr)
        return { 0, juce::jmax (getExtent(), 0) };

    const auto kind = container->getChildKind (this);
    const auto index = container->getChildIndex (this);
    if (kind == ModeTLAttached)
    {
        // With a 24 pixel title bar, no margin and one panel of extent 124 before it, this panel
        // starts at 24 + 124 = 148.
        auto start = container->getTitleBarHeight() + container->getTopLeftMargin();
        for (int i = 0; i < index; ++i)
            start += container->getItem (ModeTLAttached, i)->getExtent();
        return { start, start + getExtent() };
    }
    if (kind == ModeBRAttached)
    {
        auto end = container->getBottomRightEdge();
        for (int i = 0; i < index; ++i)
            end -= container->getItem (ModeBRAttached, i)->getExtent();
        const auto x = getExtent();
        // A panel that would begin above 0 is moved down to begin at 0 and keeps its full length.
        return end - x < 0 ? std::pair<int, int> { 0, x } : std::pair<int, int> { end - x, end };
    }
    return { 0, 0 };
}

bool ResizableItemModel::isFirstInContainer() const
{
    auto* container = getContainer();
    return container != nullptr && container->getItem (ModeTLAttached, 0) == this;
}

bool ResizableItemModel::isFirstInBottomRightStack() const
{
    auto* container = getContainer();
    return container != nullptr && container->getItem (ModeBRAttached, 0) == this;
}

void ResizableItemModel::writeOwnState (juce::ValueTree& state) const
{
    state.setProperty ("contentLength", contentLength, nullptr);
    state.setProperty ("collapsed", collapsed, nullptr);
    state.setProperty ("attachmentMode", getAttachmentModeName(), nullptr);
}

// Keys missing from the tree leave the present value alone. Without a container the relayout and
// move flags do nothing, so a panel can be restored first and added later.
void ResizableItemModel::applyOwnState (const juce::ValueTree& state)
{
    if (state.hasProperty ("contentLength"))
        setContentLength (state["contentLength"], true);
    if (state.hasProperty ("collapsed"))
        setCollapsed (state["collapsed"], true);
    if (state.hasProperty ("attachmentMode"))
        setAttachmentMode (attachmentModeFromName (state["attachmentMode"].toString()), true);
}

juce::ValueTree ResizableItemModel::saveState() const
{
    juce::ValueTree state (getTypeName());
    writeOwnState (state);
    return state;
}

void ResizableItemModel::restoreState (const juce::ValueTree& state) { applyOwnState (state); }
