#include "appmodel/ApplicationSettings.h"

ApplicationSettings::ApplicationSettings (juce::ValueTree t) : tree (std::move (t))
{
}

ApplicationSettings& ApplicationSettings::getInstance()
{
    static ApplicationSettings instance;
    return instance;
}

juce::ValueTree ApplicationSettings::getSection (const juce::Identifier& name)
{
    return tree.getOrCreateChildWithName (name, nullptr);
}

int ApplicationSettings::getLrsNumThreads()
{
    if (getLrsThrottleMode() == powerSave)
        return 2;
    const auto stored = getLiveRenderSection().getProperty ("lrsNumThreads", juce::SystemStats::getNumCpus());
    return juce::jmax (1, (int) stored);
}

void ApplicationSettings::setLrsNumThreads (int count)
{
    getLiveRenderSection().setProperty ("lrsNumThreads", juce::jmax (1, count), nullptr);
}

ApplicationSettings::ThrottleMode ApplicationSettings::getLrsThrottleMode()
{
    const auto mode = getLiveRenderSection().getProperty ("lrsThrottleMode").toString();
    if (mode == "Performance")
        return performance;
    if (mode == "PowerSave")
        return powerSave;
    return balanced;
}

int ApplicationSettings::getPlaybackBufferCapacity()
{
    return (int) getLiveRenderSection().getProperty ("playbackBufferCapacity", 4);
}

LRS::OutputBuffer::Format ApplicationSettings::getSampleRateAndBlockSize()
{
    auto section = getLiveRenderSection();
    const auto sampleRate = (int) section.getProperty ("sampleRate", 44100);
    const auto blockSize = (int) section.getProperty ("blockSize", sampleRate / 4);
    return { 0, blockSize, sampleRate, 2 };
}

double ApplicationSettings::getMasterGainDecibels()
{
    return (double) getAudioSection().getProperty ("masterGain", 0.0);
}
