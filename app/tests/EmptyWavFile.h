// Test helper: writes a WAV file with its header and no samples, an audio file to drop on the
// studio.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace window_test
{
// Whether the file could be written.
inline bool writeEmptyWav (const juce::File& file)
{
    juce::WavAudioFormat format;
    const std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), 44100, 1, 16, {}, 0));
    return writer != nullptr;
}
} // namespace window_test
