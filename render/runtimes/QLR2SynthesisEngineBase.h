// What the standard-voice and AI-voice engine adapters share: it owns one voice engine, turns the
// render job's note inputs and control points into the engine's score (QLR2ScoreTranslation.cpp),
// and turns the engine's segments and samples into phoneme labels and output streams. Each
// adapter adds its own render step. No lock: one render thread drives an engine at a time.
#pragma once

#include "render/runtimes/DatabaseRuntime.h"

#include "engine/synth/synth_engine.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

class QLR2SynthesisEngineBase : public LRS::SynthesisEngine
{
public:
    // The engine holds the runtime, so the voice data it reads outlives it.
    QLR2SynthesisEngineBase (std::shared_ptr<LRS::DatabaseRuntime> runtime, bool perPhonemeLanguage);
    ~QLR2SynthesisEngineBase() override;

    void setSampleRate (int rate) override;
    void setOutputStart (double time) override;
    void addNote (const LRS::NoteInput& input) override;
    void addControlPoint (double time, const LRS::ControlPointInput& point) override;
    void endInput() override;
    void reset() override;
    bool isInputFull() const override;
    int availableSamples() const override { return (int) voiceStream.size(); }
    bool readSamples (juce::AudioBuffer<float>& buffer) override;
    juce::Array<PitchPoint> takePitchPoints (double time) override;
    juce::Array<PhonemeLabel> takePhonemeLabels (double time) override;
    // Asks the voice, not its language: a phoneme the voice has no sound for is unknown to it.
    juce::StringArray findUnknownPhonemes (const juce::String& phonemes) override;
    bool singsPhonemes (const juce::String& phonemes) override;
    bool singsNotesWithoutPhonemes() const override { return false; }
    // Both voice engines carry their state through rests: the standard one its phase and joins,
    // the AI one its networks' memory.
    bool editsReachPhraseEnd() const override { return true; }
    juce::String takeFailure() override { return std::exchange (failure, {}); }

    // True when the rendered pitch is the f0 of the control points, not measured from frames.
    virtual bool followsInputPitch() const = 0;
    // The expression groups a note may name; others are dropped before the engine sees them.
    virtual juce::StringArray getExpressionGroups() const = 0;
    // Whether the voice sings a note only when it holds a vowel (or a breath or pause) the voice
    // knows: consonants alone come out near silent.
    virtual bool needsAVowel() const { return false; }

    static constexpr int scratchSize = 4096;
    static constexpr int silenceStep = 1024;

    // The per-phoneme strength of a note mapped onto the range the engines accept.
    static double mapStrength (double strength);
    // A parameter sample in the units the engines take, at the engine's own time.
    static qlx::control_point toControlPoint (double engineTime, const LRS::ControlPointInput& point);

protected:
    // Installs the adapter's engine and puts the engine's leading rest in front of its score.
    void setEngine (std::unique_ptr<qlx::synth_engine> newEngine, bool usable);
    // The common head of a render step: silence while there is nothing to render, else one
    // engine step. False when the adapter has nothing more to do in this step.
    bool synthesizeStep();
    void collectPhonemeLabels();
    void pullOutput();
    void appendSilence();

    std::unique_ptr<qlx::synth_engine> engine;
    qlx::kahan_accumulator scoreTime;
    bool active = false;
    bool inputEnded = false;
    bool finished = false;
    bool perPhonemeLanguage = false;
    float leadingRest = 0.5f;
    double sampleRate = 44100.0;
    std::vector<float> scratchVoice, scratchAspiration;
    std::vector<float> voiceStream, aspirationStream;
    std::vector<PitchPoint> pitchPoints;
    std::vector<PhonemeLabel> phonemeLabels;

private:
    void emitNote (const LRS::NoteInput& input);
    // The phonemes a continuation sings when a rest came before it: its own, or else the last
    // vowel of the syllable it continues.
    juce::String phonemesAfterRest (const LRS::NoteInput& input);
    void releasePassedInputPitch (bool report);

    std::unique_ptr<LRS::NoteInput> pendingNote;
    int32_t lastPitch = 60;
    // Whether a rest came after the last note given to the engine (or no note came yet), and
    // the phonemes of the last note that had its own. These survive a reset: an engine that is
    // restarted in a long rest still knows the syllable before it.
    bool afterRest = true;
    juce::String lastSungPhonemes;
    juce::String lastPhoneme { "sil" };
    std::map<double, float> inputPitch;
    int64_t outputPosition = 0;
    juce::String failure;
    std::shared_ptr<LRS::DatabaseRuntime> runtime;
};
