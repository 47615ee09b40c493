// The script types of the application's views: "MainEditorView" over the track editor's
// model, "ArrangementView" over the arrangement's and "PlaybackControl" over the transport;
// the editors' selections and geometry are plain nested objects here. Message thread only.
#pragma once

#include "scripting/objects/ScriptableObjectFactory.h"

namespace ScriptViewObjects
{
// Registers the object's methods on a new script object; false when it is none of these types.
bool setup (ScriptableObjectFactory& factory, PartiallyManagedObject& object, juce::DynamicObject& scriptObject);
void setupPlaybackControl (ScriptableObjectFactory& factory, juce::DynamicObject& scriptObject);
} // namespace ScriptViewObjects
