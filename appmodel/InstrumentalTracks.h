// An instrumental track plays an audio file against the score.
#pragma once

#include <juce_core/juce_core.h>

class Project;

namespace InstrumentalTracks
{
// Appends a track whose main reference plays the file, as an undo step of its own (which also
// marks the project changed). A project holding all the tracks it may gets none: the bound's
// sentence is returned, empty when the track was added.
juce::String append (Project& project, const juce::File& audio);
} // namespace InstrumentalTracks
