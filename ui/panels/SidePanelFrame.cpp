#include "ui/panels/SidePanelFrame.h"

SidePanelFrame::SidePanelFrame() : DetachablePanel (true) {}

SidePanelFrame::~SidePanelFrame() = default;
