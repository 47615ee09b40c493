// The descriptor of one kind of side panel: its name, icon, place among the launch buttons and a
// factory of its model. One static instance per kind registers itself during static
// initialisation; the registry is read-only afterwards. Message thread only after start-up.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SidePanelItemModel;

class SidePanelItemType
{
public:
    SidePanelItemType() = default;
    SidePanelItemType (const SidePanelItemType&) = delete;
    SidePanelItemType& operator= (const SidePanelItemType&) = delete;
    virtual ~SidePanelItemType() = default;

    virtual juce::String getName() const = 0;
    // A new drawing whose black areas the viewer recolours; null when the kind has none or its
    // artwork does not parse.
    virtual std::unique_ptr<juce::Drawable> createIcon() const = 0;
    virtual int getOrder() const = 0;
    virtual std::unique_ptr<SidePanelItemModel> createModel() const = 0;

    using Registry = juce::Array<SidePanelItemType*>;

    static void registerType (SidePanelItemType* type);
    static const Registry& getRegisteredTypes();
    // Inserts by sort key; a key equal to one present goes directly after it.
    static void insertSorted (Registry& registry, SidePanelItemType* type);

    // The drawing of an embedded SVG resource by name (EmbeddedResources), or null.
    static std::unique_ptr<juce::Drawable> createIconFromResource (const char* resourceName);
};
