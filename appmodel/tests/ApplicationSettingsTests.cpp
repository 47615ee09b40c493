#include "appmodel/ApplicationSettings.h"

#include <gtest/gtest.h>

TEST (ApplicationSettings, LiveRenderDefaults)
{
    ApplicationSettings settings;
    EXPECT_EQ (settings.getLrsNumThreads(), juce::jmax (1, juce::SystemStats::getNumCpus()));
    EXPECT_EQ (settings.getLrsThrottleMode(), ApplicationSettings::balanced);
    EXPECT_EQ (settings.getPlaybackBufferCapacity(), 4);
    const auto format = settings.getSampleRateAndBlockSize();
    EXPECT_EQ (format.kind, 0);
    EXPECT_EQ (format.blockSize, 11025);
    EXPECT_EQ (format.sampleRate, 44100);
    EXPECT_EQ (format.numChannels, 2);
    EXPECT_EQ (settings.getMasterGainDecibels(), 0.0);
}

TEST (ApplicationSettings, StoredLiveRenderValues)
{
    ApplicationSettings settings;
    auto section = settings.getLiveRenderSection();
    section.setProperty ("sampleRate", 48000, nullptr);
    EXPECT_EQ (settings.getSampleRateAndBlockSize().blockSize, 12000); // a quarter of the rate

    settings.setLrsNumThreads (0);
    EXPECT_EQ (settings.getLrsNumThreads(), 1);

    struct Case
    {
        const char* text;
        ApplicationSettings::ThrottleMode mode;
    };
    for (const auto& c : { Case { "Performance", ApplicationSettings::performance }, Case { "PowerSave", ApplicationSettings::powerSave },
                           Case { "Balanced", ApplicationSettings::balanced }, Case { "anything", ApplicationSettings::balanced } })
    {
        section.setProperty ("lrsThrottleMode", c.text, nullptr);
        EXPECT_EQ (settings.getLrsThrottleMode(), c.mode) << c.text;
    }
    section.setProperty ("lrsNumThreads", 12, nullptr);
    section.setProperty ("lrsThrottleMode", "PowerSave", nullptr);
    EXPECT_EQ (settings.getLrsNumThreads(), 2);
}
