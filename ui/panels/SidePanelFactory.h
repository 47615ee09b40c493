// Makes the component of a side-panel item: the launch bar for the bar's model, the panel of a
// kind for its model. Kinds whose panel has no content of its own show the frame alone. Message
// thread only.
#pragma once

#include "appmodel/panels/SidePanelContainerModel.h"

class BlickBasedEditorModel;

std::unique_ptr<juce::Component> createSidePanelComponent (ResizableItemModel* item, SidePanelContainerModel& container,
                                                           BlickBasedEditorModel* editorModel);
