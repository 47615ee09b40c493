// The stacked, collapsible sections of the side panels. Text editors of its sections take the
// side-panel colours of the theme. Message thread only.
#pragma once

#include "ui/toolkit/ThemeSurfaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

class StackingLayoutContainer : public juce::Component, public StackingSectionSurface
{
public:
    StackingLayoutContainer();
    ~StackingLayoutContainer() override;
};
