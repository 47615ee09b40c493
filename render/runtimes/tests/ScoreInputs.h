// Test helper: the score entries and control points a render job hands an engine.
#pragma once

#include "render/output/RenderRecords.h"

namespace ScoreInputs
{
inline LRS::NoteInput note (double duration, const juce::String& lyric = "la")
{
    auto copy = std::make_unique<Note>();
    copy->lyrics = lyric;
    return { duration, {}, std::move (copy), 0.0 };
}

inline LRS::NoteInput rest (double duration) { return { duration, {}, nullptr, 0.0 }; }

inline LRS::ControlPointInput pitch (float hz)
{
    LRS::ControlPointInput point;
    point.f0 = hz;
    return point;
}
} // namespace ScoreInputs
