// The model of one open side panel: a resizable item whose content length is the panel's width,
// attached to the right dock unless told otherwise. Every panel model derives from it and names
// its kind's descriptor. Message thread only.
#pragma once

#include "appmodel/panels/SidePanelItemType.h"
#include "editing/viewmodels/ResizableItemModel.h"

class SidePanelItemModel : public ResizableItemModel
{
public:
    class ItemType;
    static const ItemType itemType;

    SidePanelItemModel();
    ~SidePanelItemModel() override;

    juce::String getTitle() const override { return getItemType().getName(); }
    bool isHighlightedWhenCollapsed() const override { return false; }
    // A side panel draws its own header inside its content.
    int getTitleBarHeight() const override { return 0; }
    int getMinimumContentLength() const override { return 220; }

    virtual const SidePanelItemType& getItemType() const;
};

// The kind of a plain side-panel model; not registered, so it has no launch button or command.
class SidePanelItemModel::ItemType : public SidePanelItemType
{
public:
    juce::String getName() const override { return "Side Panel Item"; }
    std::unique_ptr<juce::Drawable> createIcon() const override { return createIconFromResource ("spnoteproperties_svg"); }
    int getOrder() const override { return 0; }
    std::unique_ptr<SidePanelItemModel> createModel() const override { return std::make_unique<SidePanelItemModel>(); }
};
