// The one interface through which a group render job turns a score into audio: it hands the
// engine note inputs and control points, steps it, and reads back samples, the rendered pitch
// and phoneme labels. Times are seconds from the start of the first note input (score time).
// An engine has no lock: one thread at a time drives it.
#pragma once

#include "render/output/RenderRecords.h"

namespace LRS
{
class SynthesisEngine
{
public:
    using PitchPoint = LRS::PitchPoint;
    using PhonemeLabel = LRS::PhonemeMark;
    using ControlPoint = ControlPointInput;

    virtual ~SynthesisEngine() = default;

    virtual void setSampleRate (int rate) = 0;
    // Score time of the first output sample.
    virtual void setOutputStart (double time) = 0;
    virtual void addNote (const NoteInput& input) = 0;
    virtual void addControlPoint (double time, const ControlPointInput& point) = 0;
    virtual void endInput() = 0;
    // Forgets all input and output: back to the state after construction.
    virtual void reset() = 0;
    // One bounded piece of rendering.
    virtual void renderStep() = 0;
    virtual bool isInputFull() const = 0;
    virtual int availableSamples() const = 0;
    // Fills the whole buffer, or does nothing and returns false.
    virtual bool readSamples (juce::AudioBuffer<float>& buffer) = 0;
    // Remove and return the entries with a time before the given one.
    virtual juce::Array<PitchPoint> takePitchPoints (double time) = 0;
    virtual juce::Array<PhonemeLabel> takePhonemeLabels (double time) = 0;
    // The phonemes of a note input that the voice does not know; none for an engine that sings no
    // phonemes.
    virtual juce::StringArray findUnknownPhonemes (const juce::String& /*phonemes*/) { return {}; }
    // Whether a note input of these phonemes sings at all: a voice leaves out the phonemes it does
    // not know and sings the note through the others, so a note is silent only when none is left
    // that the voice sings on its own.
    virtual bool singsPhonemes (const juce::String& /*phonemes*/) { return true; }
    // Whether a note without phonemes sings anyway: the tone does, a voice sings only phonemes.
    virtual bool singsNotesWithoutPhonemes() const { return true; }
    // Whether an edit changes what the engine sings up to the end of the phrase: an engine whose
    // state carries every earlier note through rests (the phase and joins of concatenated units,
    // an autoregressive network's memory) never sings the old samples again after a change,
    // however far the notes after it lie.
    virtual bool editsReachPhraseEnd() const { return false; }
    // Why the engine fell silent while singing, once; empty while it sings. An engine never
    // fails a call, so this is how the user learns of it.
    virtual juce::String takeFailure() { return {}; }
};
} // namespace LRS
