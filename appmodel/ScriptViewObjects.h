// The script types of the application's views: "MainEditorView" over the track editor's
// model, "ArrangementView" over the arrangement's, "PlaybackControl" over the transport, and
// the editors' selections and coordinate systems. Message thread only.
#pragma once

#include "scripting/objects/ScriptableObjectFactory.h"

namespace ScriptViewObjects
{
// Registers the object's methods on a new script object; false when it is none of these types.
bool setup (ScriptableObjectFactory& factory, PartiallyManagedObject& object, juce::DynamicObject& scriptObject);
void setupPlaybackControl (ScriptableObjectFactory& factory, juce::DynamicObject& scriptObject);
// Each false when the object is not of its type.
bool setupSelection (ScriptableObjectFactory& factory, PartiallyManagedObject& object, juce::DynamicObject& scriptObject);
bool setupCoordinateSystem (ScriptableObjectFactory& factory, PartiallyManagedObject& object, juce::DynamicObject& scriptObject);
} // namespace ScriptViewObjects
