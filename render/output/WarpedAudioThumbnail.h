// The waveform of an audio file drawn on a warped time axis: the framework's thumbnail data
// (level pairs per 'samples per thumbnail sample', loaded on the thumbnail cache's thread, kept
// in the cache, stored in the "jatm" layout), drawn from per-column times the caller supplies,
// so a stretch of the file can be wider or narrower on screen than its neighbours.
// The lock guards the channels and the counts; the level source loads on the cache's
// time-slice thread; drawing and the rest run on the message thread.
#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <vector>

namespace juce
{
class WarpedAudioThumbnail : public AudioThumbnailBase
{
public:
    struct LevelPair
    {
        int8 minimum = 0, maximum = 0;

        // Never flat: a range that rounds to one value is widened by a step.
        static LevelPair fromRange (float lowest, float highest);
        int getPeak() const noexcept { return std::max (std::abs ((int) minimum), std::abs ((int) maximum)); }
    };

    WarpedAudioThumbnail (int samplesPerThumbSample, AudioFormatManager& formatManager, AudioThumbnailCache& cache);
    ~WarpedAudioThumbnail() override;

    void clear() override;
    bool setSource (InputSource* newSource) override;
    void setReader (AudioFormatReader* newReader, int64 hashCode) override;
    bool loadFrom (InputStream& input) override;
    void saveTo (OutputStream& output) const override;

    int getNumChannels() const noexcept override;
    double getTotalLength() const noexcept override;
    bool isFullyLoaded() const noexcept override;
    int64 getNumSamplesFinished() const noexcept override;
    double getProportionComplete() const noexcept;
    float getApproximatePeak() const override;
    void getApproximateMinMax (double startTime, double endTime, int channelIndex, float& minValue, float& maxValue) const noexcept override;
    int64 getHashCode() const override;

    void reset (int numChannels, double sampleRate, int64 totalSamplesInSource) override;
    void addBlock (int64 sampleNumberInSource, const AudioBuffer<float>& newData, int startOffsetInBuffer, int numSamples) override;

    // Column times in seconds from the start of the source: entry k is the left edge of the
    // area's k-th pixel column, so there is one entry more than the area is wide.
    void drawChannelWarped (Graphics& g, Rectangle<int> area, const std::vector<float>& columnTimes, int channel, float verticalZoom);
    void drawChannelsWarped (Graphics& g, Rectangle<int> area, const std::vector<float>& columnTimes, float verticalZoom);
    void drawChannel (Graphics& g, const Rectangle<int>& area, double startTime, double endTime, int channel, float verticalZoom) override;
    void drawChannels (Graphics& g, const Rectangle<int>& area, double startTime, double endTime, float verticalZoom) override;

    // Stores n pairs per channel at thumbnail sample `first`; from the loader or a writer.
    void storeLevels (int first, const std::vector<std::vector<LevelPair>>& perChannel, int n);

private:
    class LevelDataSource;

    struct ChannelLevels
    {
        std::vector<LevelPair> levels;
        int cachedPeak = -1;
        int getPeak();
    };

    void attach (std::unique_ptr<LevelDataSource> newSource);
    void clearChannelData();
    void createChannels (int numLevels);
    void drawLevels (Graphics& g, Rectangle<int> area, const std::vector<float>& columnTimes, int channel, float verticalZoom);
    static std::vector<float> straightColumns (Rectangle<int> area, double startTime, double endTime);

    AudioFormatManager& formatManager;
    AudioThumbnailCache& cache;
    std::unique_ptr<LevelDataSource> source;
    std::vector<ChannelLevels> channels;
    int samplesPerThumbSample;
    std::atomic<int64> totalSamples { 0 };
    int64 samplesFinished = 0;
    int numChannels = 0;
    double sampleRate = 0.0;
    CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (WarpedAudioThumbnail)
};
} // namespace juce
