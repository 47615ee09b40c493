// The frame of every side panel: a detachable panel. Controls inside it take the side-panel
// colours of the theme. Message thread only.
#pragma once

#include "ui/toolkit/DetachablePanel.h"
#include "ui/toolkit/ThemeSurfaces.h"

class SidePanelFrame : public DetachablePanel, public SidePanelFrameSurface
{
public:
    SidePanelFrame();
    ~SidePanelFrame() override;
};
