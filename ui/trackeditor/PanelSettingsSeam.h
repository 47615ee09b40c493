// What a parameter lane reads of its panel's model (the curve it edits, the magnification of its
// value axis, the editing tool), under the model's own member names, until the editor's layout
// model provides the panel models. Message thread only.
#pragma once

#include "model/ParameterType.h"

struct PanelSettingsSeam
{
    ParameterType getEditType() const { return { editParameterType, editVocalMode }; }
    ParameterType getViewType() const { return { viewParameterType, viewVocalMode }; }

    int32_t editParameterType = ParameterType::pitchDelta;
    juce::String editVocalMode;
    int32_t viewParameterType = ParameterType::loudness;
    juce::String viewVocalMode;
    int32_t magnification = 1;
    int32_t editingMode = 0;
};
