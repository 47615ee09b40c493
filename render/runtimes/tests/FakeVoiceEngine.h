// Test support: a voice engine that renders what the test tells it (a count of ramp samples,
// finished segments), keeps the notes and control points it was given, and an adapter over it.
#pragma once

#include "render/runtimes/QLR2SynthesisEngineBase.h"

namespace fake_voice
{
class Engine final : public qlx::synth_engine
{
public:
    void set_output_time (double seconds) override { outputTime = seconds; }
    // 2 is the result the adapter takes as the end of the output once its input has ended; 0 means
    // more may follow.
    std::int32_t synthesize() override { return finishNow ? 2 : 0; }
    std::int32_t available (bool samples) override { return samples ? ready : 0; }
    std::int32_t read_sample_pairs (float* first, float* second, std::int32_t n) override
    {
        // Hands out no more than is ready: with 4 ready, a request for 10 returns 4.
        const auto r = std::min (n, ready);
        for (int i = 0; i < r; ++i)
        {
            first[i] = (float) produced;
            second[i] = 0.5f;
            // The ramp runs on across reads, so a sample's value is its position in the whole
            // stream and a lost or repeated one shows.
            ++produced;
        }
        ready -= r;
        // Records the size asked for, not the size delivered, so a test can check the adapter's
        // own limit.
        largestRead = std::max (largestRead, n);
        return r;
    }

    // Puts a segment straight into the inherited output queue; the next renderStep turns it into
    // labels.
    void finishSegment (std::vector<std::string> phonemes, std::vector<double> timings)
    {
        qlx::note_segment segment;
        segment.phonemes = std::move (phonemes);
        segment.timings = std::move (timings);
        m_output_segments.push_back (std::move (segment));
    }

    const std::deque<qlx::note>& notes() const { return m_notes; }
    const std::deque<qlx::control_point>& controlPoints() const { return m_control_points; }

    double outputTime = 0.0;
    std::int32_t ready = 0;
    std::int32_t produced = 0;
    std::int32_t largestRead = 0;
    bool finishNow = false;

protected:
    std::int32_t process_frames() override { return 2; }
    const qlx::phoneme_dict* get_phoneme_dict (const qlx::note_segment&, std::int32_t) override { return nullptr; }
};

class Adapter final : public QLR2SynthesisEngineBase
{
public:
    explicit Adapter (bool usable = true, bool pitchFromInput = true, juce::StringArray groups = {}, bool perPhoneme = false)
        : QLR2SynthesisEngineBase (nullptr, perPhoneme), followsPitch (pitchFromInput), expressionGroups (std::move (groups))
    {
        auto made = std::make_unique<Engine>();
        // The raw pointer has to be taken before the move, because setEngine then owns the engine.
        fake = made.get();
        setEngine (std::move (made), usable);
    }

    void renderStep() override
    {
        if (! synthesizeStep())
            return;
        collectPhonemeLabels();
        pullOutput();
    }
    bool followsInputPitch() const override { return followsPitch; }
    juce::StringArray getExpressionGroups() const override { return expressionGroups; }

    Engine* fake = nullptr;
    bool followsPitch;
    juce::StringArray expressionGroups;
};
} // namespace fake_voice
