// The docks of one main window: list 0 the left dock, list 1 the right dock, list 2 the floating
// panels. It holds every open side-panel model and the launch bar, opens and closes panels by
// kind, and rebuilds them from a saved layout. Message thread only.
#pragma once

#include "appmodel/panels/SidePanelItemModel.h"
#include "editing/viewmodels/ResizableContainerModel.h"

#include <functional>

class SidePanelContainerModel : public ResizableContainerModel
{
public:
    // The settings section of a panel kind by its type name ("UILayout" / "SidePanels" / name),
    // where its frame keeps its preferred dock place.
    using PanelSettings = std::function<juce::ValueTree (const juce::String& typeName)>;

    explicit SidePanelContainerModel (PanelSettings panelSettings = {});
    ~SidePanelContainerModel() override;

    juce::String getTitle() const override { return {}; }
    bool isHighlightedWhenCollapsed() const override { return false; }
    int getTitleBarHeight() const override { return 0; }
    int getMinimumContentLength() const override { return 300; }
    juce::String getTypeName() const override { return "SidePanelContainerModel"; }
    bool allowsDetaching() const override { return true; }

    SidePanelItemModel* findItemOfType (const SidePanelItemType& type) const;
    bool hasItemOfType (const SidePanelItemType& type) const { return findItemOfType (type) != nullptr; }
    // Closes the open panel of that kind (false) or opens one where its kind was last (true).
    bool togglePanel (const SidePanelItemType& type);
    void addLaunchBar();

    std::unique_ptr<ResizableItemModel> createItem (const juce::ValueTree& state) override;
    // The container's tree without its own length and collapsed flag.
    juce::ValueTree saveState() const override;

private:
    PanelSettings panelSettings;
};
