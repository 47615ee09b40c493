// Sings a plain sine on the f0 of the control points for every note, when a group has no voice
// engine: it needs no voice data, ignores phonemes and every parameter but f0, and reports the
// pitch it plays. One driving thread.
#pragma once

#include "render/runtimes/MapBufferedSynthesisEngine.h"

#include <vector>

namespace LRS
{
class DefaultToneSynthesisEngine : public MapBufferedSynthesisEngine
{
public:
    DefaultToneSynthesisEngine() = default;

    void setSampleRate (int rate) override { sampleRate = rate; }
    void setOutputStart (double time) override { outputPosition = (int) (sampleRate * time); }
    void addNote (const NoteInput& input) override;
    void addControlPoint (double time, const ControlPointInput& point) override;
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

    // The f0 of the control points by time; an entry at a time already held is ignored. Points
    // arrive in time order and leave from the front as the output passes them, so they are
    // kept in an array read from a moving head rather than in a tree.
    class PitchQueue
    {
    public:
        using Entry = std::pair<double, float>;

        void insert (double time, float hz);
        size_t size() const noexcept { return entries.size() - head; }
        const Entry& first() const noexcept { return entries[head]; }
        const Entry& second() const noexcept { return entries[head + 1]; }
        void popFirst();
        void clear() noexcept
        {
            entries.clear();
            head = 0;
        }

    private:
        std::vector<Entry> entries { { 0.0, 440.0f } };
        size_t head = 0;
    };

    // Where output may go before the input ends: to the end of the notes, and no further than
    // the last control point, as the pitch of a sample after it waits for the next point. So a
    // render sings the same samples however late its next input arrives.
    double renderLimit() const noexcept;

    int sampleRate = 44100;
    bool inputEnded = false;
    bool anyPointGiven = false;
    double lastPointTime = 0.0;
    double scoreTime = 0.0;
    PitchQueue pitchIn;
    std::vector<Tone> tones;
    int outputPosition = 0;
    int reportCounter = 0;
};
} // namespace LRS
