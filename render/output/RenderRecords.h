// The records that cross between render jobs, synthesis engines and output buffers: one small
// header, so that the render folders share them without including each other.
// Plain values; each is used by one thread at a time.
#pragma once

#include "model/Note.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <memory>
#include <string>

namespace LRS
{
// One point of a rendered pitch curve: seconds and hertz (0 where unvoiced).
struct PitchPoint
{
    double time = 0.0;
    float value = 0.0f;
};

// A phoneme label and the time it starts, in seconds.
struct PhonemeMark
{
    double time = 0.0;
    juce::String text;
};

// One block of rendered output: audio, rendered pitch, phoneme marks and when it was stored.
struct RenderBlock
{
    juce::AudioBuffer<float> audio;
    juce::Array<PitchPoint> pitchPoints;
    juce::Array<PhonemeMark> phonemeMarks;
    int64_t writeTime = 0; // milliseconds since 1970; 0 for a block never stored

    // The smallest pitch value, 0 without points; a value that is not a number never wins.
    float getLowestPitch() const;
    void setWriteTimeNow();
};

// One score entry for an engine: a note with its phonemes, or a rest (no note).
struct NoteInput
{
    NoteInput() = default;
    NoteInput (double d, juce::String p, std::unique_ptr<Note> n, double o)
        : duration (d), phonemes (std::move (p)), note (std::move (n)), onset (o) {}
    NoteInput (const NoteInput& other);
    NoteInput& operator= (const NoteInput& other);
    NoteInput (NoteInput&&) = default;
    NoteInput& operator= (NoteInput&&) = default;

    bool isRest() const noexcept { return note == nullptr; }

    double duration = 0.0; // seconds
    juce::String phonemes; // blank-separated; empty for a rest or without lyrics results
    std::unique_ptr<Note> note;
    double onset = 0.0; // project seconds
    int noteIndex = -1; // the note's place in its group; -1 for a rest
    bool onsetInside = false; // its leading consonants sing within it: nothing before it is heard
};

// One sample of a group's parameter curves, in engine units.
struct ControlPointInput
{
    float f0 = 0.0f; // hertz
    float tension = 0.0f;
    float loudness = 0.0f; // decibels
    float breathiness = 0.0f;
    float voicing = 0.0f;
    float gender = 0.0f;
    float toneShift = 0.0f; // cents
    std::map<std::string, double> namedValues; // vocal-mode weights
};
} // namespace LRS
