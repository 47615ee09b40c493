// The registered kinds of side panel, in launch-bar order: Voice, AI Retakes, Note Properties,
// Library, Dictionary, Render, Settings. Each model holds nothing beyond its identity; each names
// its kind's descriptor, registered once at start-up. Message thread only.
#pragma once

#include "appmodel/panels/SidePanelItemModel.h"

// A registered kind made from its name, sort key and icon resource; Model is its model class.
template <typename Model>
class RegisteredPanelKind : public SidePanelItemType
{
public:
    RegisteredPanelKind (const char* kindName, int sortKey, const char* iconResource)
        : name (kindName), order (sortKey), icon (iconResource)
    {
        registerType (this);
    }

    juce::String getName() const override { return name; }
    std::unique_ptr<juce::Drawable> createIcon() const override { return createIconFromResource (icon); }
    int getOrder() const override { return order; }
    std::unique_ptr<SidePanelItemModel> createModel() const override { return std::make_unique<Model>(); }

private:
    const char* name;
    int order;
    const char* icon;
};

#define QL_DECLARE_SIDE_PANEL_MODEL(ClassName)                                \
    class ClassName : public SidePanelItemModel                               \
    {                                                                         \
    public:                                                                   \
        using ItemType = RegisteredPanelKind<ClassName>;                      \
        static ItemType itemType;                                             \
        juce::String getTypeName() const override;                            \
        const SidePanelItemType& getItemType() const override;                \
    };

QL_DECLARE_SIDE_PANEL_MODEL (VoicePanelModel)
QL_DECLARE_SIDE_PANEL_MODEL (DigitalRetakesModel)
QL_DECLARE_SIDE_PANEL_MODEL (NotePropertiesModel)
QL_DECLARE_SIDE_PANEL_MODEL (LibraryPanelModel)
QL_DECLARE_SIDE_PANEL_MODEL (DictionaryPanelModel)
QL_DECLARE_SIDE_PANEL_MODEL (RenderPanelModel)
QL_DECLARE_SIDE_PANEL_MODEL (SettingsPanelModel)

#undef QL_DECLARE_SIDE_PANEL_MODEL
