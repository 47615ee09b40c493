// The model of one parameter panel below the piano roll: the curve it edits, the curve it shows
// for reference, the magnification of its value axis and its editing tool. Owned by the track
// editor's model as an item of its panel stack; writers change a member and then post its
// event when the value changed. Message thread only.
#pragma once

#include "model/ParameterType.h"
#include "editing/viewmodels/ResizableItemModel.h"

class ParameterPanelModel : public ResizableItemModel
{
public:
    enum EditingMode
    {
        modeMultiEdit = 0,
        modeFreehand = 1,
        modeLine = 2
    };

    struct EventEditViewTypeChanged : juce::Message
    {
    };
    struct EventMagnificationChanged : juce::Message
    {
    };
    struct EventEditingModeChanged : juce::Message
    {
    };

    // The magnifications the panel offers; a saved value outside them restores as 1.
    static constexpr int magnifications[] = { 1, 2, 4 };

    // Implemented by the component that shows a panel, so that code below the views can tell
    // which panel the keyboard focus is in (a paste goes into that panel's curve).
    struct Holder
    {
        virtual ~Holder() = default;
        virtual const ParameterPanelModel* getParameterPanelModel() const = 0;
    };

    ParameterPanelModel();

    juce::String getTitle() const override { return "Parameters"; }
    bool isHighlightedWhenCollapsed() const override { return true; }
    int getTitleBarHeight() const override { return 26; }
    int getMinimumContentLength() const override { return 76; }
    juce::String getTypeName() const override { return "ParameterPanel"; }
    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& state) override;

    ParameterType getEditType() const { return { editParameterType, editVocalMode }; }
    ParameterType getViewType() const { return { viewParameterType, viewVocalMode }; }

    // "pitchDelta" ... "rapIntonation", "vocalMode_" and the mode's name for vocal modes; an unknown id saves
    // as the first kind's key.
    static juce::String keyOfType (const ParameterType& type);
    // The inverse; an unknown key gives Pitch Deviation.
    static ParameterType typeOfKey (const juce::String& key);
    static juce::String editingModeName (int mode);
    // Any text but the first two names gives the line tool.
    static int editingModeFromName (const juce::String& name);

    int32_t editParameterType = ParameterType::pitchDelta;
    juce::String editVocalMode;
    int32_t viewParameterType = ParameterType::loudness;
    juce::String viewVocalMode;
    int32_t magnification = 1;
    int32_t editingMode = modeMultiEdit;

private:
    void restoreType (const juce::ValueTree& state, const juce::Identifier& key, int32_t& type, juce::String& vocalMode);
};
