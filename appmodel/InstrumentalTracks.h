// An instrumental track plays an audio file against the score.
#pragma once

#include <juce_core/juce_core.h>

class Project;

namespace InstrumentalTracks
{
// Appends a track whose main reference plays the file, both changes undoable; the caller opens
// the undo step.
void append (Project& project, const juce::File& audio);
} // namespace InstrumentalTracks
