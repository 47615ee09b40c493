// Sings a plain sine on the f0 of the control points for every note, when a group has no voice
// engine: it needs no voice data, ignores phonemes and every parameter but f0, and reports the
// pitch it plays. One driving thread.
#pragma once

#include "render/runtimes/MapBufferedSynthesisEngine.h"

#include <map>

namespace LRS
{
class DefaultToneSynthesisEngine : public MapBufferedSynthesisEngine
{
public:
    DefaultToneSynthesisEngine() = default;

    void setSampleRate (int rate) override { sampleRate = rate; }
    void setOutputStart (double time) override { outputPosition = (int) (sampleRate * time); }
    void addNote (const NoteInput& input) override;
    void addControlPoint (double time, const ControlPointInput& point) override { pitchIn.emplace (time, point.f0); }
    void endInput() override { inputEnded = true; }
    void reset() override;
    void renderStep() override;
    bool isInputFull() const override;

    static constexpr int reportPeriod = 160; // samples between two reported pitch points

private:
    struct Tone
    {
        double start, end, phase, amplitude;
    };

    int sampleRate = 44100;
    bool inputEnded = false;
    double scoreTime = 0.0;
    std::map<double, float> pitchIn { { 0.0, 440.0f } };
    std::vector<Tone> tones;
    int outputPosition = 0;
    int reportCounter = 0;
};
} // namespace LRS
