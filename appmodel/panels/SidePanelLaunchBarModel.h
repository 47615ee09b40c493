// The model of the launch bar, the column of buttons that opens and closes side panels: an item
// of the side-panel container like the panels, 48 pixels wide and never collapsed. Message
// thread only.
#pragma once

#include "appmodel/panels/SidePanelItemModel.h"

class SidePanelLaunchBarModel : public SidePanelItemModel
{
public:
    class ItemType;
    static const ItemType itemType;

    static constexpr int barWidth = 48;

    SidePanelLaunchBarModel();

    juce::String getTitle() const override { return {}; }
    int getMinimumContentLength() const override { return barWidth; }
    juce::String getTypeName() const override { return "SidePanelLaunchBar"; }
    const SidePanelItemType& getItemType() const override;
};

class SidePanelLaunchBarModel::ItemType : public SidePanelItemType
{
public:
    juce::String getName() const override { return "Side Panel Item"; }
    std::unique_ptr<juce::Drawable> createIcon() const override { return nullptr; }
    int getOrder() const override { return 0; }
    std::unique_ptr<SidePanelItemModel> createModel() const override { return std::make_unique<SidePanelLaunchBarModel>(); }
};
