// The panel stack of the library list: one item per library row, scrolled rather than fitted,
// without a title bar of its own. Message thread only.
#pragma once

#include "ui/toolkitmodels/ResizableContainerModel.h"

class LibraryListContainerModel : public ResizableContainerModel
{
public:
    LibraryListContainerModel() : ResizableContainerModel (Manual) {}

    juce::String getTitle() const override { return {}; }
    int getTitleBarHeight() const override { return 0; }
    int getMinimumContentLength() const override { return 120; }
    bool isClosable() const override { return false; }
};
