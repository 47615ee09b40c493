// Plays the audio files placed on instrumental tracks in step with the project and mixes them
// with each track's gain, pan, mute and solo. For playback the files are read ahead on
// "SharedAudioLoaderThread"; for export they are read synchronously.
// getNextAudioBlock runs on the mixing thread (audio callback or bouncer); handleModelEvent,
// setTracks, checkSync and seeks run on the message thread (an export seeks on its own thread).
// The busy flag guards the entry list, the entries' transports, their positions and the track
// buffer; the mixing thread never waits for it and skips one block of file audio instead.
#pragma once

#include "render/output/TrackMixingStage.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

class ObjectPath;
class Project;
class Track;

namespace LRS
{
class EmbeddedAudioSource : public juce::PositionableAudioSource
{
public:
    struct Entry
    {
        Track* track = nullptr;
        int64_t start = 0;
        std::atomic<int64_t> leadIn { 0 };
        // The transport plays from the reader source, so it is declared after it and goes first.
        std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
        std::unique_ptr<juce::AudioTransportSource> transport;
    };

    static constexpr int readAheadSamples = 65536;

    EmbeddedAudioSource (Project& project, bool readAhead, double sampleRate);
    ~EmbeddedAudioSource() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override { return readPosition.load(); }
    juce::int64 getTotalLength() const override;
    bool isLooping() const override { return false; }

    void setOutputLayout (int32_t code) noexcept { outputLayoutCode = code; }
    void setTracks (bool immediate);

    void refreshTrack (int index);
    void resyncTrack (int index);
    void checkSync();
    void handleModelEvent (const ObjectPath& path, const juce::Message& event);

private:
    class BusyFlag;

    // Runs while any embedded audio source exists.
    struct AudioLoaderThread : juce::TimeSliceThread
    {
        AudioLoaderThread() : juce::TimeSliceThread ("SharedAudioLoaderThread") { startThread(); }
        ~AudioLoaderThread() override { stopThread (-1); } // slices end on their own; never killed
    };

    int64_t getStartSample (const Track& track) const;
    // Callers hold the busy flag: the mixing thread reads the file through the same transport.
    void seekEntry (Entry& entry, int64_t position);
    void mixFiles (juce::AudioBuffer<float>& destination, int destinationStart, int numSamples);
    void resizeTrackBuffer();

    Project& project;
    // Declared before the entries: their read-ahead buffers leave the thread as they go.
    juce::SharedResourcePointer<AudioLoaderThread> loaderThread;
    int32_t outputLayoutCode = 0x20000011;
    std::atomic<int64_t> readPosition { 0 };
    double sampleRate;
    const bool readAhead;
    std::atomic<bool> released { false };
    juce::AudioBuffer<float> trackBuffer;
    juce::AudioBuffer<float> scratch;
    TrackMixingStage mixingStage { 0x20000012 };
    std::vector<std::unique_ptr<Entry>> entries;
    std::atomic<int32_t> busy { 0 };
};
} // namespace LRS
