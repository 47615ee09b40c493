/*
 * Starts each panel in the right dock at a length of 220 and supplies the default descriptor,
 * which derived kinds override.
 */
#include "appmodel/panels/SidePanelItemModel.h"

const SidePanelItemModel::ItemType SidePanelItemModel::itemType;

SidePanelItemModel::SidePanelItemModel() : ResizableItemModel (ModeBRAttached) { setContentLength (220, true); }

SidePanelItemModel::~SidePanelItemModel() = default;

const SidePanelItemType& SidePanelItemModel::getItemType() const { return itemType; }
