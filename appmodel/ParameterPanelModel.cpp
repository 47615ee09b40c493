/*
 * Turns a parameter panel's state into named properties and back, translating between stored text
 * keys and the values held in memory. Restoring compares each value with the current one and posts
 * its event only on a difference, after the member is written, so that a listener reads the new
 * value.
 */
#include "appmodel/ParameterPanelModel.h"

#include <algorithm>

namespace
{
constexpr const char* vocalModePrefix = "vocalMode_";
constexpr const char* editingModeNames[] = { "ModeMultiEdit", "ModeFreehand", "ModeLineEdit" };
} // namespace

ParameterPanelModel::ParameterPanelModel() : ResizableItemModel (ModeBRAttached) {}

juce::String ParameterPanelModel::keyOfType (const ParameterType& type)
{
    const auto& table = ParameterTypeInfo::getTable();
    const auto row = std::find_if (table.begin(), table.end(), [&] (const auto& r) { return r.index == type.index; });
    // An index missing from the table falls back to the first row, which relies on the table not
    // being empty.
    if (row == table.end())
        return table.front().typeName;
    // A vocal mode's key carries its name: "Soft" gives "vocalMode_Soft". For other kinds the name
    // is dropped.
    return type.index == ParameterType::vocalMode ? vocalModePrefix + type.name : row->typeName;
}

ParameterType ParameterPanelModel::typeOfKey (const juce::String& key)
{
    // Exact table names are tried before the prefix, and the result then has an empty mode name.
    for (const auto& row : ParameterTypeInfo::getTable())
        if (row.typeName == key)
            return { row.index, {} };
    if (key.startsWith (vocalModePrefix))
        return { ParameterType::vocalMode, key.substring (juce::String (vocalModePrefix).length()) };
    return { ParameterType::pitchDelta, {} };
}

juce::String ParameterPanelModel::editingModeName (int mode)
{
    // Clamped before indexing: 7 gives "ModeLineEdit" and -1 gives "ModeMultiEdit".
    return editingModeNames[juce::jlimit (0, 2, mode)];
}

int ParameterPanelModel::editingModeFromName (const juce::String& name)
{
    if (name == editingModeNames[modeMultiEdit])
        return modeMultiEdit;
    if (name == editingModeNames[modeFreehand])
        return modeFreehand;
    return modeLine;
}

juce::ValueTree ParameterPanelModel::saveState() const
{
    auto state = ResizableItemModel::saveState();
    state.setProperty ("editType", keyOfType (getEditType()), nullptr);
    state.setProperty ("viewType", keyOfType (getViewType()), nullptr);
    state.setProperty ("magnification", magnification, nullptr);
    state.setProperty ("editingMode", editingModeName (editingMode), nullptr);
    return state;
}

void ParameterPanelModel::restoreType (const juce::ValueTree& state, const juce::Identifier& key, int32_t& type,
                                       juce::String& vocalMode)
{
    // An absent key keeps the current type; only a key that is present but unknown reaches the
    // fallback in typeOfKey.
    if (! state.hasProperty (key))
        return;
    const auto restored = typeOfKey (state[key].toString());
    if (restored == ParameterType { type, vocalMode })
        return;
    type = restored.index;
    vocalMode = restored.name;
    // Both curves share this event, so a layout that changes both posts it twice.
    sendEvent (std::make_unique<EventEditViewTypeChanged>());
}

void ParameterPanelModel::restoreState (const juce::ValueTree& state)
{
    ResizableItemModel::restoreState (state);
    restoreType (state, "editType", editParameterType, editVocalMode);
    restoreType (state, "viewType", viewParameterType, viewVocalMode);

    // A hand-edited or damaged layout must not zoom the value axis by zero or a negative factor.
    auto restoredMagnification = (int) state.getProperty ("magnification", magnification);
    // Only listed factors pass: a stored 3 becomes 1, while a missing property keeps the current
    // factor.
    if (std::find (std::begin (magnifications), std::end (magnifications), restoredMagnification) == std::end (magnifications))
        restoredMagnification = 1;
    if (restoredMagnification != magnification)
    {
        magnification = restoredMagnification;
        sendEvent (std::make_unique<EventMagnificationChanged>());
    }

    const auto restoredMode = editingModeFromName (state.getProperty ("editingMode", juce::String()).toString());
    if (restoredMode != editingMode)
    {
        editingMode = restoredMode;
        sendEvent (std::make_unique<EventEditingModeChanged>());
    }
}
