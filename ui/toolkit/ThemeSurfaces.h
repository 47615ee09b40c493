// Markers of the surroundings that change how the theme draws a control: the side panels
// implement them, so the theme can tell where a control sits without knowing the panels.
#pragma once

// The frame of a side panel: combo boxes inside it take the side-panel control fill.
struct SidePanelFrameSurface
{
    virtual ~SidePanelFrameSurface() = default;
};

// The stacked, collapsible sections of the side panels: text editors in them take the
// side-panel fill and outline.
struct StackingSectionSurface
{
    virtual ~StackingSectionSurface() = default;
};
