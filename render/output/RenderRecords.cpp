/*
 * Finds a block's lowest pitch, stamps its storing time and deep-copies note inputs, whose
 * uniquely owned note rules out a memberwise copy.
 */
#include "render/output/RenderRecords.h"

namespace LRS
{
float RenderBlock::getLowestPitch() const
{
    if (pitchPoints.isEmpty())
        return 0.0f;

    // Unvoiced points take part: values of 220, 0 and 196 give 0.
    float lowest = 1e10f;
    for (const auto& point : pitchPoints)
        if (point.value < lowest)
            lowest = point.value;
    return lowest;
}

void RenderBlock::setWriteTimeNow()
{
    writeTime = juce::Time::currentTimeMillis();
}

// The copy gets its own Note, and a rest stays a rest. A field added to NoteInput must be added
// here and in operator=.
NoteInput::NoteInput (const NoteInput& other)
    : duration (other.duration),
      phonemes (other.phonemes),
      note (other.note != nullptr ? std::make_unique<Note> (*other.note) : nullptr),
      onset (other.onset),
      noteIndex (other.noteIndex),
      onsetInside (other.onsetInside)
{
}

NoteInput& NoteInput::operator= (const NoteInput& other)
{
    if (this != &other)
    {
        duration = other.duration;
        phonemes = other.phonemes;
        note = other.note != nullptr ? std::make_unique<Note> (*other.note) : nullptr;
        onset = other.onset;
        noteIndex = other.noteIndex;
        onsetInside = other.onsetInside;
    }
    return *this;
}
} // namespace LRS
