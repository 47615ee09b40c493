// A stack of resizable panels, itself an item: items attached to its top-left end, items attached
// to its bottom-right end, and detached items. It keeps their lengths fitted to its own length,
// moves items between places and keeps the drop hint of a drag. Message thread only.
#pragma once

#include "editing/viewmodels/ResizableItemModel.h"

#include <array>
#include <utility>
#include <memory>
#include <vector>

class ResizableContainerModel : public ResizableItemModel
{
public:
    enum LayoutPolicy
    {
        Stack = 0,
        Fill = 1,
        Manual = 2
    };

    struct EventAddRemoveItem : juce::Message
    {
        EventAddRemoveItem (bool a, int k, int i) : added (a), kind (k), index (i) {}
        bool added;
        int32_t kind, index;
    };
    struct EventClearItems : juce::Message
    {
    };
    struct EventReinsertion : juce::Message
    {
        EventReinsertion (int fk, int fi, int tk, int ti) : fromKind (fk), fromIndex (fi), toKind (tk), toIndex (ti) {}
        int32_t fromKind, fromIndex, toKind, toIndex;
    };
    struct EventToggleReinsertionHint : juce::Message
    {
        EventToggleReinsertionHint (int k, int i, bool v, bool u) : kind (k), index (i), visible (v), upperEdge (u) {}
        int32_t kind, index;
        bool visible, upperEdge;
    };

    explicit ResizableContainerModel (int layoutPolicy);
    ~ResizableContainerModel() override;

    int32_t getChildIndex (const NestedObject* child) const override;
    int32_t getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (int32_t index, int32_t kind) const override;

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& state) override;

    virtual int getTopLeftMargin() const { return 0; }
    virtual int getBottomRightMargin() const { return 0; }
    virtual bool allowsDetaching() const { return false; }
    virtual std::unique_ptr<ResizableItemModel> createItem (const juce::ValueTree&) { return nullptr; }

    void addItem (std::unique_ptr<ResizableItemModel> item);
    void removeItem (int kind, int index);
    void clearItems();
    void reinsertItem (int fromKind, int fromIndex, int toKind, int toIndex);

    void updateLayout (int kind, int index);
    void fitItemsToLength (int length);

    int getTopLeftStackLength() const;
    int getBottomRightStackLength() const;
    int getNumExpandedItems() const;
    int getNumAttachedItems() const { return getNumItems (ModeTLAttached) + getNumItems (ModeBRAttached); }
    int getNumItems (int kind) const;
    ResizableItemModel* getItem (int kind, int index) const;
    int getLayoutPolicy() const noexcept { return layoutPolicy; }
    int getFittedLength() const noexcept { return fittedLength; }
    // Where the bottom-right stack ends, in the coordinates of getExtentInContainer.
    int getBottomRightEdge() const;

    // Attached items top to bottom: TL0 ... TL(n-1), BR(m-1) ... BR0; and the reverse.
    std::vector<ResizableItemModel*> getAttachedItemsDownward() const;
    std::vector<ResizableItemModel*> getAttachedItemsUpward() const;

    void showReinsertionHint (int kind, int index, bool upperEdge);
    void hideReinsertionHint();
    // The one-pixel span of the drop line; may rewrite a hint that lies past its list's end.
    std::pair<int, int> getReinsertionHintRange();
    bool isReinsertionHintVisible() const noexcept { return hintVisible; }
    int getHintKind() const noexcept { return hintKind; }
    int getHintIndex() const noexcept { return hintIndex; }
    bool isHintAtUpperEdge() const noexcept { return hintAtUpperEdge; }

protected:
    void contentLengthChanged() override { fitItemsToLength (contentLength); }

private:
    using ItemList = std::vector<std::unique_ptr<ResizableItemModel>>;
    const ItemList* listOf (int kind) const;
    ItemList* listOf (int kind);
    static int listForMode (int mode) { return mode == ModeTLAttached || mode == ModeBRAttached ? mode : ModeDetached; }
    void spreadExcess (const std::vector<ResizableItemModel*>& order, int excess);
    void layOut (int kind, int index);
    void giveBackSqueezedLength (int spare);

    std::array<ItemList, 3> lists; // top-left, bottom-right, detached
    int32_t fittedLength = 300;
    // The items a shorter container squeezed, in that order, with the lengths they had before:
    // growing again gives that back first. Forgotten once the layout changes for another reason.
    std::vector<std::pair<ResizableItemModel*, int>> squeezed;
    int32_t layoutPolicy;
    int32_t hintKind = -1;
    int32_t hintIndex = -1;
    bool hintVisible = false;
    bool hintAtUpperEdge = true;
};
