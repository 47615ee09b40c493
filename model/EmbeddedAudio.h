// The audio file an instrumental group reference plays, named relative to the project folder
// (or absolutely), with its length. Holds no audio. Message thread only.
#pragma once

#include "model/NestedObject.h"

class EmbeddedAudio : public NestedObject
{
public:
    EmbeddedAudio() = default;
    // Reads the file's length; an unreadable file gives a duration of 0.
    EmbeddedAudio (const juce::File& audioFile, const juce::File& baseFolder);
    EmbeddedAudio (const EmbeddedAudio& other) : NestedObject (other), filename (other.filename), duration (other.duration) {}
    EmbeddedAudio& operator= (const EmbeddedAudio& other);

    juce::File getFile() const;
    juce::File getFile (const juce::File& baseFolder) const;

    // Durations are not compared.
    bool operator== (const EmbeddedAudio& other) const { return filename == other.filename; }

    juce::String filename; // backslashes read as "/"
    double duration = 0.0; // seconds
};
