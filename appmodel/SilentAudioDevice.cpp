/*
 * Drives an audio callback from a timed thread and throws the resulting samples away, so playback
 * advances without hardware. openIn registers the type and has the device manager open its output,
 * which leads through createDevice to open and then start. open fixes the rate, block size and
 * buffer that the thread reads, so it has to come before start. stop ends the thread first and
 * only then tells the callback, so no block can arrive after that notice.
 */
#include "appmodel/SilentAudioDevice.h"

namespace
{
class SilentAudioDevice : public juce::AudioIODevice, private juce::Thread
{
public:
    SilentAudioDevice() : juce::AudioIODevice (SilentAudioDeviceType::deviceName, SilentAudioDeviceType::typeName), juce::Thread ("Silent output") {}
    // The thread has to end here, while the buffer and callback it uses still exist.
    ~SilentAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256, 512, 1024 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double rate, int bufferSize) override
    {
        sampleRate = rate > 0 ? rate : 44100.0;
        blockSize = bufferSize > 0 ? bufferSize : getDefaultBufferSize();
        activeOutputs = outputs;
        // Only two channels exist, so higher bits are cleared. With channels 0 to 3 requested the
        // highest bit is 3, four bits from bit 2 on are cleared, and channels 0 and 1 remain.
        activeOutputs.setRange (2, activeOutputs.getHighestBit() + 1, false);
        buffer.setSize (2, blockSize);
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! opened || newCallback == nullptr || isThreadRunning())
            return;
        callback = newCallback;
        // Comes before the thread starts, so the callback can prepare for this device's rate and
        // block size before its first block.
        callback->audioDeviceAboutToStart (this);
        startThread (juce::Thread::Priority::high);
    }
    void stop() override
    {
        if (! isThreadRunning())
            return;
        stopThread (-1); // a thread killed mid-callback would leave the callback's locks and memory in disorder
        // The exchange forgets the callback before notifying it; a second stop returns above and
        // notifies nobody.
        if (auto* previous = std::exchange (callback, nullptr))
            previous->audioDeviceStopped();
    }
    bool isPlaying() override { return isThreadRunning(); }
    juce::String getLastError() override { return {}; }

    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    void run() override
    {
        // Blocks are due at the pace of the sample clock, measured from the start, so that a late
        // block is made up for and the stream neither drifts nor runs ahead.
        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        int64_t blocks = 0;
        while (! threadShouldExit())
        {
            buffer.clear();
            callback->audioDeviceIOCallbackWithContext (nullptr, 0, buffer.getArrayOfWritePointers(), buffer.getNumChannels(), blockSize, {});
            ++blocks;
            // At 44100 Hz a block of 512 lasts about 11.6 ms, so block 100 is due about 1161 ms
            // after the start.
            const auto dueMs = startMs + 1000.0 * (double) (blocks * blockSize) / sampleRate;
            const auto waitMs = dueMs - juce::Time::getMillisecondCounterHiRes();
            // A late block gives a negative wait, which is skipped because a negative timeout
            // would wait without end. Cutting to whole milliseconds wakes slightly early, but the
            // error does not add up. stopThread also wakes this wait.
            if (waitMs > 0)
                wait ((int) waitMs);
        }
    }

    double sampleRate = 44100.0;
    int blockSize = 512;
    juce::BigInteger activeOutputs;
    juce::AudioBuffer<float> buffer;
    juce::AudioIODeviceCallback* callback = nullptr;
    bool opened = false;
};
} // namespace

juce::StringArray SilentAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames)
        return {};
    return { deviceName };
}

int SilentAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return device != nullptr && ! asInput && device->getName() == deviceName ? 0 : -1;
}

juce::AudioIODevice* SilentAudioDeviceType::createDevice (const juce::String& outputName, const juce::String&)
{
    // An empty name means the default output; any other unknown name yields null. The caller owns
    // the device.
    return outputName == deviceName || outputName.isEmpty() ? new SilentAudioDevice() : nullptr;
}

juce::String SilentAudioDeviceType::openIn (juce::AudioDeviceManager& devices)
{
    // The type has to be in the manager before it can be selected by name.
    devices.addAudioDeviceType (std::make_unique<SilentAudioDeviceType>());
    devices.setCurrentAudioDeviceType (typeName, true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = deviceName;
    setup.sampleRate = 44100.0;
    setup.bufferSize = 512;
    setup.useDefaultOutputChannels = true;
    return devices.setAudioDeviceSetup (setup, true);
}
