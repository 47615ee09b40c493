// The score the render benchmarks sing: 120 notes of a quarter second, each followed by a rest of
// a quarter second (60 s at 120 bpm), rendered in blocks of a quarter second; and the reference
// loop that drives an engine over it as a group render job does (the next notes and their control
// points whenever the engine takes input, output read block by block) with nothing assembled,
// scheduled or stored.
#pragma once

#include "model/NoteGroup.h"
#include "model/TimeAxis.h"
#include "render/output/OutputBuffer.h"
#include "render/runtimes/SynthesisEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace sixty_second_score
{
constexpr int noteCount = 120;
constexpr double noteSeconds = 0.25, stepSeconds = 0.5; // a note and a rest of a quarter each
constexpr double leadingRestSeconds = 0.5;
constexpr double pointSeconds = 1.0 / 160.0; // a control point per 1/80 quarter
constexpr int blockSize = 11025, sampleRate = 44100;
const LRS::OutputBuffer::Format format { 0, blockSize, sampleRate, 2 };

inline int pitchOf (int i) { return 55 + (i * 7) % 24; }

inline void addNotes (NoteGroup& group)
{
    for (int i = 0; i < noteCount; ++i)
    {
        auto note = std::make_unique<Note>();
        note->onset = (int64_t) i * Blicks::perQuarter;
        note->duration = Blicks::perQuarter / 2;
        note->pitch = pitchOf (i);
        note->lyrics = "la";
        group.addNote (std::move (note), -1, false);
    }
}

inline LRS::ControlPointInput pointAt (double scoreTime)
{
    LRS::ControlPointInput point;
    point.f0 = (float) (440.0 * std::pow (2.0, (pitchOf ((int) (scoreTime / stepSeconds)) - 69) / 12.0));
    point.voicing = 1.0f;
    return point;
}

inline void singInPlainLoop (LRS::SynthesisEngine& engine, const juce::String& phonemes)
{
    engine.setSampleRate (sampleRate);
    engine.setOutputStart (leadingRestSeconds);
    engine.addNote ({ leadingRestSeconds, {}, nullptr, 0.0 });

    const auto blocks = (int) (noteCount * stepSeconds * sampleRate / blockSize) + 1;
    juce::AudioBuffer<float> block (2, blockSize);
    Note note;
    int fed = 0;
    double nextPoint = 0.0;
    for (int read = 0; read < blocks;)
    {
        if (! engine.isInputFull() && fed < noteCount)
        {
            note.pitch = pitchOf (fed);
            engine.addNote ({ noteSeconds, phonemes, std::make_unique<Note> (note), 0.0 });
            engine.addNote ({ stepSeconds - noteSeconds, {}, nullptr, 0.0 });
            for (++fed; nextPoint < fed * stepSeconds; nextPoint += pointSeconds)
                engine.addControlPoint (nextPoint + leadingRestSeconds, pointAt (nextPoint));
            if (fed == noteCount)
                engine.endInput();
            continue;
        }
        engine.renderStep();
        while (engine.availableSamples() >= blockSize && engine.readSamples (block))
        {
            ++read;
            const auto t = leadingRestSeconds + (double) read * blockSize / sampleRate;
            engine.takePitchPoints (t);
            engine.takePhonemeLabels (t);
        }
    }
    benchmark::DoNotOptimize (block.getSample (0, 100));
}
} // namespace sixty_second_score
