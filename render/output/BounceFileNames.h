// The files a bounce writes: the render configuration's file name pattern with the track name
// put in, taken inside the destination folder, with a ".wav" extension. A track name is text,
// never a path: it cannot leave the folder or make subfolders. Any thread, on a copy of the
// configuration's values.
#pragma once

#include "model/Project.h"

namespace LRS::BounceFileNames
{
inline const juce::String mixDownName { "MixDown" };

// The track's file, or the mix-down's when trackName is null. An invalid file (juce::File())
// when the pattern itself points outside the destination folder.
juce::File getOutputFile (const Project::RenderConfiguration& config, const juce::String* trackName, bool aspiration);

// The name as it goes into a file name: separators, control characters and a leading "~"
// replaced by "_", and a name of dots only made harmless.
juce::String makeTrackNameSafe (const juce::String& trackName);

// The file itself, or a sibling "name_2.wav", "name_3.wav"... that is not among those taken.
juce::File makeDistinct (const juce::File& file, const juce::Array<juce::File>& taken);
} // namespace LRS::BounceFileNames
