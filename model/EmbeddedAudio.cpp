/*
 * Stores the path and length of an audio file and turns the path back into a file, resolving
 * relative names against a given folder or the working directory.
 */
#include "model/EmbeddedAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

EmbeddedAudio::EmbeddedAudio (const juce::File& audioFile, const juce::File& baseFolder)
{
    filename = baseFolder.getFullPathName().isNotEmpty() ? audioFile.getRelativePathFrom (baseFolder)
                                                         : audioFile.getFullPathName();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The rate check guards the division; 88200 samples at 44100 Hz give 2 seconds.
    if (const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (audioFile)); reader != nullptr && reader->sampleRate > 0)
        duration = (double) reader->lengthInSamples / reader->sampleRate;
}

// Copies only the file data and leaves the NestedObject base unassigned.
EmbeddedAudio& EmbeddedAudio::operator= (const EmbeddedAudio& other)
{
    filename = other.filename;
    duration = other.duration;
    return *this;
}

juce::File EmbeddedAudio::getFile() const
{
    return getFile (juce::File::getCurrentWorkingDirectory());
}

juce::File EmbeddedAudio::getFile (const juce::File& baseFolder) const
{
    if (filename.isEmpty())
        return {};

    // Lets names saved with Windows separators resolve on other platforms.
    const auto path = filename.replaceCharacter ('\\', '/');
    if (path.startsWithChar ('/') || path.startsWithChar ('~'))
        return juce::File (path);
    return baseFolder.getChildFile (path);
}
