/*
 * Defines, for each registered kind, its static descriptor and the two overrides that tie a model
 * to it. Constructing the descriptor is what registers it, so a kind without a line here would not
 * be listed.
 */
#include "appmodel/panels/SidePanelKinds.h"

// Defined in registry order; registration sorts by key whatever the order of construction.
#define QL_DEFINE_SIDE_PANEL_MODEL(ClassName, typeName, kindName, sortKey, icon)                   \
    ClassName::ItemType ClassName::itemType { kindName, sortKey, icon };                           \
    juce::String ClassName::getTypeName() const { return typeName; }                               \
    const SidePanelItemType& ClassName::getItemType() const { return itemType; }

// The type name must match the one in the table of SidePanelContainerModel::createItem, or a saved
// panel of that kind is not rebuilt. Sort keys need not be consecutive.
QL_DEFINE_SIDE_PANEL_MODEL (VoicePanelModel, "VoicePanel", "Voice", 0, "spvoice_svg")
QL_DEFINE_SIDE_PANEL_MODEL (DigitalRetakesModel, "AIRetakesPanel", "AI Retakes", 1, "spdigitalretakes_svg")
QL_DEFINE_SIDE_PANEL_MODEL (NotePropertiesModel, "NotePropertiesPanel", "Note Properties", 2, "spnoteproperties_svg")
QL_DEFINE_SIDE_PANEL_MODEL (LibraryPanelModel, "LibraryPanel", "Library", 3, "spgroups_svg")
QL_DEFINE_SIDE_PANEL_MODEL (DictionaryPanelModel, "DictionaryPanel", "Dictionary", 4, "spdictionary_svg")
QL_DEFINE_SIDE_PANEL_MODEL (RenderPanelModel, "RenderPanel", "Render", 5, "sprender_svg")
QL_DEFINE_SIDE_PANEL_MODEL (SettingsPanelModel, "SettingsPanel", "Settings", 7, "spsettings_svg")

#undef QL_DEFINE_SIDE_PANEL_MODEL
