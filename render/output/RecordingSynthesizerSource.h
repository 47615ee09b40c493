// Sounds the keys of a MIDI keyboard while the user plays or records: eight voices of twelve
// harmonic partials each, monophonic in effect (every new key releases the others). Keys arrive
// on the message thread and go through a lock-free queue to the audio thread, which alone
// starts, steals and renders voices, so a stolen voice is never rendered half-rewritten.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

class RecordingSynthesizerSource : public juce::AudioSource
{
public:
    static constexpr int numVoices = 8, numPartials = 12;

    struct Voice
    {
        struct Partial
        {
            float factor = 0.0f; // 2 cos(w)
            float previous = 0.0f;
            float current = 0.0f;
            float weight = 0.0f;
        };

        float attackEnvelope = 0.0f;
        float holdDecay = 1.0f;
        float releaseLevel = 1.0f;
        float frequency = 0.0f;
        float noteNumber = 0.0f;
        std::atomic<bool> active { false };
        std::atomic<bool> gate { false };
        float attackCoefficient = 0.99f;
        float decayCoefficient = 0.995f;
        std::array<Partial, numPartials> partials;
    };

    RecordingSynthesizerSource();

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Message thread.
    void setOutputChannels (int first, int count);
    void handleMidiMessage (const juce::MidiMessage& message);

    // For observers; the fields belong to the audio thread.
    const Voice& getVoice (int index) const { return voices[(size_t) index]; }

private:
    struct KeyEvent
    {
        int noteNumber = 0;
        bool pressed = false;
    };

    void applyKeyEvents();
    void press (int noteNumber);
    void start (Voice& voice, int noteNumber);
    float nextSample (Voice& voice);

    double sampleRate = 44100.0;
    std::atomic<int32_t> firstChannel { 0 }, numChannels { 1 };
    std::array<Voice, numVoices> voices;
    juce::AbstractFifo keyFifo { 64 };
    std::array<KeyEvent, 64> keyEvents;
};
