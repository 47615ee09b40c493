// Wraps the engine a render job drives and spares it long rests: 1 s into a rest longer than
// 2 s the wrapped engine's input is ended and the wrapper writes zeros itself, restarting the
// engine (reset, new time offset, held input replayed) on the sample 1 s before the rest's end. The end of the
// input is ended the same way, 1 s of rest after the last note. What the engine sings after such
// a tail is silenced from the same sample whenever it is read. Outside such rests every call is
// forwarded with the time offset. One driving thread, like its engine.
#pragma once

#include "render/runtimes/SynthesisEngine.h"

#include <memory>
#include <vector>

namespace LRS
{
class SilenceSkippingEngineWrapper : public SynthesisEngine
{
public:
    explicit SilenceSkippingEngineWrapper (std::unique_ptr<SynthesisEngine> engine);

    void setSampleRate (int rate) override;
    void setOutputStart (double time) override;
    void addNote (const NoteInput& input) override;
    void addControlPoint (double time, const ControlPointInput& point) override;
    void endInput() override;
    void reset() override {}
    void renderStep() override;
    // While skipping, what follows the rest is held until the restart, whatever inner (ended, or
    // reset and empty) would say: asking for more then only piles it up unrendered.
    bool isInputFull() const override { return skipping || inner->isInputFull(); }
    int availableSamples() const override;
    bool readSamples (juce::AudioBuffer<float>& buffer) override;
    juce::Array<PitchPoint> takePitchPoints (double time) override;
    juce::Array<PhonemeLabel> takePhonemeLabels (double time) override;
    juce::StringArray findUnknownPhonemes (const juce::String& phonemes) override { return inner->findUnknownPhonemes (phonemes); }
    bool singsPhonemes (const juce::String& phonemes) override { return inner->singsPhonemes (phonemes); }
    bool singsNotesWithoutPhonemes() const override { return inner->singsNotesWithoutPhonemes(); }
    bool editsReachPhraseEnd() const override { return inner->editsReachPhraseEnd(); }
    juce::String takeFailure() override { return inner->takeFailure(); }

    SynthesisEngine& getWrappedEngine() const noexcept { return *inner; }

    static constexpr double restTail = 1.0; // rests longer than twice this are skipped

private:
    bool isSkippableRest (const NoteInput& input) const { return input.note == nullptr && input.duration > 2.0 * restTail; }
    // Feeds inner a tail rest and ends its input.
    void endInnerInputWithTailRest();
    // Sets where inner resumes after a skipped rest ending there, and holds the rest before
    // what follows it.
    void holdResumption (double restEnd, std::vector<NoteInput>::iterator where);
    void replayHeldInput();
    double outputTime() const { return outputStart + (double) samplesRead / sampleRate; }
    // Zeros the samples of the buffer from `offset` on that lie past the tail's end.
    void silencePastTail (juce::AudioBuffer<float>& buffer, int offset, int count) const;

    struct HeldPoint
    {
        double time;
        ControlPointInput point;
    };

    std::unique_ptr<SynthesisEngine> inner;
    int sampleRate = 44100;
    double outputStart = 0.0;
    int64_t samplesRead = 0; // since the output start
    double fedEnd = 0.0;
    double tailEnd = 0.0; // where what inner was last given ends, its tail rest included
    double timeOffset = 0.0;
    bool skipping = false;
    int pendingZeros = 0;
    // Sung by inner after a restart on samples already read as zeros; dropped unheard.
    int64_t samplesToDrop = 0;
    int outputChannels = 2; // as the reader reads them
    double resumeTime = 0.0;
    bool endDeferred = false;
    std::vector<NoteInput> heldNotes;
    std::vector<HeldPoint> heldPoints;
    juce::AudioBuffer<float> scratch;
};
} // namespace LRS
