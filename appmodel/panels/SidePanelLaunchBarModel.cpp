/*
 * Replaces the base class's starting length of 220 with the bar's own 48.
 */
#include "appmodel/panels/SidePanelLaunchBarModel.h"

const SidePanelLaunchBarModel::ItemType SidePanelLaunchBarModel::itemType;

SidePanelLaunchBarModel::SidePanelLaunchBarModel() { setContentLength (barWidth, true); }

const SidePanelItemType& SidePanelLaunchBarModel::getItemType() const { return itemType; }
