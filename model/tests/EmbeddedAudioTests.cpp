/*
 * Checks how an audio reference stores its file name relative to a project folder, finds the file
 * again from that name, and reads the file's length. The name and the folder work as a pair: a
 * relative name only leads back to the file when getFile gets the folder it was made against.
 */
#include "model/EmbeddedAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

TEST (EmbeddedAudio, NamesTheFileRelativeToTheProjectFolder)
{
    const EmbeddedAudio audio (juce::File ("/home/u/songs/a.wav"), juce::File ("/home/u/songs/p"));
    EXPECT_EQ (audio.filename, "../a.wav");
    EXPECT_EQ (audio.getFile (juce::File ("/home/u/songs/p")), juce::File ("/home/u/songs/a.wav"));
    EXPECT_EQ (audio.duration, 0.0); // missing file

    // With an empty folder there is nothing to be relative to, so the full path is stored and
    // getFile needs no folder.
    const EmbeddedAudio absolute (juce::File ("/home/u/songs/a.wav"), juce::File());
    EXPECT_EQ (absolute.filename, "/home/u/songs/a.wav");
    EXPECT_EQ (absolute.getFile(), juce::File ("/home/u/songs/a.wav"));
}

TEST (EmbeddedAudio, ResolvesForeignSeparatorsAndHomePaths)
{
    EmbeddedAudio audio;
    // An empty name gives an empty file, not the base folder itself.
    EXPECT_EQ (audio.getFile (juce::File ("/base")), juce::File());

    audio.filename = "audio\\take1.wav";
    EXPECT_EQ (audio.getFile (juce::File ("/base")), juce::File ("/base/audio/take1.wav"));

    audio.filename = "~/take1.wav";
    EXPECT_EQ (audio.getFile (juce::File ("/base")), juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("take1.wav"));
}

TEST (EmbeddedAudio, ReadsTheLengthOfAReadableFile)
{
    const juce::TemporaryFile temp (".wav");
    {
        // The writer has to go out of scope before the file is read, since its destructor
        // completes the WAV header. At 8000 samples a second, 4000 samples last 0.5 seconds.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (temp.getFile().createOutputStream().release(), 8000, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> silence (1, 4000);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, 4000);
    }
    const EmbeddedAudio audio (temp.getFile(), temp.getFile().getParentDirectory());
    EXPECT_EQ (audio.filename, temp.getFile().getFileName());
    EXPECT_DOUBLE_EQ (audio.duration, 0.5);

    const EmbeddedAudio copy (audio);
    EXPECT_TRUE (copy == audio);
    EXPECT_EQ (copy.duration, 0.5);
}
